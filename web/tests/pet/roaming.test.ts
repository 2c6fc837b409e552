import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HitBand } from "../../src/lib/sprite/hit_region";
import { clamp_to_work_area } from "../../src/pages/pet/motion/layout";
import { initial_state } from "../../src/pages/pet/pet_state";
import { RoamingController } from "../../src/pages/pet/motion/roaming";
import { FakePlayer, scripted } from "./fixtures";

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());

const WORK = { x: 0, y: 0, width: 1920, height: 1040 };
const SIZE = { width: 340, height: 400 };
const BAND: HitBand = { x: 114, y: 158, width: 72, height: 144 };

function setup(mode: string, options: { random?: () => number; anchor?: unknown; band?: HitBand } = {}) {
  const state = initial_state(Date.now());
  state.settings = { roamMode: mode, walkingSpeedPx: 4 };
  state.workArea = { ...WORK };
  state.position = { x: 800, y: 600 };
  const band = options.band ?? BAND;
  const player = new FakePlayer(["idle", "running-left", "running-right", "jumping"]);
  const push = vi.fn();
  let anchor: unknown = options.anchor ?? null;
  const invoke = vi.fn(async (cmd: string) => (cmd === "get_window_top_anchor" ? anchor : null));
  const roaming = new RoamingController({
    state,
    band: () => band,
    idle_band: () => band,
    player: () => player,
    stop_chain: vi.fn(),
    reset_behaviour: () => (state.behaviour = { kind: "idle", until: 0 }),
    escape_idle: () => true,
    dancing: () => false,
    stop_dance: vi.fn(),
    now: () => Date.now(),
    random: options.random ?? (() => 0.5),
    invoke,
    window_size: () => SIZE,
    clamp: (x, y) => clamp_to_work_area(x, y, state.workArea, SIZE, band),
    push,
  });
  const tick = async (n = 1) => {
    for (let i = 0; i < n; i++) {
      roaming.roam_tick();
      await vi.advanceTimersByTimeAsync(120);
    }
  };
  return { state, roaming, player, push, invoke, tick, set_anchor: (a: unknown) => (anchor = a) };
}

const bottom_line = WORK.height - (BAND.y + BAND.height); // 738

describe("bottom stroll", () => {
  it("walks v pixels a tick, sinks to the bottom and turns 8 px from either edge", async () => {
    const s = setup("bottom-stroll");
    await s.tick();
    expect(s.state.position).toEqual({ x: 804, y: 604 });
    expect(s.player.currentAnimation).toBe("running-right");
    s.state.position = { x: 1920 - 8 - 186 - 1, y: bottom_line };
    await s.tick();
    expect(s.state.position.x).toBe(1920 - 8 - 186 + 3);
    await s.tick();
    expect(s.roaming.dir).toBe(-1);
    expect(s.state.position.x).toBe(1920 - 8 - 186 - 1);
    expect(s.player.currentAnimation).toBe("running-left");
    s.state.position = { x: 8 - 114 + 2, y: bottom_line };
    await s.tick();
    await s.tick();
    expect(s.roaming.dir).toBe(1);
  });

  it("switching to it drops the pet to the bottom at once", () => {
    const s = setup("fixed");
    s.roaming.on_mode_change("bottom-stroll");
    expect(s.state.position).toEqual({ x: 800, y: bottom_line });
    expect(s.push).toHaveBeenCalledTimes(1);
    expect(s.state.selfPlayHoldUntil).toBe(Date.now() + 40_000);
  });
});

describe("nothing moves", () => {
  it.each([
    ["a chain plays", (st: ReturnType<typeof setup>["state"]) => (st.chainActive = true)],
    ["the menu is open", (st: ReturnType<typeof setup>["state"]) => (st.menuOpen = true)],
    ["the pet dozes", (st: ReturnType<typeof setup>["state"]) => (st.behaviour = { kind: "doze", until: Date.now() + 60_000 })],
    ["it is dragged", (st: ReturnType<typeof setup>["state"]) => (st.dragging = true)],
    ["2 s after a drop", (st: ReturnType<typeof setup>["state"]) => (st.roamPauseEnd = Date.now() + 2000)],
    ["3 s after the boss key", (st: ReturnType<typeof setup>["state"]) => (st.bossReturnPauseEnd = Date.now() + 3000)],
    ["an unknown mode", (st: ReturnType<typeof setup>["state"]) => (st.settings = { roamMode: "moonwalk" })],
  ])("while %s", async (_, block) => {
    const s = setup("bottom-stroll");
    block(s.state);
    await s.tick();
    expect(s.state.position).toEqual({ x: 800, y: 600 });
    expect(s.push).not.toHaveBeenCalled();
  });
});

