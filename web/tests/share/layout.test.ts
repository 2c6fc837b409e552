import { describe, expect, it } from "vitest";
import {
  best_moment,
  cached_boxes,
  capsule_layout,
  draw_share_card,
  fit_text_lines,
  format_companion_time,
  frame_index_at,
  mood_bubble_layout,
  mood_date_line,
  quote_text_layout,
  TEMPLATES,
  week_title_parts,
  wrap_text_lines,
  type Box,
  type ShareRenderState,
  type ShareSprite,
} from "../../src/pages/share/card_layout";
import type { PetManifest } from "../../src/lib/sprite/manifest";
import { CAPSULE } from "../../src/pages/share/texts";
import { em_width, FakeCardContext } from "./fake_canvas";

const HAN = "猫";

function manifest(): PetManifest {
  return {
    id: "viza",
    frame: { width: 512, height: 512 },
    sheet: { columns: 4 },
    animations: {
      idle: { row: 0, frames: 3, frameDurationsMs: [100, 200, 100] },
      waving: { row: 2, frames: 6, frameDurationsMs: [100, 100, 100, 100, 100, 100] },
    },
  };
}

const sprite: ShareSprite = { manifest: manifest(), bitmap: {} as CanvasImageSource };

function state(over: Partial<ShareRenderState> = {}): ShareRenderState {
  return {
    card: "mood",
    tpl: "sage",
    lang: "en",
    sprite,
    animId: "idle",
    danceDraw: null,
    line: "",
    promo: false,
    weekly: { weekKey: "2026-01-05", lines: 0, companionSec: 0, escapes: 0, animCounts: {} },
    weekN: 2,
    weekRange: "Jan 5–11",
    stars: 3,
    bestAnimId: null,
    today: new Date(2026, 0, 7, 12).getTime(),
    ...over,
  };
}

const no_box = () => null;

function draw(over: Partial<ShareRenderState>, t = 0, boxes: (s: ShareSprite, a: string) => Box | null = no_box) {
  const ctx = new FakeCardContext();
  draw_share_card(ctx, state(over), t, boxes);
  return ctx;
}

describe("wrap_text_lines", () => {
  const ctx = new FakeCardContext();
  ctx.font = "bold 20px x"; // 10 px per Latin character, 20 per Chinese

  it.each([
    ["words move whole to the next line", "hello world again", 120, ["hello world", "again"]],
    ["blanks at a break are dropped", "hello     world", 60, ["hello", "world"]],
    ["Chinese breaks between any two characters", HAN.repeat(7), 60, [HAN.repeat(3), HAN.repeat(3), HAN]],
    ["a word wider than the line breaks between letters", "abcdefghij", 40, ["abcd", "efgh", "ij"]],
    ["punctuation stays with its word", "it's 100%, ok?", 100, ["it's 100%,", "ok?"]],
    ["line feeds start paragraphs, empty ones give nothing", "ab\n\ncd", 100, ["ab", "cd"]],
    ["one wide character alone is kept although too wide", "🐾", 10, ["🐾"]],
  ])("%s", (_name, text, width, lines) => {
    expect(wrap_text_lines(ctx, text, width)).toEqual(lines);
  });
});

describe("fit_text_lines", () => {
  it.each([
    // 80 Chinese characters: 6 lines at 24, 5 at 21, 4 at 18.
    ["shrinks by tenths until it fits", HAN.repeat(80), 360, 4, 24, 15.6, 18, 4],
    ["stays at the start size when it fits", "short", 360, 4, 24, 15.6, 24, 1],
    ["stops at the minimum and cuts", HAN.repeat(200), 360, 4, 24, 15.6, 15.6, 4],
  ])("%s", (_name, text, width, max, start, min, px, count) => {
    const ctx = new FakeCardContext();
    const fitted = fit_text_lines(ctx, text, width, max, start, min);
    expect(fitted.px).toBe(px);
    expect(fitted.lines).toHaveLength(count);
    expect(ctx.font).toContain(`bold ${px}px`);
  });

  it("ends a cut text with … on a last line that still fits", () => {
    const ctx = new FakeCardContext();
    const { lines } = fit_text_lines(ctx, HAN.repeat(200), 360, 4, 24, 15.6);
    // 23 characters of 15.6 px fit in 360; with the ellipsis only 22 do.
    expect(lines.slice(0, 3).every((l) => l === HAN.repeat(23))).toBe(true);
    expect(lines[3]).toBe(`${HAN.repeat(22)}…`);
    expect(em_width(lines[3]!, 15.6)).toBeLessThanOrEqual(360);
  });
});

