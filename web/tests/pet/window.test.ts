import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../src/shell/fake";
import { shell_op } from "../../src/shell/transport";
import { currentWindow, invoke, use_transport } from "../../src/shell";
import { system_timers } from "../../src/lib/timers";
import type { CursorHitContext } from "../../src/lib/hit_context";
import { CursorPoller } from "../../src/pages/pet/motion/cursor_poll";
import { MASK_BYTES } from "../../src/lib/sprite/hit_region";
import { compute_layout } from "../../src/pages/pet/motion/layout";
import { initial_state, type EscapePhase, type PetPageState } from "../../src/pages/pet/pet_state";
import { PointerController, type PointerReactions } from "../../src/pages/pet/motion/pointer";
import { MemoryStorage } from "../support/memory_storage";

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());

const BAND = { x: 100, y: 150, width: 100, height: 100 };

function poll_setup(settings: Record<string, unknown> | null = { clickThroughEnabled: true, opacityPct: 85 }) {
  const shell = new FakeShell("pet");
  use_transport(shell);
  const state = initial_state(Date.now());
  state.settings = settings;
  let context: Partial<CursorHitContext> = {};
  shell.handle("get_cursor_hit_context", () => ({
    cursorX: 0,
    cursorY: 0,
    windowX: 1000,
    windowY: 500,
    windowWidth: 340,
    windowHeight: 400,
    scaleFactor: 1,
    gatePressed: false,
    leftButtonDown: false,
    overDesktop: false,
    hooksBlind: false,
    petOverDesktop: false,
    workX: 0,
    workY: 0,
    workWidth: 1920,
    workHeight: 1040,
    ...context,
  }));
  shell.handle("frontend_dbg", () => null);
  const hover = vi.fn();
  const gate_tip = vi.fn();
  const opacity = vi.fn();
  const storage = new MemoryStorage();
  let phase: EscapePhase = "idle";
  const mask = new Uint8Array(MASK_BYTES).fill(1);
  mask[0] = 0;
  const poller = new CursorPoller({
    state,
    invoke: (cmd, args) => invoke(cmd, args),
    set_ignore_cursor_events: (ignore) => currentWindow().setIgnoreCursorEvents(ignore),
    warn: vi.fn(),
    now: () => Date.now(),
    band: () => BAND,
    mask: () => mask,
    region: () => null,
    layout: () => compute_layout(1, 292),
    frame: () => null,
    escape_phase: () => phase,
    trace_rect: () => ({ x: 110, y: 200, width: 120, height: 100 }),
    stars: () => 3,
    dancing: () => false,
    react_to_hover: hover,
    show_gate_tip: gate_tip,
    set_opacity: opacity,
    set_filters: vi.fn(),
    storage: () => storage as unknown as Storage,
  });
  const at = (ctx: Partial<CursorHitContext>) => (context = ctx);
  const poll = async (ctx?: Partial<CursorHitContext>) => {
    if (ctx) at(ctx);
    await poller.poll();
    vi.advanceTimersByTime(80);
  };
  const ignoring = () => shell.args_of(shell_op("window", "set_ignore_cursor_events")).map((a) => a.ignore);
  return { shell, state, poller, poll, hover, gate_tip, opacity, storage, ignoring, set_phase: (p: EscapePhase) => (phase = p) };
}

// The cursor on a solid cell of the pet, and on the band's transparent corner cell.
const ON_PET = { cursorX: 1000 + 150, cursorY: 500 + 200 };
const NEAR_PET = { cursorX: 1000 + 95, cursorY: 500 + 200 };
const AWAY = { cursorX: 10, cursorY: 10 };