describe("random roam", () => {
  it("walks straight to a target, then rests 1 to 4 s in 35 % of arrivals", async () => {
    // Not a corner (0.9); target at r1 = r2 = 0.5; on arrival rest (0.1) for 1000 + 0.5 × 3000 ms.
    const s = setup("random-roam", { random: scripted([0.9, 0.5, 0.5, 0.1, 0.5]) });
    const minX = 8 - 114;
    const maxX = 1920 - 8 - 186;
    const minY = 8 - 158;
    const maxY = 1040 - 8 - 302;
    const tx = minX + 0.5 * (maxX - minX);
    const ty = minY + 0.5 * (maxY - minY);
    s.state.position = { x: tx - 6, y: ty - 8 };
    await s.tick();
    expect(s.state.position.x).toBeCloseTo(tx - 6 + 2.4, 6);
    expect(s.state.position.y).toBeCloseTo(ty - 8 + 3.2, 6);
    expect(s.roaming.dir).toBe(1);
    await s.tick(2);
    expect(s.state.position).toEqual({ x: tx, y: ty });
    expect(s.roaming.targetX).toBeNull();
    expect(s.roaming.idleUntil).toBe(Date.now() - 120 + 2500);
    s.push.mockClear();
    await s.tick(20);
    expect(s.push).not.toHaveBeenCalled();
  });

  it("a corner target is one of the four corners", async () => {
    const s = setup("random-roam", { random: scripted([0.1, 0.7, 0.2]) });
    await s.tick();
    expect([s.roaming.targetX, s.roaming.targetY]).toEqual([1920 - 8 - 186, 8 - 158]);
  });
});

describe("window top", () => {
  const wide = { x: 300, y: 200, width: 1000, height: 600 };

  it("stands 41 ticks without a front window and strolls from the 42nd", async () => {
    const s = setup("window-top");
    await s.tick(41);
    expect(s.push).not.toHaveBeenCalled();
    await s.tick();
    expect(s.push).toHaveBeenCalledTimes(1);
    expect(s.invoke.mock.calls.filter(([c]) => c === "get_window_top_anchor")).toHaveLength(21);
  });

  it("climbs onto the window's top edge and patrols it, turning at most every 400 ms", async () => {
    const s = setup("window-top", { anchor: wide });
    await s.tick(2); // the anchor arrives with the second tick's request
    const ty = 200 + 2 - 302;
    for (let i = 0; i < 40; i++) await s.tick();
    expect(s.state.position.y).toBe(ty);
    const maxX = 300 + 1000 - 8 - 186;
    s.state.position.x = maxX - 1;
    await s.tick();
    expect(s.state.position.x).toBe(maxX);
    expect(s.roaming.dir).toBe(-1);
    await s.tick();
    expect(s.state.position.x).toBe(maxX - 2);
    // Back at the edge within 400 ms: no second turn yet.
    s.roaming.dir = 1;
    await s.tick();
    expect(s.roaming.dir).toBe(1);
  });

  it("a window 1.1 × the band wide nails the pet to its centre until the span exceeds 1.7 × the band", async () => {
    const span = (f: number) => ({ x: 300, y: 200, width: f * 72 + 16 + 72, height: 600 });
    const s = setup("window-top", { anchor: span(1.1) });
    await s.tick(3);
    expect(s.roaming.nailCenter).toBe(true);
    expect(s.state.position.x).toBeCloseTo(300 + span(1.1).width / 2 - (114 + 36), 6);
    s.set_anchor(span(1.6));
    await s.tick(3);
    expect(s.roaming.nailCenter).toBe(true);
    s.set_anchor(span(1.75));
    await s.tick(3);
    expect(s.roaming.nailCenter).toBe(false);
  });
});

describe("tease", () => {
  it("chases a still cursor at 4 px a tick, jumps 700 ms when close, flees 900 ms, then chases again", async () => {
    const s = setup("tease");
    const centre = () => ({ x: s.state.position.x + 114 + 36, y: s.state.position.y + 158 + 72 });
    s.state.cursor = { x: centre().x + 300, y: centre().y };
    await s.tick(2);
    expect(s.state.position.x).toBeCloseTo(808, 6);
    expect(s.roaming.dir).toBe(1);
    s.state.cursor = { x: centre().x + 39, y: centre().y };
    await s.tick();
    expect(s.roaming.teasePhase).toBe("jump");
    expect(s.player.currentAnimation).toBe("jumping");
    const before = s.state.position.x;
    await s.tick(5);
    expect(s.state.position.x).toBe(before);
    await s.tick();
    expect(s.roaming.teasePhase).toBe("flee");
    await s.tick();
    expect(s.state.position.x).toBeLessThan(before);
    expect(s.roaming.dir).toBe(-1);
    await s.tick(8);
    expect(s.roaming.teasePhase).toBe("chase");
  });
});
