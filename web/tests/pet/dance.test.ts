import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { system_timers } from "../../src/lib/timers";
import { invoke, use_transport } from "../../src/shell";
import { FakeShell } from "../../src/shell/fake";
import { cut_out, find_dancer_box, mask_alpha, place_dancer } from "../../src/pages/pet/dance/dance_frames";
import {
  DancePlayer,
  dance_url,
  next_dance_clip,
  repeats_for,
  type DanceEntry,
  type DanceSurface,
  type DanceVideo,
} from "../../src/pages/pet/dance/dance_player";
import type { SettingsJson } from "../../src/pages/pet/pet_host";
import { seeded } from "./fixtures";

const entry = (file: string, durationMs: number | null = null, lines: DanceEntry["lines"] = []): DanceEntry => ({
  file,
  durationMs,
  source: "builtin",
  lines,
});

describe("frames", () => {
  it.each([
    [0, 0],
    [63, 0],
    [64, 0],
    [160, 128],
    [255, 255],
  ])("mask %i gives alpha %i", (m, a) => expect(mask_alpha(m)).toBe(a));

  // A 4 × 3 mask with a covered block at rows 1–2, columns 1–2.
  const w = 4;
  const h = 3;
  const mask = new Uint8ClampedArray(w * h * 4);
  for (const [x, y] of [[1, 1], [2, 2]]) mask[(y! * w + x!) * 4] = 200;
  mask[(0 * w + 3) * 4] = 63;

  it("cuts the dancer out and finds its box", () => {
    const colour = new Uint8ClampedArray(w * h * 4).fill(9);
    const out = new Uint8ClampedArray(w * h * 4);
    expect(cut_out(colour, mask, out)).toBe(2);
    expect(out[(1 * w + 1) * 4 + 3]).toBe(182);
    expect(out[(0 * w + 3) * 4 + 3]).toBe(0);
    expect(out[(1 * w + 1) * 4]).toBe(9);
    expect(find_dancer_box(mask, w, h)).toEqual({ top: 1, bottom: 2, left: 1, right: 2 });
    expect(find_dancer_box(new Uint8ClampedArray(w * h * 4), w, h)).toBeNull();
  });

  it("stands the dancer on the running animation's feet at its height", () => {
    const sprite = { dx: 77.84, dy: 140, size: 184.32 };
    const k = 184.32 / 512;
    const region = { top: 100, bottom: 499 };
    const box = { top: 50, bottom: 449, left: 100, right: 299 };
    const p = place_dancer({ box, w: 400, H: 500, sprite, region, L: 338, M: 398, clip_scale: 1 });
    const s = (400 * k) / 400;
    expect(p.scale).toBeCloseTo(s, 9);
    // Feet on the running bottom row, centred on the sprite.
    expect(p.y + 450 * p.scale).toBeCloseTo(140 + 500 * k, 9);
    expect(p.x + 200 * p.scale).toBeCloseTo(77.84 + 92.16, 9);
    const small = place_dancer({ box, w: 400, H: 500, sprite, region, L: 338, M: 398, clip_scale: 0.9 });
    expect(small.scale).toBeCloseTo(s * 0.9, 9);
  });

  it("never draws larger than the layer and keeps it inside", () => {
    const p = place_dancer({
      box: { top: 0, bottom: 9, left: 0, right: 9 },
      w: 100,
      H: 100,
      sprite: { dx: 0, dy: 140, size: 184.32 },
      region: null,
      L: 300,
      M: 200,
      clip_scale: 1,
    });
    expect(p.scale).toBe(2);
    expect(p.x).toBeGreaterThanOrEqual(0);
    expect(p.y).toBe(0);
  });
});

describe("clip choice", () => {
  it.each([
    [null, 2],
    [8_000, 2],
    [10_000, 2],
    [10_001, 1],
  ])("a clip of %s ms plays %i times", (ms, n) => expect(repeats_for(ms)).toBe(n));

  it("streams the clip from the local API, its name encoded", () => {
    expect(dance_url("http://127.0.0.1:17631", "my dance#1.webm")).toBe("http://127.0.0.1:17631/api/dance/capybara/my%20dance%231.webm");
  });

  it("shows every other clip once before any repeats, never the same twice in a row", () => {
    const entries = ["a", "b", "c", "d"].map((f) => entry(`${f}.webm`));
    const random = seeded(5);
    let current = "a.webm";
    let queue = ["b.webm", "c.webm", "d.webm"];
    const seen: string[] = [];
    for (let i = 0; i < 12; i++) {
      const next = next_dance_clip(entries, current, queue, random);
      expect(next.entry!.file).not.toBe(current);
      seen.push(next.entry!.file);
      current = next.entry!.file;
      queue = next.queue;
    }
    expect(new Set(seen.slice(0, 3))).toEqual(new Set(["b.webm", "c.webm", "d.webm"]));
    expect(next_dance_clip([entry("x.webm")], "x.webm", [], random).entry!.file).toBe("x.webm");
    expect(next_dance_clip([], "", [], random).entry).toBeNull();
  });
});

