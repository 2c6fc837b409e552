import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "../../src/lib/storage_keys";
import { system_timers } from "../../src/lib/timers";
import { emit, invoke, use_transport } from "../../src/shell";
import { FakeShell } from "../../src/shell/fake";
import { IntimacyClient, RoughDragTracker, float_text, star_badge_zone, stars_for_score } from "../../src/pages/pet/intimacy/intimacy";
import type { SettingsJson } from "../../src/pages/pet/pet_host";
import { MemoryStorage } from "../support/memory_storage";
import { local, sequence } from "./fixtures";

describe("small rules", () => {
  it.each([
    [0, 1],
    [49.9, 1],
    [50, 2],
    [149.5, 2],
    [150, 3],
    [299, 3],
    [300, 4],
    [499.5, 4],
    [500, 5],
  ])("score %f gives %i stars", (score, stars) => expect(stars_for_score(score)).toBe(stars));

  it.each([
    [1, "+1 ❤️", false],
    [0.5, "+0.5 ❤️", false],
    [-1, "\u22121 💔", true],
  ])("a change of %f floats %s", (delta, text, minus) => expect(float_text(delta)).toEqual({ text, minus }));

  it("a drag turns rough after three long reversals, once", () => {
    const t = new RoughDragTracker();
    // The swing of 19 is too short to count the turn that ends it.
    expect([25, -25, 19, -25].map((dx) => t.step(dx))).toEqual([false, false, false, false]);
    expect(t.step(25)).toBe(true);
    expect(t.step(-25)).toBe(false);
    t.reset();
    expect([30, -30, 30, -30].map((dx) => t.step(dx))).toEqual([false, false, false, true]);
  });

  it("the badge's press zone reaches right for its close button", () => {
    expect(star_badge_zone(680, 100, 2)).toEqual({ x0: 314, x1: 458, y0: 192, y1: 252 });
  });
});

