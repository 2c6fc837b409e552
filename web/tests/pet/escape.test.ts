import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { system_timers } from "../../src/lib/timers";
import {
  EscapeController,
  LEAVE_LINES,
  LinePicker,
  format_countdown,
  pick_escape_animation,
  pick_return_animation,
  trace_layout,
  type AnimationInfo,
} from "../../src/pages/pet/escape/escape";
import type { SettingsJson } from "../../src/pages/pet/pet_host";
import { sequence } from "./fixtures";

describe("small rules", () => {
  it.each([
    [60, "01:00"],
    [59, "00:59"],
    [0, "00:00"],
    [-3, "00:00"],
    [900, "15:00"],
  ])("%i s shows %s", (s, text) => expect(format_countdown(s)).toBe(text));

  it("chooses the escape animation by flag in key order, then by name", () => {
    expect(pick_escape_animation({ idle: {}, "zz-dive": { escape: true }, "happy-dig": { escape: true }, "dig-hole": {} })).toBe("happy-dig");
    expect(pick_escape_animation({ "ufo-abduct": {}, "dig-hole": {} })).toBe("dig-hole");
    expect(pick_escape_animation({ "ufo-abduct": {} })).toBe("ufo-abduct");
    expect(pick_escape_animation({ idle: {} })).toBe("");
  });

  it("chooses the return animation by what went before", () => {
    const has = (names: string[]) => (n: string) => names.includes(n);
    expect(pick_return_animation("ufo-abduct", has(["dig-hole", "ufo-land"]))).toBe("ufo-land");
    expect(pick_return_animation("happy-dig", has(["dig-return", "climb-out"]))).toBe("dig-return");
    expect(pick_return_animation("dig-hole", has(["ufo-abduct", "stretch"]))).toBe("ufo-abduct");
    expect(pick_return_animation("dig-hole", has([]))).toBeNull();
  });

  it("never gives the same line twice in a row", () => {
    const picker = new LinePicker(LEAVE_LINES);
    const r = sequence(0.5, 0.5, 0.5, 0.99, 0.99);
    const picks = Array.from({ length: 5 }, () => LEAVE_LINES.indexOf(picker.pick(r)));
    expect(picks).toEqual([6, 7, 6, 11, 0]);
    expect(new LinePicker([LEAVE_LINES[0]!]).pick(() => 0.7)).toBe(LEAVE_LINES[0]);
  });

  it("places the trace on the pet's feet", () => {
    const t = trace_layout({ x: 100, y: 300, width: 200, height: 300 }, 2, { dx: 0, dy: 140, size: 184 }, 340);
    expect(t.cx).toBe(100);
    expect(t.cb).toBe(300);
    expect(t.rect).toEqual({ x: 80, y: Math.round((300 - 102.75 - 22) * 2), width: 240, height: Math.round(124.75 * 2) });
    expect(trace_layout(null, 1, { dx: 77.84, dy: 140, size: 184.32 }, 340)).toMatchObject({ cx: 170, cb: 324.32 });
  });
});

