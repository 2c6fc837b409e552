import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "../../src/lib/storage_keys";
import { system_timers } from "../../src/lib/timers";
import { invoke, use_transport } from "../../src/shell";
import { FakeShell } from "../../src/shell/fake";
import {
  LineDedupe,
  LinesEngine,
  parse_identity_lines,
  time_of_day_line,
  type LineEntry,
  type PetActivity,
} from "../../src/pages/pet/speech/lines_engine";
import { fill_placeholders } from "../../src/lib/placeholders";
import { custom_line_chance, normalise_mouth_mode, pick_karma_line } from "../../src/pages/pet/speech/lines_tables";
import { SpeechEvents } from "../../src/pages/pet/speech/speech_events";
import type { SettingsJson } from "../../src/pages/pet/pet_host";
import { MemoryStorage } from "../support/memory_storage";
import { local, seeded } from "./fixtures";

const WORKER = {
  modes: {
    coasting: [
      { id: "c1", text: "摸鱼中", text_en: "Coasting", animation: "待机" },
      { id: "c2", text: "困了", text_en: "Sleepy", animation: "打盹" },
      { id: "c3", text: "加油", text_en: "", animation: "兴奋", action_tag: "excited" },
    ],
    salty: [
      { id: "s1", text: "哼", text_en: "Hmph", animation: "沮丧", action_tag: "frustrated" },
      { id: "s2", text: "烦", text_en: "Ugh", action_tag: "alert" },
    ],
  },
  timezones: {
    periods: [
      { start: 360, key: "morning" },
      { start: 720, key: "noon" },
      { start: 1080, key: "evening" },
    ],
    lines: {
      morning: { coasting: { text: "早", text_en: "Morning" }, angry: { text: "早个屁" } },
      noon: { coasting: { text: "午饭", text_en: "Lunch" } },
      evening: { salty: { text: "下班" } },
    },
  },
};

function activity(over: Partial<Record<keyof PetActivity, boolean>> = {}): PetActivity {
  const v = { boss_hidden: false, dragging: false, page_visible: true, dozing: false, escape_idle: true, menu_open: false, dancing: false, ...over };
  return {
    boss_hidden: () => v.boss_hidden,
    dragging: () => v.dragging,
    page_visible: () => v.page_visible,
    dozing: () => v.dozing,
    escape_idle: () => v.escape_idle,
    menu_open: () => v.menu_open,
    dancing: () => v.dancing,
  };
}

let shell: FakeShell;
let storage: MemoryStorage;
let settings: SettingsJson;
let shown: { text: string; ttlMs?: number; gold?: boolean }[];
let awards: number;

