import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { system_timers } from "../../src/lib/timers";
import { ChainController, watchdog_ms } from "../../src/pages/pet/motion/chain";
import { animation_play_estimate, animation_total_ms, frame_at, parse_manifest } from "../../src/lib/sprite/manifest";
import { SpritePlayer, context_of } from "../../src/lib/sprite/sprite_player";
import { manifest, RecordingContext } from "./fixtures";

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());

const SHEET = {} as CanvasImageSource;
const BOX = { dx: 10, dy: 140, size: 184.32 };

function player_of(m = manifest({ idle: { loop: true, frames: 4, frameDurationsMs: [100, 100, 100, 100] } })) {
  const ctx = new RecordingContext();
  const player = new SpritePlayer(ctx, SHEET, m, () => BOX, { timers: system_timers, clock: () => Date.now() });
  const changes: string[] = [];
  player.onAnimationChange = (name) => changes.push(name);
  return { ctx, player, changes };
}

describe("frame timing", () => {
  const anim = { row: 0, frames: 3, frameDurationsMs: [100, 200] };

  it.each([
    [0, 0],
    [99, 0],
    [100, 1],
    [299, 1],
    [300, 2],
    [419, 2],
    [5000, 2],
  ])("at %i ms shows frame %i (a missing entry counts 120 ms)", (elapsed, frame) => {
    expect(frame_at(anim, elapsed)).toBe(frame);
  });

  it("lasts 420 ms in the player and is estimated 360 ms for the watchdog", () => {
    const m = manifest({ walk: anim, bare: { frames: 5, frameDurationsMs: [] } });
    expect(animation_total_ms(anim)).toBe(420);
    expect(animation_play_estimate(m, "walk")).toBe(360);
    expect(animation_play_estimate(m, "bare")).toBe(560);
    expect(animation_play_estimate(m, "missing")).toBe(1000);
    expect(watchdog_ms(100)).toBe(5000);
    expect(watchdog_ms(4000)).toBe(8000);
  });

  it("refuses a manifest without the fields the player needs", () => {
    expect(() => parse_manifest({ frame: { width: 512 }, sheet: { columns: 8 }, animations: { idle: { row: 0, frames: 1 } } })).toThrow(
      "manifest: bad frame size",
    );
    expect(() => parse_manifest({ frame: { width: 512, height: 512 }, sheet: { columns: 8 }, animations: {} })).toThrow(
      "manifest: no animations",
    );
    const ok = parse_manifest({
      id: "viza",
      frame: { width: 512, height: 512 },
      sheet: { columns: 8, rows: 9 },
      animations: { idle: { row: 0, frames: 2, frameDurationsMs: [100, 100], loop: true, extra: 1 } },
    });
    expect(ok.animations.idle).toEqual({ row: 0, frames: 2, frameDurationsMs: [100, 100], loop: true });
  });
});

describe("SpritePlayer", () => {
  it("fails without a 2D context", () => {
    expect(() => context_of({ getContext: () => null })).toThrow("canvas 2d context unavailable");
  });

  it("draws the cell of the current frame into the sprite box, by time and not by ticks", () => {
    const m = manifest({ idle: { loop: true, row: 3, frames: 10, frameDurationsMs: Array(10).fill(100) } }, { sheet: { columns: 8 } });
    const { ctx, player } = player_of(m);
    player.play("idle");
    expect(ctx.last).toEqual({ sx: 0, sy: 3 * 512, ...BOX });
    // A late tick skips frames: 40 ms ticks but the clock moved 850 ms.
    vi.setSystemTime(Date.now() + 810);
    vi.advanceTimersByTime(40);
    expect(player.currentFrame).toBe(8);
    expect(ctx.last?.sx).toBe(0); // frame 8 wraps to column 0 of the same row
    vi.advanceTimersByTime(160);
    expect(player.currentFrame).toBe(0); // looped: 1010 ms into a 1000 ms loop
  });

  it("leaves a running loop undisturbed and restarts a finished one-shot", () => {
    const m = manifest({ idle: { loop: true }, wave: { frames: 2, frameDurationsMs: [100, 100] } });
    const { player, changes } = player_of(m);
    player.play("idle");
    vi.advanceTimersByTime(120);
    player.play("idle");
    expect(changes).toEqual(["idle"]);
    expect(player.elapsed).toBeGreaterThan(0);

    const finished = vi.fn();
    player.play("wave", { onFinished: finished });
    vi.advanceTimersByTime(1000);
    expect(finished).toHaveBeenCalledTimes(1); // once, though the last frame keeps being drawn
    expect(player.currentFrame).toBe(1);
    player.play("wave");
    expect(changes).toEqual(["idle", "wave", "wave"]);
    expect(player.elapsed).toBe(0);
  });

  it("a finished callback that plays on does not start a second tick", () => {
    const m = manifest({ idle: { loop: true }, wave: {} });
    const { ctx, player } = player_of(m);
    player.play("wave", { onFinished: () => player.play("idle") });
    vi.advanceTimersByTime(240);
    expect(player.currentAnimation).toBe("idle");
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(400);
    expect(vi.getTimerCount()).toBe(1);
    expect(ctx.last?.sy).toBe(0); // idle's row, still painted by the one tick
  });

  describe("paints only a changed picture", () => {
    // idle: 4 frames of 100 ms, so 40 ms ticks meet each frame two or three times.
    const setup = () => {
      let box = { ...BOX };
      const ctx = new RecordingContext();
      const m = manifest({ idle: { loop: true, frames: 4, frameDurationsMs: [100, 100, 100, 100] } });
      const player = new SpritePlayer(ctx, SHEET, m, () => box, { timers: system_timers, clock: () => Date.now() });
      player.play("idle");
      return { ctx, player, move: (dx: number) => void (box = { ...box, dx }) };
    };

    it("a tick with no change paints nothing; a new frame paints once", () => {
      const { ctx } = setup();
      expect(ctx.draws).toHaveLength(1);
      vi.advanceTimersByTime(80); // two ticks, still frame 0
      expect(ctx.draws).toHaveLength(1);
      expect(vi.getTimerCount()).toBe(1); // the clock keeps ticking
      vi.advanceTimersByTime(40); // 120 ms: frame 1
      expect(ctx.draws).toHaveLength(2);
      expect(ctx.last?.sx).toBe(512);
      vi.advanceTimersByTime(1000); // 10 frames' time in 25 ticks
      expect(ctx.draws).toHaveLength(12);
    });

    it.each([
      ["the sprite box moved", (t: ReturnType<typeof setup>) => t.move(99)],
      ["the canvas was resized", (t: ReturnType<typeof setup>) => void (t.ctx.canvas.width = 680)],
      ["another sheet came", (t: ReturnType<typeof setup>) => t.player.replace_sheet({} as CanvasImageSource)],
      ["the canvas was cleared under the player", (t: ReturnType<typeof setup>) => t.player.invalidate()],
    ])("paints the same frame again when %s", (_what, change) => {
      const t = setup();
      change(t);
      vi.advanceTimersByTime(40);
      expect(t.ctx.draws).toHaveLength(2);
      expect(t.ctx.last?.sx).toBe(0);
      vi.advanceTimersByTime(40);
      expect(t.ctx.draws).toHaveLength(2);
    });
  });

  it("stop blanks the canvas; resume goes on from the elapsed time it had", () => {
    const m = manifest({ idle: { loop: true, frames: 4, frameDurationsMs: [100, 100, 100, 100] } });
    const { ctx, player } = player_of(m);
    player.play("idle");
    vi.advanceTimersByTime(120);
    const at = player.elapsed;
    player.stop();
    const draws = ctx.draws.length;
    vi.advanceTimersByTime(2000);
    expect(ctx.draws.length).toBe(draws);
    expect(ctx.clears).toBeGreaterThan(0);
    player.resume();
    vi.advanceTimersByTime(40);
    expect(player.elapsed).toBe(at + 40);
    expect(ctx.draws.length).toBe(draws + 1);
  });

  it("ignores an unknown animation", () => {
    const { player, changes } = player_of();
    player.play("nope");
    expect(player.currentAnimation).toBe("");
    expect(changes).toEqual([]);
  });
});

