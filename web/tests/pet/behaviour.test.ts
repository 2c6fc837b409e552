import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BehaviourLoop } from "../../src/pages/pet/motion/behaviour";
import type { PetManifest } from "../../src/lib/sprite/manifest";
import { initial_state, type PetPageState } from "../../src/pages/pet/pet_state";
import { FakePlayer, manifest, recording_modules, scripted, seeded } from "./fixtures";

beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 0, 5, 10, 0, 0).getTime() }));
afterEach(() => vi.useRealTimers());

const FULL = manifest({
  idle: { loop: true },
  waving: { action: true },
  jumping: { action: true },
  "heart-hands": { action: true },
  failed: { action: true },
  "dig-hole": { action: true },
  waiting: { frames: 10, frameDurationsMs: Array(10).fill(194) },
  doze: { frames: 10, frameDurationsMs: Array(10).fill(294) },
  excited: {},
  review: {},
});

const DEFAULTS = {
  idleSelfPlay: true,
  idleThresholdMs: 45_000,
  idleActionFrequencyMs: 120_000,
  idleAction: "random",
  clickAction: "waving",
  clickActionMode: "random",
  clickActionPools: {},
  linesEnabled: true,
  gestureLinesEnabled: true,
};

function setup(
  options: { m?: PetManifest; random?: () => number; settings?: Record<string, unknown>; stars?: number | null; lines?: boolean } = {},
) {
  const m = options.m ?? FULL;
  const state: PetPageState = initial_state(Date.now());
  state.settings = { ...DEFAULTS, ...options.settings };
  const player = new FakePlayer(Object.keys(m.animations));
  const chains: string[] = [];
  const rec = recording_modules({
    intimacy: { stars: () => options.stars ?? 3 },
    speech: {
      lines_loaded: () => options.lines ?? true,
      pick_tagged_line: (animation: string) => ({ text: `line for ${animation}`, gold: false }),
    },
  });
  let presses = 0;
  const loop = new BehaviourLoop({
    state,
    chains: {
      chainAnimation: "",
      play_chain: (name, repeats = 3, restart = false) => {
        if (!player.has(name)) return;
        chains.push(`${name}×${repeats}${restart ? "!" : ""}`);
        player.currentAnimation = name;
        state.chainActive = true;
      },
      play_sequence: (names) => chains.push(`seq:${names.join(",")}`),
      stop_chain: () => {
        chains.push("stop");
        state.chainActive = false;
        state.rapid = false;
      },
    },
    player: () => player,
    manifest: () => m,
    modules: rec.modules,
    now: () => Date.now(),
    random: options.random ?? seeded(7),
    local_hour: (now) => new Date(now).getHours(),
    press_count: () => presses,
    reset_hover: () => chains.push("reset_hover"),
    arm_rapid_timer: () => chains.push("rapid_timer"),
  });
  /** One idle tick per second; a finished chain falls back to idle. */
  const run = (seconds: number) => {
    for (let i = 0; i < seconds; i++) {
      vi.advanceTimersByTime(1000);
      loop.idle_tick();
    }
  };
  const end_chain = () => {
    state.chainActive = false;
    player.currentAnimation = "idle";
  };
  return { state, player, chains, loop, rec, run, end_chain, set_presses: (n: number) => (presses = n) };
}