function engine(random: () => number = seeded(1), act: PetActivity = activity()): LinesEngine {
  return new LinesEngine({
    clock: Date.now,
    random,
    timers: system_timers,
    storage,
    invoke: (cmd, args) => invoke(cmd, args),
    settings: () => settings,
    show_bubble: (text, options = {}) => void shown.push({ text, ...options }),
    award_line: () => void awards++,
    activity: act,
    warn: () => {},
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(local(2024, 3, 12, 9, 0));
  shell = new FakeShell("pet");
  use_transport(shell);
  shell.handle("get_identity_lines", (a) => {
    if (a.id === "worker") return WORKER;
    if (a.id === "poet") return { modes: { coasting: [{ id: "p1", text: "诗" }] }, timezones: { periods: "bad" } };
    throw "read lines.json: missing";
  });
  storage = new MemoryStorage();
  settings = { language: "zh-CN", mouthMode: "coasting", identity: "worker" };
  shown = [];
  awards = 0;
});
afterEach(() => vi.useRealTimers());

describe("small rules", () => {
  it.each([
    ["salty", "salty"],
    ["angry", "salty"],
    ["love-brain", "simp"],
    ["layflat", "coasting"],
    ["whatever", "coasting"],
    [undefined, "coasting"],
  ])("mouth mode %s reads as %s", (mode, expected) => expect(normalise_mouth_mode(mode)).toBe(expected));

  it("fills only known placeholders", () => {
    expect(fill_placeholders("升级{N}星{x}{ M}{}", { N: 3 })).toBe("升级3星{x}{ M}{}");
    expect(fill_placeholders("v{V} v{V}", { V: "1.2" })).toBe("v1.2 v1.2");
  });

  it.each([
    [0, 0],
    [1, 0.07],
    [50, 0.25],
    [80, 0.25],
  ])("custom-line chance of %i lines is %f", (n, p) => expect(custom_line_chance(n)).toBeCloseTo(p, 10));

  it("karma lines by weight", () => {
    expect(pick_karma_line(() => 0.69).text).toBe("功德+1");
    expect(pick_karma_line(() => 0.7).text).toBe("功德+10");
    expect(pick_karma_line(() => 0.949).text).toBe("功德+10");
    expect(pick_karma_line(() => 0.95).text).toBe("功德+100");
  });

  it("reads a lines document defensively", () => {
    const doc = parse_identity_lines({ modes: { coasting: [{ id: "a", text: "x" }, { text: "no id" }, 5], hype: "no" }, timezones: [] });
    expect(doc).toEqual({ modes: { coasting: [{ id: "a", text: "x" }] }, timezones: null });
    expect(parse_identity_lines(null)).toEqual({ modes: {}, timezones: null });
  });
});

describe("time of day", () => {
  const tz = parse_identity_lines(WORKER).timezones;
  it.each([
    [5, 59, "coasting", "zh-CN", null],
    [6, 0, "coasting", "zh-CN", "早"],
    [11, 59, "coasting", "en", "Morning"],
    [12, 0, "coasting", "en", "Lunch"],
    [8, 0, "angry", "en", "早个屁"], // the stored mode as it stands, English missing
    [19, 0, "coasting", "zh-CN", null],
  ])("at %i:%i in mode %s (%s)", (h, m, mode, language, expected) => {
    expect(time_of_day_line(null, tz, mode, local(2024, 3, 12, h, m), language)).toBe(expected);
  });

  it("looks in the identity's table before the worker's", () => {
    const own = { periods: [{ start: 0, key: "all" }], lines: { all: { coasting: { text: "自己的" } } } };
    expect(time_of_day_line(own, tz, "coasting", local(2024, 3, 12, 8), "zh-CN")).toBe("自己的");
    expect(time_of_day_line(own, tz, "salty", local(2024, 3, 12, 19), "zh-CN")).toBe("下班");
  });
});

describe("choosing fresh lines", () => {
  const lines: LineEntry[] = [
    { id: "a", text: "A" },
    { id: "b", text: "B" },
    { id: "c", text: "C" },
  ];

  it("repeats a line only once every other was said within 20 minutes", () => {
    const d = new LineDedupe({ storage, clock: Date.now, random: seeded(7) });
    const first = [d.choose(lines, [], false, "zh-CN"), d.choose(lines, [], false, "zh-CN"), d.choose(lines, [], false, "zh-CN")];
    expect(new Set(first.map((e) => e!.id))).toEqual(new Set(["a", "b", "c"]));
    expect(d.choose(lines, [], false, "zh-CN")).not.toBeNull();
    const stored = storage.json(STORAGE_KEYS.linesDedupe) as { recent: string[]; seenAt: Record<string, number> };
    expect(stored.recent).toHaveLength(3);
    expect(Object.keys(stored.seenAt).sort()).toEqual(["a", "b", "c"]);
  });

  it("prefers lines out of the recent list once their 20 minutes are over", () => {
    storage.setItem(
      STORAGE_KEYS.linesDedupe,
      JSON.stringify({ recent: ["a", "b"], seenAt: { a: Date.now() - 1_200_000, b: Date.now() - 1_000, c: Date.now() - 1_200_000 } }),
    );
    const d = new LineDedupe({ storage, clock: Date.now, random: () => 0 });
    expect(d.choose(lines, [], false, "zh-CN")!.id).toBe("c");
    // c is now recent; a is out of its 20 minutes though still recent
    expect(d.choose(lines, [], false, "zh-CN")!.id).toBe("a");
    const stored = storage.json(STORAGE_KEYS.linesDedupe) as { seenAt: Record<string, number> };
    expect(Object.keys(stored.seenAt).sort()).toEqual(["a", "b", "c"]);
  });

  it("blocks blacklisted texts in the current language only", () => {
    const d = new LineDedupe({ storage, clock: Date.now, random: () => 0 });
    const two: LineEntry[] = [
      { id: "x", text: "你好", text_en: "Hello" },
      { id: "y", text: "再见", text_en: "Bye" },
    ];
    for (let i = 0; i < 5; i++) expect(d.choose(two, ["Hello"], false, "en")!.id).toBe("y");
    expect(d.choose(two, ["Hello", "Bye"], false, "en")).toBeNull();
    expect(d.choose(two, ["Hello", "Bye"], false, "zh-CN")).not.toBeNull();
  });
});

describe("lines engine", () => {
  it("timed lines never pick sleepy lines and come from the normalised mode", async () => {
    const e = engine(seeded(3));
    await e.load_identity();
    const seen = new Set<string>();
    for (let i = 0; i < 40; i++) seen.add(e.pick_mode_line()!.text);
    expect(seen).toEqual(new Set(["摸鱼中", "加油"]));
    settings.mouthMode = "angry";
    settings.language = "en";
    expect(["Hmph", "Ugh"]).toContain(e.pick_mode_line()!.text);
  });

  it("tagged lines prefer the animation's tag and may be sleepy", async () => {
    const e = engine(seeded(4));
    await e.load_identity();
    settings.mouthMode = "salty";
    for (let i = 0; i < 5; i++) expect(e.pick_tagged_line("failed")!.text).toBe("哼");
    settings.mouthMode = "coasting";
    const untagged = new Set<string>();
    for (let i = 0; i < 40; i++) untagged.add(e.pick_tagged_line("walk", false)!.text);
    expect(untagged).toEqual(new Set(["摸鱼中", "困了", "加油"]));
  });

  it("custom lines come gold at their chance and never when blacklisted", async () => {
    const e = engine(seeded(11));
    await e.load_identity();
    settings.customLines = ["我的台词"];
    let gold = 0;
    const n = 4000;
    for (let i = 0; i < n; i++) if (e.pick_mode_line()!.gold) gold++;
    expect(gold / n).toBeGreaterThan(0.055);
    expect(gold / n).toBeLessThan(0.085);
    settings.lineBlacklist = ["我的台词"];
    for (let i = 0; i < 200; i++) expect(e.pick_mode_line()!.gold).toBe(false);
  });

  it("fetches each identity once and keeps the old lines when a new one fails", async () => {
    const e = engine();
    expect(e.pick_mode_line()).toBeNull();
    await e.load_identity();
    settings = { ...settings, identity: "ghost" };
    e.on_settings_changed({ identity: "worker" }, settings);
    await vi.runAllTimersAsync();
    expect(e.lines_loaded()).toBe(true);
    expect(["摸鱼中", "加油"]).toContain(e.pick_mode_line()!.text);
    settings = { ...settings, identity: "poet" };
    await e.load_identity();
    settings = { ...settings, identity: "worker" };
    await e.load_identity();
    settings = { ...settings, identity: "poet" };
    await e.load_identity();
    expect(e.pick_mode_line()!.text).toBe("诗");
    expect(shell.args_of("get_identity_lines").map((a) => a.id).sort()).toEqual(["ghost", "poet", "worker"]);
  });

  it("says a timed line once the frequency has passed and only when the pet is free", async () => {
    const flags = { dancing: false };
    const e = engine(seeded(5), { ...activity(), dancing: () => flags.dancing });
    await e.load_identity();
    settings.lineFrequencyMin = 0;
    e.timed_tick();
    expect(shown).toEqual([]);
    vi.advanceTimersByTime(60_000);
    flags.dancing = true;
    e.timed_tick();
    expect(shown).toEqual([]);
    flags.dancing = false;
    e.timed_tick();
    expect(shown).toHaveLength(1);
    expect(shown[0]).toMatchObject({ ttlMs: 3_500, gold: false });
    expect(awards).toBe(1);
    e.timed_tick();
    expect(shown).toHaveLength(1);
  });

  it.each([
    [{ reducedMotion: true }],
    [{ timedLinesEnabled: false }],
    [{ linesEnabled: false }],
  ])("no timed line with %o", async (extra) => {
    const e = engine();
    await e.load_identity();
    Object.assign(settings, extra);
    vi.advanceTimersByTime(3_600_000);
    e.timed_tick();
    expect(shown).toEqual([]);
  });

  it("a behaviour line shows once a local day, also after a reload", () => {
    vi.setSystemTime(local(2024, 3, 12, 23, 30));
    expect(engine().try_behaviour_line("lateNight")).toBe(true);
    expect(engine().try_behaviour_line("lateNight")).toBe(false);
    expect(shown.map((s) => s.text)).toEqual(["还不睡？我困了…"]);
    vi.setSystemTime(local(2024, 3, 13, 23, 30));
    settings.language = "en";
    expect(engine().try_behaviour_line("lateNight")).toBe(true);
    expect(shown[1]).toEqual({ text: "Still up? I'm sleepy..." });
    settings.sceneLinesEnabled = false;
    expect(engine().try_behaviour_line("snore")).toBe(false);
    expect(awards).toBe(0);
  });

  it("answers mode picks from the menu", async () => {
    const e = engine(seeded(2));
    await e.load_identity();
    settings.customLines = Array.from({ length: 60 }, (_, i) => `c${i}`);
    for (let i = 0; i < 20; i++) e.on_mode_picked({ kind: "mouth", id: "salty" });
    expect(new Set(shown.map((s) => s.text))).toEqual(new Set(["哼", "烦"]));
    shown = [];
    e.on_mode_picked({ kind: "roam", id: "tease" });
    e.on_mode_picked({ kind: "roam", id: "unknown" });
    expect(shown).toEqual([{ text: "跟定你了，走哪跟哪" }]);
    expect(awards).toBe(0);
  });
});

describe("event bubbles", () => {
  function events(check: () => Promise<{ version: string } | null>) {
    const reactions: unknown[] = [];
    const ev = new SpeechEvents({
      timers: system_timers,
      settings: () => settings,
      show_reaction: (key, values = {}, ttl) => void reactions.push([key, values, ttl]),
      check_update: check,
    });
    return { ev, reactions };
  }

  it("site import start and result", () => {
    const { ev, reactions } = events(async () => null);
    ev.on_site_import_start();
    ev.on_site_import_result({ ok: true, name: "Nene" });
    ev.on_site_import_result({ ok: false });
    expect(reactions).toEqual([
      ["importStart", {}, undefined],
      ["importSuccess", { N: "Nene" }, 8_000],
      ["importFailed", { V: "" }, 8_000],
    ]);
  });

  it("announces each new version once, silently skipping failures", async () => {
    const replies: (() => Promise<{ version: string } | null>)[] = [
      () => Promise.reject("offline"),
      async () => ({ version: "1.0.8" }),
      async () => ({ version: "1.0.8" }),
    ];
    const { ev, reactions } = events(() => (replies.shift() ?? (async () => null))());
    ev.start_update_checks();
    await vi.advanceTimersByTimeAsync(8_000);
    expect(reactions).toEqual([]);
    await vi.advanceTimersByTimeAsync(24 * 3_600_000);
    expect(reactions).toEqual([["updateFound", { V: "1.0.8" }, 8_000]]);
    await vi.advanceTimersByTimeAsync(24 * 3_600_000);
    expect(reactions).toHaveLength(1);
    ev.dispose();
  });
});