describe("intimacy client", () => {
  let shell: FakeShell;
  let storage: MemoryStorage;
  let settings: SettingsJson;
  let pet: string;
  let scores: Map<string, number>;
  let chains: string[];
  let reactions: unknown[];
  let client: IntimacyClient;
  let caps: Record<string, number>;

  const make = (random: () => number = () => 0.3) =>
    new IntimacyClient({
      clock: Date.now,
      random,
      timers: system_timers,
      storage,
      invoke: (cmd, args) => invoke(cmd, args),
      emit: (event, payload) => emit(event, payload),
      settings: () => settings,
      current_pet_id: () => pet,
      sprite_box: () => ({ dx: 77.84, dy: 140, size: 184.32 }),
      region_top: () => 100,
      play_chain: (a, n) => void chains.push(`${a}x${n}`),
      show_reaction: (key, values = {}) => void reactions.push([key, values]),
      dancing: () => false,
      warn: () => {},
    });

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(local(2024, 3, 12, 12));
    shell = new FakeShell("pet");
    use_transport(shell);
    storage = new MemoryStorage();
    settings = { linesEnabled: true, starBadgeVisible: true, reducedMotion: false };
    pet = "zestimor";
    scores = new Map();
    caps = {};
    chains = [];
    reactions = [];
    const deltas: Record<string, number> = { hover: 1, doubleClick: 1, accompany: 1, drag: -1, neglect: -1, line: 0.5 };
    shell.handle("get_intimacy", (a) => ({ petId: a.petId, score: scores.get(String(a.petId)) ?? 0, stars: 1 }));
    shell.handle("set_intimacy_score", (a) => void scores.set(String(a.petId), Number(a.score)));
    shell.handle("add_intimacy", (a) => {
      const id = String(a.petId);
      const kind = String(a.kind);
      if (!(kind in deltas)) throw `unknown intimacy kind: ${kind}`;
      const delta = (caps[kind] ?? 99) > 0 ? deltas[kind]! : 0;
      caps[kind] = (caps[kind] ?? 99) - 1;
      const score = Math.min(500, Math.max(0, (scores.get(id) ?? 0) + delta));
      scores.set(id, score);
      return { petId: id, score, stars: stars_for_score(score), delta };
    });
    shell.handle("set_settings", () => null);
    client = make();
  });
  afterEach(() => vi.useRealTimers());

  it("sends the service's kind for each page kind", async () => {
    for (const kind of ["hover", "doubleClick", "companion", "roughDrag", "neglect", "line"] as const) await client.award_intimacy(kind);
    expect(shell.args_of("add_intimacy").map((a) => a.kind)).toEqual(["hover", "doubleClick", "accompany", "drag", "neglect", "line"]);
  });

  it("an award floats its change, emits the new score and celebrates a new star", async () => {
    scores.set("zestimor", 149);
    await client.load_pet("zestimor");
    await client.award_intimacy("hover");
    const view = client.view.get();
    expect(view.record).toEqual({ petId: "zestimor", score: 150, stars: 3 });
    expect(view.floats).toEqual([{ id: 1, text: "+1 ❤️", minus: false, top: 140 + (184.32 / 512) * 100 - 4, offsetX: 0 }]);
    expect(shell.emitted).toEqual([{ event: "intimacy-changed", payload: { petId: "zestimor", score: 150, stars: 3 } }]);
    expect(chains).toEqual(["jumpingx3"]);
    expect(reactions).toEqual([["levelUp", { N: 3 }]]);
    expect(view.confetti[0]!.particles).toHaveLength(24);
    expect(view.glow).toBe("off"); // the glow belongs to five stars
    vi.advanceTimersByTime(2_000);
    expect(client.view.get().floats).toEqual([]);
    vi.advanceTimersByTime(300);
    expect(client.view.get().confetti).toEqual([]);
  });

  it("no confetti with reduced motion; a second float within 2 s moves aside", async () => {
    settings.reducedMotion = true;
    scores.set("zestimor", 49);
    await client.load_pet("zestimor");
    await client.award_intimacy("hover");
    await client.award_intimacy("hover");
    const view = client.view.get();
    expect(view.confetti).toEqual([]);
    expect(view.floats.map((f) => f.offsetX)).toEqual([0, -30]);
  });

  it("a capped award or a failing command shows nothing but still refreshes the record", async () => {
    caps.doubleClick = 0;
    await client.award_intimacy("doubleClick");
    expect(client.view.get().floats).toEqual([]);
    shell.handle("add_intimacy", () => {
      throw "join: boom";
    });
    await client.award_intimacy("hover");
    expect(client.view.get().record).toEqual({ petId: "zestimor", score: 0, stars: 1 });
    expect(shell.emitted).toHaveLength(2);
  });

  it("lines never float", async () => {
    await client.award_intimacy("line", { noFloat: true });
    expect(client.view.get().floats).toEqual([]);
    expect(client.view.get().record!.score).toBe(0.5);
  });

  it("a reply for a pet no longer shown changes nothing more", async () => {
    let release: () => void = () => {};
    shell.handle("add_intimacy", () => new Promise((resolve) => (release = () => resolve({ petId: "viza", score: 60, delta: 1 }))));
    pet = "viza";
    const award = client.award_intimacy("hover");
    await vi.advanceTimersByTimeAsync(0);
    pet = "nene";
    release();
    await award;
    expect(client.view.get().record).toBeNull();
    expect(shell.emitted).toEqual([]);
  });

  it("moves a legacy browser record to the back end once before any other call", async () => {
    storage.setItem(STORAGE_KEYS.intimacyLegacy, JSON.stringify({ zestimor: { score: 120 }, viza: { score: 0 }, nene: { score: "x" } }));
    client = make();
    const record = await client.load_pet("zestimor");
    expect(shell.calls.map((c) => c.cmd)).toEqual(["set_intimacy_score", "get_intimacy"]);
    expect(shell.args_of("set_intimacy_score")).toEqual([{ petId: "zestimor", score: 120 }]);
    expect(record).toEqual({ petId: "zestimor", score: 120, stars: 2 });
    expect(storage.getItem(STORAGE_KEYS.intimacyLegacy)).toBeNull();
    storage.setItem(STORAGE_KEYS.intimacyLegacy, "{bad");
    make();
    await vi.advanceTimersByTimeAsync(0);
    expect(storage.getItem(STORAGE_KEYS.intimacyLegacy)).toBeNull();
  });

  it("a legacy score the back end failed to save stays in storage for the next start", async () => {
    storage.setItem(STORAGE_KEYS.intimacyLegacy, JSON.stringify({ zestimor: { score: 120 }, viza: { score: 40 } }));
    shell.handle("set_intimacy_score", (a) => {
      if (a.petId === "viza") throw "write intimacy.toml: disk full";
      scores.set(String(a.petId), Number(a.score));
    });
    client = make();
    await client.load_pet("zestimor");
    expect(JSON.parse(storage.getItem(STORAGE_KEYS.intimacyLegacy)!)).toEqual({ viza: { score: 40 } });
    // Next start: the save goes through and the key is gone.
    shell.handle("set_intimacy_score", (a) => void scores.set(String(a.petId), Number(a.score)));
    await make().load_pet("zestimor");
    expect(scores.get("viza")).toBe(40);
    expect(storage.getItem(STORAGE_KEYS.intimacyLegacy)).toBeNull();
  });

  it("a pet whose score cannot be read shows one star", async () => {
    shell.handle("get_intimacy", () => {
      throw "poisoned";
    });
    expect(await client.load_pet("zestimor")).toEqual({ petId: "zestimor", score: 0, stars: 1 });
  });

  it("the glow runs 5 to 8 s, then fades for 600 ms, at five stars only", async () => {
    client.start_glow();
    expect(client.view.get().glow).toBe("off");
    scores.set("zestimor", 500);
    client = make(sequence(0.5));
    await client.load_pet("zestimor");
    client.start_glow();
    expect(client.view.get().glow).toBe("on");
    vi.advanceTimersByTime(6_499);
    expect(client.view.get().glow).toBe("on");
    vi.advanceTimersByTime(1);
    expect(client.view.get().glow).toBe("fading");
    vi.advanceTimersByTime(600);
    expect(client.view.get().glow).toBe("off");
  });

  it.each([
    ["night at 4 stars after 21:00", 300, 21, "night", "goodNight", true],
    ["night at 3 stars", 299, 22, "night", "goodNight", false],
    ["night before 21:00", 400, 20, "night", "goodNight", false],
    ["morning before 10:00", 300, 9, "morning", "goodMorning", true],
    ["morning at 10:00", 300, 10, "morning", "goodMorning", false],
  ])("greeting: %s", async (_, score, hour, which, line, expected) => {
    vi.setSystemTime(local(2024, 3, 12, hour, 30));
    scores.set("zestimor", score);
    await client.load_pet("zestimor");
    const greet = () => (which === "night" ? client.greet_night() : client.greet_morning());
    greet();
    greet();
    expect(reactions).toEqual(expected ? [[line, {}]] : []);
    if (expected) expect((storage.json(STORAGE_KEYS.greet) as Record<string, string>)[which]).toBe("2024-03-12");
  });

  it("neglect costs a point every check once nobody touched the pet for 3 hours", async () => {
    scores.set("zestimor", 10);
    const loaded = Date.now();
    client.neglect_tick(loaded);
    vi.advanceTimersByTime(10_800_000);
    client.neglect_tick(loaded);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.args_of("add_intimacy")).toEqual([{ petId: "zestimor", kind: "neglect" }]);
    expect(client.view.get().floats[0]!.text).toBe("\u22121 💔");
  });

  it("a rough drag costs once per drag and says so when lines are on", async () => {
    client.reset_drag();
    for (const dx of [30, -30, 30, -30, 30, -30, 30]) client.drag_step(dx);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.args_of("add_intimacy")).toEqual([{ petId: "zestimor", kind: "drag" }]);
    expect(reactions).toEqual([["roughDrag", {}]]);
    settings.linesEnabled = false;
    client.reset_drag();
    for (const dx of [30, -30, 30, -30]) client.drag_step(dx);
    expect(reactions).toHaveLength(1);
  });

  it("the star badge: shown at five stars, close button on press, closed for good", async () => {
    scores.set("zestimor", 500);
    await client.load_pet("zestimor");
    expect(client.badge_shown(false, false)).toBe(true);
    expect(client.badge_shown(true, false)).toBe(false);
    expect(client.badge_shown(false, true)).toBe(false);
    client.press_badge();
    expect(client.view.get().badge.closeShown).toBe(true);
    vi.advanceTimersByTime(3_000);
    client.press_badge();
    client.press_badge();
    vi.advanceTimersByTime(3_999);
    expect(client.view.get().badge.closeShown).toBe(true);
    vi.advanceTimersByTime(1);
    expect(client.view.get().badge.closeShown).toBe(false);
    client.press_badge();
    await client.close_badge();
    expect(client.badge_shown(false, false)).toBe(false);
    expect(shell.args_of("set_settings")).toEqual([{ settings: { ...settings, starBadgeVisible: false } }]);
    client.on_settings_changed({ starBadgeVisible: true });
    expect(client.badge_shown(false, false)).toBe(true);
    client.set_badge_top(50.5);
    client.set_badge_top(51);
    expect(client.view.get().badge.top).toBe(50.5);
  });
});