describe("click-through by shape", () => {
  it("the first poll makes the window click-through over an application window", async () => {
    const s = poll_setup();
    await s.poll(ON_PET);
    expect(s.state.interactive).not.toBe(true);
    expect(s.ignoring()).toEqual([true]); // the reassertion applies the unknown flag as click-through
  });

  it("holding the gate makes the pet interactive at once; releasing it returns after three polls", async () => {
    const s = poll_setup();
    await s.poll({ ...ON_PET, gatePressed: true });
    expect(s.state.interactive).toBe(true);
    await s.poll({ ...ON_PET, gatePressed: false });
    await s.poll();
    expect(s.state.interactive).toBe(true);
    await s.poll();
    expect(s.state.interactive).toBe(false);
  });

  it("over the desktop the pet takes clicks after three equal polls, and keeps them 8 px around its band", async () => {
    const s = poll_setup();
    await s.poll({ ...ON_PET, overDesktop: true });
    await s.poll();
    expect(s.state.interactive).not.toBe(true);
    await s.poll();
    expect(s.state.interactive).toBe(true);
    for (let i = 0; i < 5; i++) await s.poll({ ...NEAR_PET, overDesktop: true });
    expect(s.state.interactive).toBe(true);
    for (let i = 0; i < 3; i++) await s.poll({ ...AWAY, overDesktop: true });
    expect(s.state.interactive).toBe(false);
  });

  it.each([
    ["no settings", null, {}],
    ["click-through switched off", { clickThroughEnabled: false }, {}],
    ["left button with the gate", { clickThroughEnabled: true }, { ...AWAY, leftButtonDown: true, gatePressed: true }],
    ["hooks blind on the pet", { clickThroughEnabled: true }, { ...ON_PET, hooksBlind: true }],
  ])("%s: interactive at once", async (_, settings, ctx) => {
    const s = poll_setup(settings);
    await s.poll(ctx);
    expect(s.state.interactive).toBe(true);
  });

  it("a failed poll makes the window interactive; force-interactive applies at once", async () => {
    const s = poll_setup();
    for (let i = 0; i < 3; i++) await s.poll(AWAY);
    expect(s.state.interactive).toBe(false);
    s.shell.refuse("get_cursor_hit_context", "boom");
    await s.poll();
    expect(s.state.interactive).toBe(true);
    s.state.interactive = false;
    s.poller.force_interactive();
    expect(s.state.interactive).toBe(true);
    await Promise.resolve();
    expect(s.ignoring().at(-1)).toBe(false);
  });

  it("while gone, only the trace takes the mouse", async () => {
    const s = poll_setup();
    s.set_phase("gone");
    await s.poll({ cursorX: 1000 + 120, cursorY: 500 + 210 });
    expect(s.state.interactive).toBe(true);
    await s.poll(ON_PET);
    expect(s.state.interactive).toBe(true); // (150, 200) lies in the trace too
    await s.poll({ cursorX: 1000 + 300, cursorY: 500 + 210 });
    expect(s.state.interactive).toBe(false);
  });

  it("re-applies the state every 5 s and reads scale, work area and opacity from the reply", async () => {
    const s = poll_setup();
    await s.poll({ ...AWAY, scaleFactor: 1.25, workX: 1920, workWidth: 1600, workHeight: 860 });
    expect(s.state.scale).toBe(1.25);
    expect(s.state.workArea).toEqual({ x: 1920, y: 0, width: 1600, height: 860 });
    expect(s.opacity.mock.calls).toEqual([[0.85]]);
    for (let i = 0; i < 62; i++) await s.poll();
    expect(s.ignoring()).toHaveLength(2);
    expect(s.opacity).toHaveBeenCalledTimes(1);
    await s.poll({ ...AWAY, petOverDesktop: true });
    expect(s.opacity.mock.calls.at(-1)).toEqual([1]);
  });

  it("the hover reaction fires once per stay after 4 s on the pet", async () => {
    const s = poll_setup();
    for (let i = 0; i < 52; i++) await s.poll(ON_PET);
    expect(s.hover).toHaveBeenCalledTimes(1);
    await s.poll(AWAY);
    for (let i = 0; i < 49; i++) await s.poll(ON_PET);
    expect(s.hover).toHaveBeenCalledTimes(1);
    await s.poll();
    await s.poll();
    expect(s.hover).toHaveBeenCalledTimes(2);
  });

  it("the gate tip on leaving the desktop: at most 15 in all and never twice within 15 s", async () => {
    const s = poll_setup();
    await s.poll({ ...AWAY, petOverDesktop: true });
    await s.poll({ ...AWAY, petOverDesktop: false });
    expect(s.gate_tip).toHaveBeenCalledTimes(1);
    expect(s.storage.getItem("tovik.gateTip.count")).toBe("1");
    await s.poll({ ...AWAY, petOverDesktop: true });
    await s.poll({ ...AWAY, petOverDesktop: false });
    expect(s.gate_tip).toHaveBeenCalledTimes(1);
    expect(s.shell.args_of("frontend_dbg").some((a) => /^gate-tip skip n=1 wait=\d+ reason=cooldown$/.test(String(a.msg)))).toBe(true);
    s.storage.setItem("tovik.gateTip.count", "15");
    s.storage.setItem("tovik.gateTip.lastAt", "0");
    await s.poll({ ...AWAY, petOverDesktop: true });
    await s.poll({ ...AWAY, petOverDesktop: false });
    expect(s.gate_tip).toHaveBeenCalledTimes(1);
    expect(s.shell.args_of("frontend_dbg").some((a) => /reason=count$/.test(String(a.msg)))).toBe(true);
  });

  it("skips the poll while boss-hidden", async () => {
    const s = poll_setup();
    s.state.bossHidden = true;
    await s.poll(ON_PET);
    expect(s.shell.args_of("get_cursor_hit_context")).toHaveLength(0);
  });
});

