import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { system_timers } from "../../src/lib/timers";
import { BubbleController, bubble_shift, place_bubble, type BubbleGeometry } from "../../src/pages/pet/speech/bubble";
import { bubble_class } from "../../src/pages/pet/speech/SpeechBubble";
import type { SettingsJson } from "../../src/pages/pet/pet_host";

// The layout of scale 1: a 340-wide window, the sprite 184.32 square at (77.84, 140).
function geometry(over: Partial<Record<keyof BubbleGeometry, unknown>> = {}): BubbleGeometry {
  const g = {
    sprite_box: { dx: 77.84, dy: 140, size: 184.32 },
    region_top: 100,
    lowest_bottom: 500,
    dance_edges: null,
    window_top_css: 500,
    work_top_css: 0,
    window_width: 340,
    work_span_css: null,
    ...over,
  };
  return {
    sprite_box: () => g.sprite_box as never,
    region_top: () => g.region_top as never,
    lowest_bottom: () => g.lowest_bottom as never,
    dance_edges: () => g.dance_edges as never,
    window_top_css: () => g.window_top_css as never,
    work_top_css: () => g.work_top_css as never,
    window_width: () => g.window_width as never,
    work_span_css: () => g.work_span_css as never,
  };
}

describe("placement", () => {
  const k = 184.32 / 512;
  it("hangs above the head, 28 px over the content top", () => {
    expect(place_bubble(geometry())).toEqual({ anchorTop: 140 + 100 * k - 28, below: false });
  });

  it("goes below when the head is within 134 px of the work area's top", () => {
    // The content top lies 100 px below the work area's top.
    const g = geometry({ window_top_css: 100 - (140 + 100 * k) });
    expect(place_bubble(g)).toEqual({ anchorTop: 140 + 501 * k + 8, below: true });
    expect(place_bubble(geometry({ window_top_css: -140, lowest_bottom: null })).anchorTop).toBeCloseTo(140 + 184.32 + 8);
  });

  it("follows the dancer while a dance shows", () => {
    const g = geometry({ dance_edges: { topCss: 120, bottomCss: 330 } });
    expect(place_bubble(g)).toEqual({ anchorTop: 92, below: false });
    expect(place_bubble(geometry({ dance_edges: { topCss: 120, bottomCss: 330 }, window_top_css: -50 }))).toEqual({ anchorTop: 338, below: true });
  });

  it.each([
    [100, 340, null, 0],
    [400, 340, null, 0],
    [200, 340, { left: 100, right: 2000 }, 38],
    [200, 340, { left: -2000, right: 250 }, -28],
    [300, 340, { left: 100, right: 2000 }, 50],
  ])("a %i px bubble in a %i px window over %o shifts by %f", (width, win, work, shift) => {
    expect(bubble_shift(width, win, work)).toBeCloseTo(shift, 6);
  });
});

describe("bubble timing", () => {
  let settings: SettingsJson;
  let frames: (() => void)[];
  let shown: string[];
  let bubble: BubbleController;
  let g: BubbleGeometry;

  beforeEach(() => {
    vi.useFakeTimers();
    settings = { bubbleStyle: "comic", bubbleFontSizePx: 16, bubbleMaxWidthPx: 480 };
    frames = [];
    shown = [];
    g = geometry();
    bubble = new BubbleController({
      timers: system_timers,
      settings: () => settings,
      geometry: g,
      next_frame: (fn) => void frames.push(fn),
      on_shown: (text) => void shown.push(text),
    });
  });
  afterEach(() => vi.useRealTimers());

  const run_frames = () => {
    for (let i = 0; i < 4; i++) frames.splice(0).forEach((f) => f());
  };

  it("fades in over two frames, leaves after its time and is gone 160 ms later", () => {
    bubble.show_bubble("hi", { ttlMs: 1_000 });
    expect(bubble.state.get()).toMatchObject({ text: "hi", entering: true, skin: "comic", fontSizePx: 16, maxWidthPx: 316 });
    frames.splice(0).forEach((f) => f());
    expect(bubble.state.get()!.entering).toBe(true);
    frames.splice(0).forEach((f) => f());
    expect(bubble.state.get()!.entering).toBe(false);
    vi.advanceTimersByTime(999);
    expect(bubble.state.get()!.leaving).toBe(false);
    vi.advanceTimersByTime(1);
    expect(bubble.state.get()!.leaving).toBe(true);
    vi.advanceTimersByTime(160);
    expect(bubble.state.get()).toBeNull();
    expect(shown).toEqual(["hi"]);
  });

  it("lives at least 500 ms and 4 s by default", () => {
    bubble.show_bubble("short", { ttlMs: 10 });
    vi.advanceTimersByTime(499);
    expect(bubble.state.get()!.leaving).toBe(false);
    vi.advanceTimersByTime(1);
    expect(bubble.state.get()!.leaving).toBe(true);
    bubble.show_bubble("default");
    vi.advanceTimersByTime(3_999);
    expect(bubble.state.get()!.leaving).toBe(false);
  });

  it("a new bubble replaces the old at once, keeps its shift and does not fade in", () => {
    bubble.show_bubble("one", { ttlMs: 1_000 });
    run_frames();
    bubble.relayout(200);
    const shift = bubble.state.get()!.shiftX;
    vi.advanceTimersByTime(900);
    bubble.show_bubble("two", { gold: true });
    expect(bubble.state.get()).toMatchObject({ text: "two", entering: false, gold: true, shiftX: shift });
    vi.advanceTimersByTime(1_000);
    expect(bubble.state.get()).toMatchObject({ text: "two", leaving: false });
    expect(bubble_class(bubble.state.get()!)).toBe("pet-bubble skin-comic gold no-slide");
  });

  it("restyles on screen and rises, never sinks, with the head", () => {
    bubble.show_bubble("x");
    settings = { bubbleStyle: "neon", bubbleFontSizePx: 12, bubbleMaxWidthPx: 200 };
    bubble.restyle();
    expect(bubble.state.get()).toMatchObject({ skin: "soft", fontSizePx: 12, maxWidthPx: 200 });
    const before = bubble.state.get()!.anchorTop;
    (g as { region_top: () => number }).region_top = () => 50;
    bubble.on_region_change();
    expect(bubble.state.get()!.anchorTop).toBeLessThan(before);
    const risen = bubble.state.get()!.anchorTop;
    (g as { region_top: () => number }).region_top = () => 200;
    bubble.on_region_change();
    expect(bubble.state.get()!.anchorTop).toBe(risen);
    bubble.hide_bubble();
    expect(bubble.state.get()).toBeNull();
  });
});