class FakeVideo implements DanceVideo {
  currentTime = 0;
  readyState = 4;
  videoWidth = 24;
  videoHeight = 4;
  paused = false;
  ended = false;
  muted = false;
  plays = 0;
  refuse = false;
  async play(): Promise<void> {
    this.plays++;
    if (this.refuse) throw new Error("NotAllowedError");
    this.paused = false;
  }
  pause(): void {
    this.paused = true;
  }
}

/** A surface whose video halves are given: the mask covers one pixel when `covered`. */
class FakeSurface implements DanceSurface {
  covered = true;
  presented: number[][] = [];
  cleared = 0;
  private w = 0;
  private h = 0;
  private buf = new Uint8ClampedArray(0);
  prepare(w: number, H: number): void {
    if (w !== this.w || H !== this.h) this.buf = new Uint8ClampedArray(w * H * 4);
    this.w = w;
    this.h = H;
  }
  read(_: DanceVideo, __: number, part: "colour" | "mask"): Uint8ClampedArray {
    const px = new Uint8ClampedArray(this.w * this.h * 4);
    if (part === "mask" && this.covered) for (let y = 1; y < this.h; y++) px[(y * this.w + 3) * 4] = 255;
    return px;
  }
  frame_buffer(): Uint8ClampedArray {
    return this.buf;
  }
  write_frame(): void {}
  layer_size() {
    return { L: 338, M: 398 };
  }
  present(x: number, y: number, w: number, h: number): void {
    this.presented.push([x, y, w, h]);
  }
  clear_layer(): void {
    this.cleared++;
  }
}