function pointer_setup(state: PetPageState = initial_state(Date.now())) {
  state.settings = { clickThroughEnabled: true, roamMode: "bottom-stroll", petX: null };
  state.workArea = { x: 0, y: 0, width: 1920, height: 1040 };
  state.position = { x: 500, y: 300 };
  const events: string[] = [];
  const reactions: PointerReactions = {
    react_to_press: () => events.push("press"),
    react_to_click: () => events.push("click"),
    react_to_double_click: () => events.push("double"),
    react_to_rapid_clicks: () => {
      events.push("rapid");
      state.rapid = true;
      state.chainActive = true;
    },
  };
  const saved: Record<string, unknown>[] = [];
  const emitted: unknown[] = [];
  const push = vi.fn();
  const cap = vi.fn();
  let dancing = false;
  const pointer = new PointerController({
    state,
    timers: system_timers,
    now: () => Date.now(),
    reactions: () => reactions,
    stop_chain: () => events.push("stop_chain"),
    cap_remaining: cap,
    play_idle: () => events.push("idle"),
    reset_behaviour: () => events.push("reset"),
    escape: { phase: () => "idle", return_from_escape: () => events.push("return") },
    dance: {
      dancing: () => dancing,
      start_dance: () => events.push("next_clip"),
      stop_dance: () => events.push("stop_dance"),
    },
    intimacy: { rough_drag_reset: () => {}, rough_drag_step: () => {} },
    clamp: (x, y) => ({ x, y }),
    push,
    save_settings: (next) => saved.push(next),
    emit: (event, payload) => emitted.push([event, payload]),
  });
  const click = (gap = 0) => {
    vi.advanceTimersByTime(gap);
    pointer.press();
    pointer.release();
  };
  return { state, pointer, events, saved, emitted, push, cap, click, dance: (on: boolean) => (dancing = on) };
}

describe("presses, drags and clicks", () => {
  it("3 logical pixels and a release is a click; 4 pixels start a drag that saves the drop", () => {
    const s = pointer_setup();
    s.state.scale = 1.5;
    s.pointer.press();
    s.pointer.move(3, 0);
    s.pointer.release();
    expect(s.events.filter((e) => e !== "press")).toEqual(["click"]);
    expect(s.push).not.toHaveBeenCalled();

    vi.advanceTimersByTime(1000);
    s.events.length = 0;
    s.pointer.press();
    s.pointer.move(3, 0);
    s.pointer.move(1, 0);
    expect(s.state.dragging).toBe(true);
    expect(s.state.position).toEqual({ x: 506, y: 300 });
    s.pointer.move(0, -10);
    expect(s.push).toHaveBeenCalledTimes(2);
    s.pointer.release();
    expect(s.events).toEqual(["press", "stop_chain", "reset", "idle"]);
    expect(s.saved).toEqual([{ clickThroughEnabled: true, roamMode: "fixed", petX: 506, petY: 285 }]);
    expect(s.state.roamPauseEnd).toBe(Date.now() + 2000);
  });

  it.each([
    [300, ["click", "double"]],
    [301, ["click", "click"]],
  ])("two clicks %i ms apart", (gap, expected) => {
    const s = pointer_setup();
    s.click();
    s.click(gap);
    expect(s.events.filter((e) => e !== "press")).toEqual(expected);
  });

  it("four quick clicks give click, double, click, click; a fifth press starts the burst and its release does nothing", () => {
    const s = pointer_setup();
    for (let i = 0; i < 4; i++) s.click(i === 0 ? 0 : 100);
    expect(s.events.filter((e) => e !== "press")).toEqual(["click", "double", "click", "click"]);
    s.events.length = 0;
    s.click(100);
    expect(s.events).toEqual(["press", "rapid"]);
    // While the burst plays, each press only re-arms the 1 s timer.
    s.click(500);
    s.click(500);
    vi.advanceTimersByTime(999);
    expect(s.cap).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(s.cap).toHaveBeenCalledWith(3);
    expect(s.events.filter((e) => e !== "press")).toEqual(["rapid"]);
  });

  it("no click is recognised in the 2 s after a burst began", () => {
    const s = pointer_setup();
    for (let i = 0; i < 5; i++) s.click(50);
    s.state.rapid = false;
    s.state.chainActive = false;
    s.events.length = 0;
    s.click(1500);
    expect(s.events).toEqual(["press"]);
    s.click(600);
    expect(s.events).toEqual(["press", "press", "click"]);
  });

  it("while dancing a click moves to the next clip and a double click stops the dance", () => {
    const s = pointer_setup();
    s.dance(true);
    s.click();
    s.click(200);
    expect(s.events).toEqual(["next_clip", "stop_dance"]);
  });

  it("the right click sends the menu event only with click-through off", () => {
    const s = pointer_setup();
    s.pointer.context_menu();
    expect(s.emitted).toEqual([]);
    s.state.settings = { clickThroughEnabled: false };
    s.pointer.context_menu();
    expect(s.emitted).toEqual([["pet-context-menu", {}]]);
  });
});
