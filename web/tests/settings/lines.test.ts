import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  add_blacklist_entry,
  add_custom_line,
  sample_line,
  search_corpus,
  search_lines,
} from "../../src/pages/settings/lines_form";
import type { IdentityLines } from "../../src/pages/settings/settings_types";
import { choose, click, elements, MiniEvent, text, type_into, type MiniElement } from "../support/mini_dom";
import { button, control, mount_settings, open_tab, saves, settle, toast_text, wait } from "./harness";

const WORKER: IdentityLines = {
  modes: {
    coasting: [
      { id: "c1", text: "摸鱼第一名", text_en: "Slacker No. 1" },
      { id: "c2", text: "今天也不想上班" },
    ],
    salty: [
      { id: "s1", text: "摸鱼第一名", text_en: "duplicate" },
      { id: "s2", text: "ABC 真好用", text_en: "I love ABC" },
    ],
    hype: [],
  },
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("line rules", () => {
  it.each([
    ["a line of 50 characters", [], "字".repeat(50), 1, ["字".repeat(50)]],
    ["trimmed", [], "  hi  ", 1, ["hi"]],
    ["equal lines twice", ["hi"], "hi", 1, ["hi", "hi"]],
    ["51 characters", [], "字".repeat(51), 1, null],
    ["blank", [], "   ", 5, null],
    ["the 31st line at 3 stars", Array(30).fill("x"), "y", 3, null],
    ["above the limit after lost stars", Array(30).fill("x"), "y", 2, null],
  ])("custom: %s", (_name, lines, input, stars, expected) => {
    expect(add_custom_line(lines, input, stars)).toEqual(expected);
  });

  it.each([
    ["added trimmed", ["a"], " b ", { kind: "added", list: ["a", "b"] }],
    ["a duplicate is ignored", ["a"], "a", { kind: "ignored" }],
    ["blank is ignored", [], "  ", { kind: "ignored" }],
    ["the 21st is refused as full", Array.from({ length: 20 }, (_, i) => `w${i}`), "new", { kind: "full" }],
  ])("blacklist: %s", (_name, list, input, expected) => {
    expect(add_blacklist_entry(list, input)).toEqual(expected);
  });

  it("the corpus keeps the first of each text, in document order", () => {
    expect(search_corpus(WORKER).map((l) => l.id)).toEqual(["c1", "c2", "s2"]);
  });

  it.each([
    ["abc", ["s2"]],
    ["ABC", ["s2"]],
    ["slacker", ["c1"]],
    ["上班", ["c2"]],
    ["  ", []],
    ["zzz", []],
  ])("searching %j", (query, ids) => {
    expect(search_lines(search_corpus(WORKER), query).map((l) => l.id)).toEqual(ids);
  });

  it("search results stop at eight", () => {
    const doc = { modes: { coasting: Array.from({ length: 12 }, (_, i) => ({ text: `line ${i}` })) } };
    expect(search_lines(search_corpus(doc), "line")).toHaveLength(8);
  });

  it.each([
    ["coasting", "en", 0.99, "今天也不想上班"],
    ["coasting", "en", 0, "Slacker No. 1"],
    ["hype", "zh", 0, null],
    ["simp", "zh", 0, null],
  ] as const)("sample of %s in %s", (mode, lang, r, expected) => {
    expect(sample_line(WORKER, mode, lang, () => r)).toBe(expected);
  });
});

async function mouthpiece(opts: Parameters<typeof mount_settings>[0] = {}) {
  const m = await mount_settings({ lines: { worker: WORKER }, ...opts });
  const panel = await open_tab(m.root, opts.settings?.language === "en" ? "Mouthpiece" : "嘴替");
  return { ...m, panel };
}

function sample(panel: MiniElement): string {
  return text(elements(panel).find((el) => el.getAttribute("data-role") === "sample")!);
}

describe("Mouthpiece tab", () => {
  it("shows a sample line and fetches each identity's lines once", async () => {
    const { panel, shell } = await mouthpiece({ settings: { language: "en" } });
    expect(sample(panel)).toBe("“Slacker No. 1”");
    choose(control(panel, "Mouthpiece Mode"), "hype");
    await settle();
    expect(sample(panel)).toBe("“No lines in this mode yet”");
    choose(control(panel, "Mouthpiece Mode"), "salty");
    await settle();
    expect(shell.args_of("get_identity_lines")).toEqual([{ id: "worker" }]);
    await wait(200);
    expect(saves(shell).at(-1)?.mouthMode).toBe("salty");
  });

  it("an identity without lines shows previewEmpty and is asked again next time", async () => {
    const { panel, shell } = await mouthpiece({ settings: { identity: "student" } });
    expect(sample(panel)).toBe("“这个模式暂时没有台词”");
    choose(control(panel, "嘴替模式"), "salty");
    await settle();
    expect(shell.args_of("get_identity_lines")).toEqual([{ id: "student" }, { id: "student" }]);
  });

  it("identity labels follow the page language, with the Chinese name as fallback", async () => {
    const { panel } = await mouthpiece({ settings: { language: "en" } });
    const options = elements(control(panel, "Identity")).map((o) => text(o));
    expect(options).toEqual(["Worker", "学生"]);
  });

  it("the line kinds are disabled, not changed, while the master switch is off", async () => {
    const { panel, shell } = await mouthpiece();
    click(control(panel, "台词总开关"));
    await settle();
    for (const label of ["手势台词", "场景台词", "定时台词"]) expect(control(panel, label).hasAttribute("disabled")).toBe(true);
    expect(() => control(panel, "频率")).toThrow();
    await wait(200);
    expect(saves(shell)[0]).toMatchObject({ linesEnabled: false, gestureLinesEnabled: true, timedLinesEnabled: true });
  });

  it("the frequency select writes a number", async () => {
    const { panel, shell } = await mouthpiece();
    choose(control(panel, "频率"), "10");
    await wait(200);
    expect(saves(shell)[0]?.lineFrequencyMin).toBe(10);
  });
});

describe("custom lines", () => {
  it("at 3 stars holds 30 lines; after dropping to 2 all stay but none can be added", async () => {
    const lines = Array.from({ length: 30 }, (_, i) => `line ${i}`);
    const { panel, shell } = await mouthpiece({ stars: 3, settings: { customLines: lines.slice(0, 29) } });
    expect(text(panel)).toContain("自定义台词 29/30");
    const input = control(panel, "自定义台词");
    type_into(input, " 最后一句 ");
    await settle();
    input.dispatchEvent(new MiniEvent("keydown", { key: "Enter" }));
    await settle();
    expect(text(panel)).toContain("自定义台词 30/30");
    expect(input.value).toBe("");
    const add = button(panel, "添加");
    expect(add.hasAttribute("disabled")).toBe(true);
    expect(add.getAttribute("title")).toBe("已达当前星级上限，提升亲密度解锁更多");
    shell.deliver("intimacy-changed", { petId: "zestimor", score: 100, stars: 2 });
    await settle();
    expect(text(panel)).toContain("自定义台词 30/20");
    click(button(panel, "×"));
    await wait(200);
    expect(saves(shell).at(-1)?.customLines).toEqual([...lines.slice(1, 29), "最后一句"]);
  });

  it.each([
    ["zh-CN", "还没有条目"],
    ["en", "No entries yet"],
  ])("an empty list in %s says so", async (language, empty) => {
    const { panel } = await mouthpiece({ settings: { language } });
    expect(text(panel)).toContain(empty);
  });
});

describe("blacklist", () => {
  async function blacklist(opts: Parameters<typeof mount_settings>[0] = {}) {
    const m = await mouthpiece(opts);
    click(button(m.panel, opts.settings?.language === "en" ? "Blacklist" : "黑名单"));
    await settle();
    return m;
  }

  it("blocks from the search in the page language", async () => {
    const { panel, shell } = await blacklist({ settings: { language: "en" } });
    type_into(control(panel, "Search lines to block…"), "abc");
    await settle();
    expect(text(panel)).toContain("I love ABC");
    click(button(panel, "Block"));
    await wait(200);
    expect(saves(shell)[0]?.lineBlacklist).toEqual(["I love ABC"]);
    expect(button(panel, "Blocked").hasAttribute("disabled")).toBe(true);
    type_into(control(panel, "Search lines to block…"), "nothing like it");
    await settle();
    expect(text(panel)).toContain("No matching lines");
  });

  it.each([
    ["zh-CN", "输入要屏蔽的关键词…", "黑名单最多 20 条"],
    ["en", "Keyword to block…", "Blacklist is limited to 20 entries"],
  ])("at 20 entries Enter in %s shows the limit and keeps the input", async (language, placeholder, full) => {
    const list = Array.from({ length: 20 }, (_, i) => `w${i}`);
    const { panel, root, shell } = await blacklist({ settings: { language, lineBlacklist: list } });
    const input = control(panel, placeholder);
    type_into(input, "one more");
    await settle();
    input.dispatchEvent(new MiniEvent("keydown", { key: "Enter" }));
    await settle();
    expect(toast_text(root)).toBe(full);
    expect(input.value).toBe("one more");
    await wait(200);
    expect(saves(shell)).toEqual([]);
  });

  it("adds typed keywords once and removes by position", async () => {
    const { panel, shell } = await blacklist({ settings: { lineBlacklist: ["老板"] } });
    const input = control(panel, "输入要屏蔽的关键词…");
    type_into(input, "老板");
    await settle();
    click(button(panel, "添加"));
    await settle();
    expect(input.value).toBe("老板");
    type_into(input, " 加班 ");
    await settle();
    click(button(panel, "添加"));
    await settle();
    expect(input.value).toBe("");
    click(control(panel, "× 老板"));
    await wait(200);
    expect(saves(shell).at(-1)?.lineBlacklist).toEqual(["加班"]);
  });
});