describe("animation chains", () => {
  function chain_setup() {
    const m = manifest({
      idle: { loop: true },
      waving: { frames: 2, frameDurationsMs: [100, 100] },
      jumping: { frames: 2, frameDurationsMs: [100, 100] },
      spin: { loop: true },
    });
    const { player, changes } = player_of(m);
    const flags = { chainActive: false, rapid: false };
    const log = vi.fn();
    const chains = new ChainController({ timers: system_timers, flags, player: () => player, manifest: () => m, log_error: log });
    return { player, changes, flags, log, chains };
  }

  it("plays the animation the given times with gaps, then idle", () => {
    const { changes, flags, chains } = chain_setup();
    chains.play_chain("waving", 3);
    expect(flags.chainActive).toBe(true);
    vi.advanceTimersByTime(2000);
    expect(changes).toEqual(["waving", "waving", "waving", "idle"]);
    expect(flags.chainActive).toBe(false);
  });

  it.each([
    [3, ["waving", "jumping", "jumping", "idle"]],
    [1, ["waving", "idle"]],
  ])("a new chain of %i while one runs lets the play on screen finish", (repeats, expected) => {
    const { changes, chains } = chain_setup();
    chains.play_chain("waving", 3);
    vi.advanceTimersByTime(80);
    chains.play_chain("jumping", repeats);
    vi.advanceTimersByTime(3000);
    expect(changes).toEqual(expected);
  });

  it("a restart stops the running chain and its late steps do nothing", () => {
    const { changes, chains, flags } = chain_setup();
    flags.rapid = true;
    chains.play_chain("waving", 3);
    chains.play_chain("jumping", 1, true);
    expect(flags.rapid).toBe(false);
    vi.advanceTimersByTime(3000);
    expect(changes).toEqual(["waving", "jumping", "idle"]);
  });

  it("a chain on a looping animation ends through the watchdog, with a logged line", () => {
    const { changes, chains, flags, log } = chain_setup();
    chains.play_chain("spin", 2);
    vi.advanceTimersByTime(4999);
    expect(flags.chainActive).toBe(true);
    vi.advanceTimersByTime(1);
    expect(flags.chainActive).toBe(false);
    expect(changes.at(-1)).toBe("idle");
    expect(log.mock.calls[0]![0]).toMatch(/^chain watchdog force-finish .*spin.*2/);
  });

  it("a sequence plays each known name once, then idle; unknown names are skipped", () => {
    const { changes, chains, flags } = chain_setup();
    chains.play_sequence(["nope", "waving", "jumping"]);
    vi.advanceTimersByTime(2000);
    expect(changes).toEqual(["waving", "jumping", "idle"]);
    expect(flags.chainActive).toBe(false);
    chains.play_sequence(["nope"]);
    expect(flags.chainActive).toBe(false);
  });

  it("cap_remaining ends a long burst three plays later", () => {
    const { changes, chains } = chain_setup();
    chains.play_chain("waving", 9999);
    vi.advanceTimersByTime(100);
    chains.cap_remaining(3);
    vi.advanceTimersByTime(5000);
    expect(changes).toEqual(["waving", "waving", "waving", "idle"]);
  });
});