describe("card text layouts", () => {
  it("puts a one-line bubble above y 770, centred, at its narrowest width", () => {
    const b = mood_bubble_layout(new FakeCardContext(), "Hi");
    // "Hi" is 24 px wide at 24 px: the 60 px floor plus padding gives 132.
    expect(b).toMatchObject({ px: 24, lineHeight: 36, width: 132, height: 72, left: 234, top: 698, ys: [742] });
  });

  it("sizes a full bubble by its widest line and spaces its lines by 1.5 × size", () => {
    const b = mood_bubble_layout(new FakeCardContext(), HAN.repeat(200));
    expect(b.px).toBe(15.6);
    expect(b.lineHeight).toBe(23);
    // 22 characters and the ellipsis: ceil(358.8) + 72.
    expect(b.width).toBe(431);
    expect(b.height).toBe(4 * 23 + 36);
    expect(b.top).toBe(770 - b.height);
    expect(b.ys[1]! - b.ys[0]!).toBe(23);
  });

  it("shows … at 44 px on an empty quote, centred in the 360 px band", () => {
    const q = quote_text_layout(new FakeCardContext(), "   ");
    expect(q).toMatchObject({ px: 44, lines: ["…"], lineHeight: 68 });
    expect(q.ys).toEqual([250 + (360 - 68) / 2 + 44]);
  });

  it("starts a quote that fills its five lines at y 250", () => {
    const q = quote_text_layout(new FakeCardContext(), HAN.repeat(300));
    expect(q.px).toBe(26);
    expect(q.lines).toHaveLength(5);
    expect(q.ys[0]).toBe(250 + Math.max(0, (360 - 5 * 40) / 2) + 26);
  });

  it.each(["en", "zh"] as const)("sizes the %s capsule to its text plus 48 px", (lang) => {
    const c = capsule_layout(new FakeCardContext(), lang);
    expect(c.text).toBe(CAPSULE[lang]);
    expect(c.width).toBe(Math.ceil(em_width(CAPSULE[lang], 20)) + 48);
    expect(c.left).toBe((600 - c.width) / 2);
    expect([c.top, c.height]).toEqual([792, 44]);
  });
});

describe("dates and durations", () => {
  it.each([
    [3725, "1h 2m", "1 小时 2 分"],
    [59, "0 min", "0 分钟"],
    [3600, "1h 0m", "1 小时 0 分"],
    [1830, "30 min", "30 分钟"],
  ])("%i s of companion time", (sec, en, zh) => {
    expect(format_companion_time(sec, "en")).toBe(en);
    expect(format_companion_time(sec, "zh")).toBe(zh);
  });

  it.each([
    ["2024-12-30", 1, "Dec 30 – Jan 5", "12.30 – 1.5"],
    ["2026-01-05", 2, "Jan 5–11", "1.5 – 1.11"],
    ["2020-12-28", 53, "Dec 28 – Jan 3", "12.28 – 1.3"],
    ["2026-06-29", 27, "Jun 29 – Jul 5", "6.29 – 7.5"],
  ])("week %s", (key, n, en, zh) => {
    const today = new Date(2026, 0, 7).getTime();
    expect(week_title_parts(key, today, "en")).toEqual({ n, range: en });
    expect(week_title_parts(key, today, "zh")).toEqual({ n, range: zh });
  });

  it("counts from today when the week key is not a date", () => {
    const today = new Date(2026, 0, 7, 15).getTime();
    expect(week_title_parts("2026-02-30", today, "en")).toEqual({ n: 2, range: "Jan 7–13" });
  });

  it.each([
    ["en", "Jan 7 · Wednesday · Today's Mood"],
    ["zh", "1月7日 · 周三 · 今日心情"],
  ] as const)("mood date line in %s", (lang, text) => {
    expect(mood_date_line(new Date(2026, 0, 7, 23, 59).getTime(), lang)).toBe(text);
  });
});