describe("dance player", () => {
  let shell: FakeShell;
  let settings: SettingsJson;
  let dances: DanceEntry[];
  let flags: { boss: boolean; drag: boolean; escape_idle: boolean; visible: boolean };
  let log: string[];
  let frames: (() => void)[];
  let player: DancePlayer;
  let surface: FakeSurface;
  let running: { top: number; bottom: number } | null;

  beforeEach(() => {
    vi.useFakeTimers();
    shell = new FakeShell("pet");
    use_transport(shell);
    settings = { activePetId: "capybara", linesEnabled: true, timedLinesEnabled: true, language: "en", danceSound: true };
    dances = [entry("dance-01.webm", 8_000, [{ zh: "一", en: "one" }, { zh: "二", en: "two" }, { zh: "三", en: "" }]), entry("dance-02.webm")];
    shell.handle("list_dances", () => dances);
    shell.handle("set_dance_active", () => null);
    shell.handle("frontend_dbg", () => null);
    shell.handle("set_settings", (a) => void (settings = { ...(a.settings as SettingsJson) }));
    flags = { boss: false, drag: false, escape_idle: true, visible: true };
    log = [];
    frames = [];
    running = { top: 100, bottom: 499 };
    surface = new FakeSurface();
    player = new DancePlayer({
      clock: Date.now,
      random: () => 0,
      timers: system_timers,
      storage: null,
      invoke: (cmd, args) => invoke(cmd, args),
      api_base: async () => "http://127.0.0.1:17631",
      settings: () => settings,
      boss_hidden: () => flags.boss,
      dragging: () => flags.drag,
      escape_idle: () => flags.escape_idle,
      page_visible: () => flags.visible,
      closed: () => false,
      stop_chain: () => void log.push("stop-chain"),
      set_chain_active: (on) => void log.push(`chain-active:${on}`),
      hide_bubble: () => void log.push("hide-bubble"),
      say_line: (l) => void log.push(`say:${l.text}`),
      reset_timed_clock: () => void log.push("reset-clock"),
      publish_dance_file: (f) => void log.push(`live:${f}`),
      behaviour_to_idle: () => void log.push("behaviour-idle"),
      play_idle: () => void log.push("play:idle"),
      stop_sprite: () => void log.push("stop-sprite"),
      sprite_box: () => ({ dx: 77.84, dy: 140, size: 184.32 }),
      running_region: () => running,
      current_region: () => ({ top: 0, bottom: 511 }),
      request_frame: (fn) => frames.push(fn),
      cancel_frame: () => {},
      warn: (m) => void log.push(`warn:${m}`),
    });
    player.attach_surface(surface);
  });
  afterEach(() => vi.useRealTimers());

  const started = async () => {
    await player.start_dance();
    const video = new FakeVideo();
    await player.on_loaded_data(player.view.get().key, video);
    return video;
  };

  it("starts: list, flag, live file, the clip's URL; plays with sound once playing", async () => {
    const video = await started();
    expect(shell.args_of("list_dances")).toEqual([{ pet: "capybara" }]);
    expect(shell.args_of("set_dance_active")).toEqual([{ active: true }]);
    expect(player.dancing()).toBe(true);
    expect(player.view.get().source).toBe("http://127.0.0.1:17631/api/dance/capybara/dance-01.webm");
    expect(log.slice(0, 4)).toEqual(["stop-chain", "hide-bubble", "chain-active:true", "live:dance-01.webm"]);
    expect(video.plays).toBe(1);
    expect(video.muted).toBe(false);
    expect(String(shell.args_of("frontend_dbg")[0]!.msg)).toMatch(/^dance play ok, sound=true, file=dance-01\.webm ct=0\.00 rs=4$/);
  });

  it("switches the active pet to the capybara, even with no clips", async () => {
    settings.activePetId = "zestimor";
    dances = [];
    await player.start_dance();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.args_of("set_settings")).toEqual([{ settings: expect.objectContaining({ activePetId: "capybara" }) }]);
    expect(player.dancing()).toBe(false);
  });

  it("the pet change the dance asked for does not stop it", async () => {
    settings.activePetId = "zestimor";
    await player.start_dance();
    expect(player.claim_pet_change()).toBe(true);
    expect(player.claim_pet_change()).toBe(false);
    expect(player.dancing()).toBe(true);
  });

  it("an 8 s clip plays twice, then the dance ends in idle", async () => {
    const video = await started();
    const key = player.view.get().key;
    await player.on_clip_ended(key);
    expect(video.plays).toBe(2);
    expect(video.currentTime).toBe(0);
    await player.on_clip_ended(key);
    expect(player.dancing()).toBe(false);
    expect(shell.args_of("set_dance_active").at(-1)).toEqual({ active: false });
    expect(log.slice(-5)).toEqual(["reset-clock", "live:", "chain-active:false", "behaviour-idle", "play:idle"]);
    expect(player.view.get().source).toBeNull();
  });

  it("metadata of 12 s makes one play and re-arms the safety stop", async () => {
    await started();
    player.on_metadata(player.view.get().key, 12);
    await vi.advanceTimersByTimeAsync(12_999);
    expect(player.dancing()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(player.dancing()).toBe(false);
  });

  it("the safety stop without a duration waits 300 s", async () => {
    dances = [entry("dance-02.webm")];
    await player.start_dance();
    await vi.advanceTimersByTimeAsync(299_999);
    expect(player.dancing()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(player.dancing()).toBe(false);
  });

  it("says the clip's lines at 2, 8 and 14 s in a shuffled order, and none with timed lines off", async () => {
    await started();
    await vi.advanceTimersByTimeAsync(2_000);
    await vi.advanceTimersByTimeAsync(6_000);
    await vi.advanceTimersByTimeAsync(6_000);
    expect(log.filter((l) => l.startsWith("say:")).sort()).toEqual(["say:one", "say:三", "say:two"].sort());
    player.stop_dance();
    settings.timedLinesEnabled = false;
    log = [];
    await started();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(log.filter((l) => l.startsWith("say:"))).toEqual([]);
  });

  it("a click while dancing moves on to another clip under a new key", async () => {
    await started();
    const first = player.view.get();
    await player.start_dance();
    const second = player.view.get();
    expect(second.key).not.toBe(first.key);
    expect(second.source).toBe("http://127.0.0.1:17631/api/dance/capybara/dance-02.webm");
    // The old element's events are not heard any more.
    await player.on_clip_ended(first.key);
    expect(player.dancing()).toBe(true);
  });

  it.each([
    ["boss-hidden", () => void (flags.boss = true)],
    ["dragged", () => void (flags.drag = true)],
    ["away on an escape", () => void (flags.escape_idle = false)],
    ["on a hidden page", () => void (flags.visible = false)],
  ])("refuses to start while %s", async (_, set) => {
    set();
    await player.start_dance();
    expect(shell.args_of("list_dances")).toEqual([]);
    expect(player.dancing()).toBe(false);
  });

  it("a failing list changes nothing", async () => {
    shell.handle("list_dances", () => {
      throw "boom";
    });
    await player.start_dance();
    expect(player.dancing()).toBe(false);
    expect(log).toEqual(["warn:dance failed"]);
  });

  it("draws once the video is open, shows the layer and stops the sprite", async () => {
    const video = await started();
    player.on_playing(player.view.get().key, video);
    video.currentTime = 0.04;
    frames.shift()!();
    expect(surface.presented).toHaveLength(1);
    expect(player.view.get().layerShown).toBe(true);
    expect(log).toContain("stop-sprite");
    // Same video time: nothing drawn again.
    frames.shift()!();
    expect(surface.presented).toHaveLength(1);
    const edges = player.dance_edges()!;
    expect(edges.bottomCss).toBeCloseTo(1 + 140 + 500 * (184.32 / 512), 6);
  });

  it("where the video tells of its frames, draws once per video frame and never per display frame", async () => {
    const video = new FakeVideo() as FakeVideo & { requestVideoFrameCallback(fn: () => void): number; cancelVideoFrameCallback(id: number): void };
    const pending = new Map<number, () => void>();
    let next = 0;
    video.requestVideoFrameCallback = (fn) => (pending.set(++next, fn), next);
    video.cancelVideoFrameCallback = (id) => void pending.delete(id);
    await player.start_dance();
    await player.on_loaded_data(player.view.get().key, video);
    player.on_playing(player.view.get().key, video);
    expect(frames).toHaveLength(0);
    expect(pending.size).toBe(1);
    for (let i = 1; i <= 3; i++) {
      video.currentTime = 0.04 * i;
      const [id, fn] = [...pending][0]!;
      pending.delete(id);
      fn();
    }
    expect(surface.presented).toHaveLength(3);
    expect(pending.size).toBe(1);
    player.stop_dance();
    expect(pending.size).toBe(0);
  });

  it("where the view offers video frame calls but never makes them, the display frames take over", async () => {
    type Told = FakeVideo & { requestVideoFrameCallback(fn: () => void): number; cancelVideoFrameCallback(id: number): void };
    const silent = () => {
      const video = new FakeVideo() as Told;
      const pending = new Map<number, () => void>();
      let next = 0;
      video.requestVideoFrameCallback = (fn) => (pending.set(++next, fn), next);
      video.cancelVideoFrameCallback = (id) => void pending.delete(id);
      return { video, pending };
    };
    const { video, pending } = silent();
    await player.start_dance();
    await player.on_loaded_data(player.view.get().key, video);
    player.on_playing(player.view.get().key, video);
    expect(pending.size).toBe(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(pending.size).toBe(0);
    expect(frames).toHaveLength(1);
    for (let i = 1; i <= 3; i++) {
      video.currentTime = 0.04 * i;
      frames.shift()!();
    }
    expect(surface.presented).toHaveLength(3);
    // The next clip goes straight to the display frames.
    const second = silent();
    await player.start_dance();
    await player.on_loaded_data(player.view.get().key, second.video);
    player.on_playing(player.view.get().key, second.video);
    expect(second.pending.size).toBe(0);
  });

  it("an empty mask keeps the sprite; a missing running region waits up to 60 frames", async () => {
    const video = await started();
    player.on_playing(player.view.get().key, video);
    surface.covered = false;
    video.currentTime = 0.04;
    frames.shift()!();
    expect(surface.presented).toHaveLength(0);
    surface.covered = true;
    running = null;
    for (let i = 1; i <= 60; i++) {
      video.currentTime = 0.04 * (i + 1);
      frames.shift()!();
    }
    expect(surface.presented).toHaveLength(0);
    video.currentTime = 10;
    frames.shift()!();
    expect(surface.presented).toHaveLength(1);
  });

  it("ending while another pet shows hands over: the last frame stays until the capybara loads", async () => {
    const video = await started();
    player.on_playing(player.view.get().key, video);
    video.currentTime = 0.04;
    frames.shift()!();
    settings.activePetId = "zestimor";
    player.on_metadata(player.view.get().key, 20);
    await player.on_clip_ended(player.view.get().key);
    expect(player.dancing()).toBe(false);
    expect(player.switching()).toBe(true);
    expect(player.view.get()).toMatchObject({ layerShown: true });
    expect(player.view.get().source).not.toBeNull();
    expect(shell.args_of("set_settings").at(-1)).toEqual({ settings: expect.objectContaining({ activePetId: "capybara" }) });
    expect(log).not.toContain("play:idle");
    player.on_pet_loaded("capybara");
    frames.splice(0).forEach((f) => f());
    frames.splice(0).forEach((f) => f());
    expect(player.view.get()).toMatchObject({ layerShown: false, source: null });
    expect(player.switching()).toBe(false);
  });

  it("a refused replay stops the dance; closing the page clears the flag", async () => {
    const video = await started();
    video.refuse = true;
    await player.on_clip_ended(player.view.get().key);
    expect(player.dancing()).toBe(false);
    player.dispose();
    expect(shell.args_of("set_dance_active").at(-1)).toEqual({ active: false });
  });

  it("the dance sound follows the settings at once", async () => {
    const video = await started();
    player.on_settings_changed({ danceSound: false });
    expect(video.muted).toBe(true);
  });
});