describe("escape controller", () => {
  let settings: SettingsJson;
  let flags: { boss: boolean; drag: boolean; menu: boolean; visible: boolean; dancing: boolean };
  let log: string[];
  let finished: (() => void) | null;
  let animations: Record<string, AnimationInfo>;
  let esc: EscapeController;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
    settings = { language: "en", moyudunAutoEnabled: true, moyudunIntervalMin: 30, moyudunDurationMin: 1 };
    flags = { boss: false, drag: false, menu: false, visible: true, dancing: false };
    log = [];
    finished = null;
    animations = { idle: {}, "dig-hole": { frameDurationsMs: [500, 500] }, "dig-return": { frames: 5 } };
    esc = new EscapeController({
      clock: Date.now,
      random: () => 0.5,
      timers: system_timers,
      storage: null,
      settings: () => settings,
      boss_hidden: () => flags.boss,
      dragging: () => flags.drag,
      menu_open: () => flags.menu,
      page_visible: () => flags.visible,
      dance: { dancing: () => flags.dancing, switching: () => false, stop: (idle) => void log.push(`stop-dance:${idle}`) },
      sprite: {
        animations: () => animations,
        has: (n) => n in animations,
        play: (n, done) => {
          log.push(`play:${n}`);
          finished = done ?? null;
        },
        stop_chain: () => void log.push("stop-chain"),
        behaviour_to_idle: () => void log.push("behaviour-idle"),
      },
      canvas: {
        clear_styles: () => void log.push("clear-styles"),
        clear_transition: () => void log.push("clear-transition"),
        fade_to: (o, ms) => void log.push(`fade:${o}/${ms}`),
        set_opacity: (o) => void log.push(`opacity:${o}`),
        set_visible: (v) => void log.push(`visible:${v}`),
      },
      layout: () => ({ band: null, scale: 1, box: { dx: 77.84, dy: 140, size: 184.32 }, window_width: 340, window_height: 400.32 }),
      show_bubble: (text, o) => void log.push(`say:${text}@${o.ttlMs}`),
      hide_bubble: () => void log.push("hide-bubble"),
      count_escape: () => void log.push("count"),
    });
  });
  afterEach(() => vi.useRealTimers());

  it("leaves, digs, fades, shows the trace and comes back at 00:00 with a line", () => {
    expect(esc.start_escape()).toBe(true);
    expect(esc.phase()).toBe("escaping");
    expect(log).toEqual(["clear-styles", "stop-chain", "behaviour-idle", "play:idle", "say:Taking a lazy little break. Bye~@1300", "count"]);
    log = [];
    vi.advanceTimersByTime(1_700);
    expect(log).toEqual(["play:dig-hole"]);
    vi.advanceTimersByTime(300);
    expect(log).toContain("fade:0/700");
    finished!();
    vi.advanceTimersByTime(99);
    expect(esc.phase()).toBe("escaping");
    vi.advanceTimersByTime(1);
    expect(esc.phase()).toBe("gone");
    expect(esc.trace.get()).toEqual({ cx: 170, bottom: 400.32 - 324.32, remainSec: 60, leaving: false });
    expect(esc.trace_rect()).toEqual({ x: 110, y: 200, width: 120, height: 125 });
    vi.advanceTimersByTime(59_000);
    expect(format_countdown(esc.trace.get()!.remainSec)).toBe("00:01");
    log = [];
    vi.advanceTimersByTime(1_000);
    expect(esc.phase()).toBe("returning");
    expect(esc.trace.get()!.leaving).toBe(true);
    expect(esc.trace_rect()).toBeNull();
    vi.advanceTimersByTime(600);
    expect(esc.trace.get()).toBeNull();
    expect(log).toEqual(["visible:true", "opacity:1", "play:dig-return"]);
    finished!();
    expect(log.at(-1)).toBe("play:idle");
    vi.advanceTimersByTime(600);
    expect(esc.phase()).toBe("idle");
    expect(log.slice(-2)).toEqual(["clear-transition", expect.stringMatching(/^say:.*@2250$/)]);
  });

  it("a pet without escape animations fades out and back in", () => {
    animations = { idle: {} };
    esc.start_escape();
    vi.advanceTimersByTime(1_700);
    expect(log.at(-1)).toBe("fade:0/600");
    vi.advanceTimersByTime(700);
    expect(esc.phase()).toBe("gone");
    esc.on_press_while_gone();
    log = [];
    vi.advanceTimersByTime(600);
    expect(log).toEqual(["visible:true", "play:idle", "fade:1/600"]);
    vi.advanceTimersByTime(600);
    expect(log.at(-1)).toBe("clear-transition");
    vi.advanceTimersByTime(600);
    expect(esc.phase()).toBe("idle");
    expect(log.at(-1)).toMatch(/^say:/);
  });

  it("a looping escape animation ends after one pass of its frames", () => {
    animations["dig-hole"] = { frameDurationsMs: [400, 400], loop: true };
    esc.start_escape();
    vi.advanceTimersByTime(1_700 + 800 + 100);
    expect(esc.phase()).toBe("gone");
  });

  it("Escape while away returns without a line; Escape during the leave cancels", () => {
    esc.start_escape();
    vi.advanceTimersByTime(1_700);
    finished!();
    vi.advanceTimersByTime(100);
    esc.on_escape_key();
    vi.advanceTimersByTime(600);
    finished!();
    log = [];
    vi.advanceTimersByTime(5_000);
    expect(esc.phase()).toBe("idle");
    expect(log).toEqual(["clear-transition"]);

    vi.setSystemTime(Date.now() + 1);
    esc.start_escape(true);
    log = [];
    esc.on_escape_key();
    expect(esc.phase()).toBe("idle");
    expect(log).toEqual(["clear-styles", "hide-bubble", "behaviour-idle", "play:idle"]);
    vi.advanceTimersByTime(10_000);
    expect(log).toHaveLength(4);
  });

  it.each([
    ["menu open", () => void (flags.menu = true), false, true],
    ["dragged", () => void (flags.drag = true), false, false],
    ["boss-hidden", () => void (flags.boss = true), false, false],
    ["page hidden", () => void (flags.visible = false), false, false],
  ])("refused while %s (forced start: %s)", (_, set, plain, forced) => {
    set();
    expect(esc.start_escape(false)).toBe(plain);
    if (esc.phase() === "idle") expect(esc.start_escape(true)).toBe(forced);
  });

  it("a start during a dance stops the dance without idle; an escape is not started twice", () => {
    flags.dancing = true;
    esc.start_escape();
    expect(log[0]).toBe("stop-dance:false");
    expect(esc.start_escape(true)).toBe(false);
  });

  it("the automatic escape comes after its interval, waiting while the menu is open", () => {
    const t0 = Date.now();
    for (let t = 15_000; t <= 30 * 60_000; t += 15_000) {
      vi.setSystemTime(t0 + t);
      flags.menu = t === 30 * 60_000;
      esc.auto_check();
    }
    expect(esc.phase()).toBe("idle");
    flags.menu = false;
    vi.setSystemTime(t0 + 30 * 60_000 + 15_000);
    esc.auto_check();
    expect(esc.phase()).toBe("escaping");
  });

  it("the boss key ends a break on the spot", () => {
    esc.start_escape();
    vi.advanceTimersByTime(1_700);
    finished!();
    vi.advanceTimersByTime(100);
    log = [];
    esc.reset_escape_for_boss();
    expect(esc.phase()).toBe("idle");
    expect(esc.trace.get()).toBeNull();
    expect(log).toEqual(["clear-styles"]);
    vi.advanceTimersByTime(120_000);
    expect(log).toEqual(["clear-styles"]);
  });
});