describe("pet frames", () => {
  it.each([
    [0, 0],
    [99, 0],
    [100, 1],
    [299, 1],
    [350, 2],
    [400, 0],
    [750, 2],
  ])("at %i ms the idle frame is %i", (t, index) => {
    expect(frame_index_at(manifest(), "idle", t)).toBe(index);
  });

  it("gives frame 0 to an animation whose times add up to nothing", () => {
    const m = manifest();
    m.animations.idle = { row: 0, frames: 3, frameDurationsMs: [0, 0, 0] };
    expect(frame_index_at(m, "idle", 1234)).toBe(0);
  });

  it("draws the whole frame bottom-aligned in the mood rectangle, never enlarged", () => {
    const img = draw({ card: "mood" }, 350).images;
    expect(img).toEqual([{ sx: 2 * 512, sy: 0, sw: 512, sh: 512, dx: 114, dy: 139 + 425 - 372, dw: 372, dh: 372 }]);
  });

  it("cuts the animation's opaque box out of the sheet and keeps small pets at their size", () => {
    const box = { left: 100, top: 200, right: 299, bottom: 349 };
    const img = draw({ card: "mood", animId: "waving" }, 550, () => box).images[0]!;
    // Frame 5 of row 2 lies in column 1 of a 4-column sheet.
    expect(img).toEqual({ sx: 512 + 100, sy: 2 * 512 + 200, sw: 200, sh: 150, dx: 200, dy: 564 - 150, dw: 200, dh: 150 });
  });

  it("computes an animation's box once per manifest and animation", () => {
    let computed = 0;
    const boxes = cached_boxes(() => {
      computed++;
      return null;
    });
    for (let i = 0; i < 3; i++) {
      boxes(sprite, "idle");
      boxes(sprite, "waving");
    }
    expect(computed).toBe(2);
  });

  it("draws nothing for a missing sprite or animation", () => {
    expect(draw({ sprite: null }).images).toEqual([]);
    expect(draw({ animId: "dance-party" }).images).toEqual([]);
  });

  it("draws the dance frame instead of the sprite on mood and quote cards", () => {
    const rects: unknown[] = [];
    const ctx = draw({ card: "quote", promo: true, danceDraw: (_c, rect) => void rects.push(rect) });
    expect(ctx.images).toEqual([]);
    expect(rects).toEqual([{ x: 195, y: 772 - 210, w: 210, h: 210 }]);
  });

  it("moves the quote card's pet 50 px up with the capsule", () => {
    const plain = draw({ card: "quote", promo: false }).images[0]!;
    const promo = draw({ card: "quote", promo: true }).images[0]!;
    expect(plain.dy - promo.dy).toBe(50);
    expect(plain.dy + plain.dh).toBe(822);
  });
});