describe("idle loop", () => {
  it("no self-play before 45 s idle; self-plays at least 120 s apart; none while a chain plays", () => {
    const s = setup({ random: () => 0.1 });
    s.run(44);
    expect(s.chains.filter((c) => !c.startsWith("waiting") && !c.startsWith("doze"))).toEqual([]);
    s.run(1);
    expect(s.chains).toHaveLength(1);
    s.end_chain();
    s.run(119);
    expect(s.chains).toHaveLength(1);
    s.state.chainActive = true;
    s.run(1);
    expect(s.chains).toHaveLength(1);
    s.end_chain();
    s.run(1);
    expect(s.chains).toHaveLength(2);
  });

  it("a self-played \"failed\" plays once; as a click action three times", () => {
    const s = setup({ settings: { idleAction: "failed", clickAction: "failed", clickActionMode: "fixed" } });
    s.run(45);
    expect(s.chains).toEqual(["failed×1"]);
    s.loop.react_to_click();
    expect(s.chains.at(-1)).toBe("failed×3!");
  });

  it("after a self-play no waiting or doze begins for 40 s", () => {
    // First draw idle for 60 s, the self-play picks waving, the next draw is waiting.
    const s = setup({ random: scripted([0.1, 0.25, 0.1], 0.7) });
    s.run(45);
    expect(s.chains).toEqual(["waving×3"]);
    s.end_chain();
    s.run(39);
    expect(s.chains).toHaveLength(1);
    s.run(1);
    expect(s.chains[1]).toMatch(/^waiting×/);
  });

  it("a doze drawn in the first 8 minutes becomes waiting; later it dozes and says the sleep line", () => {
    const s = setup({ random: () => 0.95, settings: { idleSelfPlay: false } });
    s.run(1);
    expect(s.state.behaviour.kind).toBe("waiting");
    // 18 000 + 0.95 × 12 000 = 29 400 ms of waiting at 2 000 ms a pass: 15 passes.
    expect(s.chains).toEqual(["waiting×15"]);
    s.end_chain();
    s.run(480);
    s.end_chain();
    s.state.behaviour = { kind: "idle", until: 0 };
    s.run(1);
    expect(s.state.behaviour.kind).toBe("doze");
    expect(s.chains.at(-1)).toMatch(/^doze×/);
    expect(s.rec.calls).toContain('speech.try_behaviour_line("sleep")');
  });

  it("a pet without waiting or doze stays idle", () => {
    const s = setup({ m: manifest({ idle: { loop: true } }), random: () => 0.95, settings: { idleSelfPlay: false } });
    s.state.behaviour = { kind: "idle", until: 0 };
    vi.advanceTimersByTime(600_000);
    s.run(1);
    expect(s.state.behaviour.kind).toBe("idle");
    expect(s.chains).toEqual([]);
  });

  it("a waiting behaviour restarts its chain when the player fell back to idle", () => {
    const s = setup({ random: () => 0.7, settings: { idleSelfPlay: false } });
    s.run(1);
    expect(s.chains).toHaveLength(1);
    s.end_chain();
    s.run(1);
    expect(s.chains).toHaveLength(2);
    expect(s.chains[1]).toMatch(/^waiting×/);
  });

  it("counts companion time and awards an hour of it", () => {
    const s = setup({ settings: { idleSelfPlay: false } });
    s.loop.companionMs = 3_599_000;
    s.run(1);
    expect(s.rec.calls).toContain('intimacy.award_intimacy("companion")');
    expect(s.loop.companionMs).toBe(0);
    expect(s.rec.calls.filter((c) => c.startsWith("stats.add_companion_time(1000)"))).toHaveLength(1);
    s.state.bossHidden = true;
    s.run(1);
    expect(s.rec.calls.filter((c) => c.startsWith("stats.add_companion_time"))).toHaveLength(1);
  });

  it("xiaojue chants karma every 10 s while resting, never while boss-hidden", () => {
    const s = setup({ settings: { idleSelfPlay: false, linesEnabled: false } });
    s.state.petId = "xiaojue";
    s.state.behaviour = { kind: "idle", until: Date.now() + 10_000_000 };
    s.run(21);
    expect(s.rec.calls.filter((c) => c === "speech.show_karma_line()")).toHaveLength(2);
    s.state.bossHidden = true;
    s.run(30);
    expect(s.rec.calls.filter((c) => c === "speech.show_karma_line()")).toHaveLength(2);
  });

  it("does nothing while escaping", () => {
    const s = setup();
    s.rec.modules.escape.phase = () => "gone";
    s.run(100);
    expect(s.chains).toEqual([]);
    expect(s.loop.companionMs).toBe(0);
  });
});

describe("picking the click action", () => {
  it.each([
    ["no pool entry: one of the action animations, never an escape", {}, 3, ["waving", "jumping", "heart-hands", "failed"]],
    ["below 2 stars heart-hands is never picked", {}, 1, ["waving", "jumping", "failed"]],
    ["a pool of names the pet lacks falls back to the fixed action", { testpet: ["moonwalk", "dig-hole"] }, 3, ["waving"]],
    ["a pool's own names", { testpet: ["jumping", "review"] }, 3, ["jumping", "review"]],
  ])("%s", (_, pools, stars, allowed) => {
    const s = setup({ settings: { clickActionPools: pools }, stars, random: seeded(3) });
    const seen = new Set<string>();
    for (let i = 0; i < 60; i++) seen.add(s.loop.pick_click_action());
    expect([...seen].sort()).toEqual([...allowed].sort());
  });

  it("never repeats the last pick while there is another", () => {
    const s = setup({ settings: { clickActionPools: { testpet: ["jumping", "review"] } }, random: seeded(11) });
    const picks = Array.from({ length: 10 }, () => s.loop.pick_click_action());
    for (let i = 1; i < picks.length; i++) expect(picks[i]).not.toBe(picks[i - 1]);
  });

  it("the fixed mode uses clickAction, or waving when the pet lacks it", () => {
    expect(setup({ settings: { clickActionMode: "fixed", clickAction: "review" } }).loop.pick_click_action()).toBe("review");
    expect(setup({ settings: { clickActionMode: "fixed", clickAction: "moonwalk" } }).loop.pick_click_action()).toBe("waving");
  });
});