describe("draw_share_card", () => {
  it.each(TEMPLATES.map((t) => [t.id, t] as const))("fills the %s gradient and watermark", (id, tpl) => {
    const ctx = draw({ tpl: id });
    expect(ctx.gradients).toEqual([[[0, tpl.from], [1, tpl.to]]]);
    expect(ctx.text("Tovik Felba 🐾")).toMatchObject({ x: 300, y: 878, color: tpl.watermark, font: expect.stringContaining("600 20px") });
  });

  it("lays out the mood card: date, tail and bubble text", () => {
    const ctx = draw({ card: "mood", line: "  Hi  " });
    expect(ctx.text("Jan 7 · Wednesday · Today's Mood")).toMatchObject({ x: 300, y: 78, color: "#5E6B62" });
    expect(ctx.text("Hi")).toMatchObject({ x: 300, y: 742, color: "#3B3733", font: expect.stringContaining("600 24px") });
    expect(ctx.paths).toContainEqual([
      [289, 697],
      [300, 682],
      [311, 697],
    ]);
  });

  it("leaves the bubble out for a blank line", () => {
    const ctx = draw({ card: "mood", line: " \n " });
    expect(ctx.texts.map((t) => t.text)).toEqual(["Jan 7 · Wednesday · Today's Mood", "Tovik Felba 🐾"]);
  });

  it("draws the quote mark and the quote in the template's colours", () => {
    const ctx = draw({ card: "quote", tpl: "forest", line: "Hello" });
    expect(ctx.text("❝")).toMatchObject({ x: 58, y: 218, align: "left", color: "rgba(245,241,232,0.72)" });
    expect(ctx.text("Hello")).toMatchObject({ x: 300, color: "#F5F1E8", font: expect.stringContaining("bold 44px") });
  });

  it("shows the empty weekly text and the pet, and no cells, without data", () => {
    const ctx = draw({ card: "weekly", lang: "zh", weekN: 2, weekRange: "1.5 – 1.11" });
    expect(ctx.text("第 2 周 · 1.5 – 1.11")).toMatchObject({ x: 300, y: 92 });
    expect(ctx.texts.filter((t) => t.y >= 380 && t.y < 500).map((t) => t.text).join("")).toBe("本周还没有陪伴数据，先和精灵相处一会儿吧");
    expect(ctx.texts.find((t) => t.y >= 380)!.y).toBe(380);
    expect(ctx.images).toHaveLength(1);
    expect(ctx.images[0]!.dy + ctx.images[0]!.dh).toBe(630);
    expect(ctx.text("亲密度等级")).toBeUndefined();
  });

  it.each([
    ["en", ["12", "1h 2m", "3", "Level 4"], ["Lines Spoken", "Time With You", "Slack-Off Escapes", "Intimacy"], "Attention", "×5"],
    ["zh", ["12 句", "1 小时 2 分", "3 次", "4 星"], ["台词句数", "陪你工作", "摸鱼遁次数", "亲密度等级"], "注意", "5 次"],
  ] as const)("fills the four %s weekly cells and the best moment", (lang, values, labels, name, times) => {
    const weekly = { weekKey: "2026-01-05", lines: 12, companionSec: 3725, escapes: 3, animCounts: { idle: 2, waving: 5 } };
    const ctx = draw({ card: "weekly", lang, weekly, stars: 4, bestAnimId: "waving" });
    const cells = [
      [60, 140],
      [308, 140],
      [60, 296],
      [308, 296],
    ];
    values.forEach((v, i) => expect(ctx.text(v)).toMatchObject({ x: cells[i]![0]! + 116, y: cells[i]![1]! + 62 }));
    labels.forEach((l, i) => expect(ctx.text(l)).toMatchObject({ y: cells[i]![1]! + 100, alpha: 0.7 }));
    expect(ctx.text(name)).toMatchObject({ x: 425, y: 608 });
    expect(ctx.text(times)).toMatchObject({ x: 425, y: 644, alpha: 0.7 });
    // Centred and enlarged to the panel's 202 px height.
    expect(ctx.images).toEqual([expect.objectContaining({ dx: 66 + (250 - 202) / 2, dy: 512, dw: 202, dh: 202 })]);
  });

  it("draws the capsule only with the recommendation on", () => {
    expect(draw({ promo: false }).text(CAPSULE.en)).toBeUndefined();
    const ctx = draw({ promo: true, lang: "zh" });
    expect(ctx.text(CAPSULE.zh)).toMatchObject({ x: 300, y: 821, color: "#2E5245" });
    expect(ctx.strokes).toBe(1);
  });
});

describe("best_moment", () => {
  it.each([
    [{}, null],
    [{ idle: 0 }, null],
    [{ idle: 3, waving: 5, shy: 5 }, "waving"],
    [{ idle: 4, waving: 4 }, "idle"],
  ])("of %j is %s", (counts, best) => {
    expect(best_moment(counts as Record<string, number>)).toBe(best);
  });
});