describe("click reactions", () => {
  it("a click plays its action three times with restart and says a line, but not on the third quick click", () => {
    const s = setup({ settings: { clickActionMode: "fixed" } });
    s.loop.react_to_click();
    expect(s.chains).toEqual(["waving×3!"]);
    expect(s.rec.calls).toContain('speech.say_line({"text":"line for waving","gold":false})');
    s.set_presses(3);
    s.rec.calls.length = 0;
    s.loop.react_to_click();
    expect(s.rec.calls.some((c) => c.startsWith("speech.say_line"))).toBe(false);
  });

  it("a click does nothing while the menu is open or the pet is boss-hidden", () => {
    const s = setup();
    s.state.menuOpen = true;
    s.loop.react_to_click();
    s.state.menuOpen = false;
    s.state.bossHidden = true;
    s.loop.react_to_click();
    expect(s.chains).toEqual([]);
  });

  it("a double click plays waiting once, says its line, awards and glows", () => {
    const s = setup();
    s.loop.react_to_double_click();
    expect(s.chains).toEqual(["seq:waiting"]);
    expect(s.rec.said()).toEqual([
      'speech.show_bubble("<doubleClick>")',
      'intimacy.award_intimacy("doubleClick")',
      "intimacy.start_glow()",
    ]);
  });

  it.each([
    ["excited first", FULL, "excited"],
    ["else jumping", manifest({ idle: {}, jumping: {}, waving: {} }), "jumping"],
    ["else waving", manifest({ idle: {}, waving: {} }), "waving"],
    ["none: no reaction", manifest({ idle: {} }), null],
  ])("the rapid reaction plays %s", (_, m, name) => {
    const s = setup({ m });
    s.loop.react_to_rapid_clicks();
    if (name === null) {
      expect(s.chains).toEqual([]);
      return;
    }
    expect(s.chains).toEqual(["stop", "reset_hover", `${name}×9999`, "rapid_timer"]);
    expect(s.state.rapid).toBe(true);
    expect(s.rec.calls).toContain('speech.show_bubble("<rapidClick>")');
  });

  it("the hover says its line, counts as interaction and awards", () => {
    const s = setup();
    vi.advanceTimersByTime(5000);
    s.loop.react_to_hover();
    expect(s.state.lastInteractionAt).toBe(Date.now());
    expect(s.rec.said()).toEqual(['speech.show_bubble("<hover>")', "intimacy.greet_night()", 'intimacy.award_intimacy("hover")']);
  });

  it("a press while dozing startles", () => {
    const s = setup();
    s.state.behaviour = { kind: "doze", until: Date.now() + 10_000 };
    s.loop.react_to_press();
    expect(s.rec.said()).toEqual(['speech.try_behaviour_line("startle")', "intimacy.greet_night()"]);
  });
});

describe("gestures", () => {
  it.each([
    ["circle", "review×3"],
    ["zigzag", null],
    ["swipe-v", "jumping×3"],
    ["wiggle", null],
  ])("%s plays %s", (gesture, chain) => {
    const s = setup();
    s.loop.react_to_gesture(gesture);
    expect(s.chains).toEqual(chain ? [chain] : []);
  });

  it("without a tagged line the placeholder is said; gesture lines off also give it", () => {
    const s = setup({ settings: { gestureLinesEnabled: false } });
    s.loop.react_to_gesture("circle");
    expect(s.rec.calls).toContain('speech.show_bubble("<gesturePlaceholder>")');
  });

  it("a gesture while dozing only wakes the pet", () => {
    const s = setup({ random: scripted([]) });
    s.state.behaviour = { kind: "doze", until: Date.now() + 10_000 };
    s.player.currentAnimation = "doze";
    s.loop.react_to_gesture("circle");
    expect(s.state.behaviour).toEqual({ kind: "idle", until: 0 });
    expect(s.player.played).toEqual(["idle"]);
    expect(s.chains).toEqual(["stop"]);
    expect(s.rec.calls.some((c) => c.startsWith("speech."))).toBe(false);
  });

  it("a rapid reaction still playing blocks gestures; one whose chain ended is cleared", () => {
    const s = setup();
    s.state.rapid = true;
    s.state.chainActive = true;
    s.loop.react_to_gesture("circle");
    expect(s.chains).toEqual([]);
    s.state.chainActive = false;
    s.loop.react_to_gesture("circle");
    expect(s.state.rapid).toBe(false);
    expect(s.chains).toEqual(["review×3"]);
  });
});
