import { describe, expect, it, vi } from "vitest";
import {
  clamp_to_work_area,
  compute_layout,
  first_start_position,
  GeometryPusher,
  pet_window_size,
} from "../../src/pages/pet/motion/layout";

describe("pet window layout", () => {
  it.each([
    [1, 292, { sprite: 184.32, width: 340, height: 400.32, box: { dx: 77.84, dy: 140, size: 184.32 } }],
    [1, 480, { sprite: 184.32, width: 504, height: 400.32, box: { dx: 159.84, dy: 140, size: 184.32 } }],
    [3, 292, { sprite: 552.96, width: 552.96, height: 768.96, box: { dx: 0, dy: 140, size: 552.96 } }],
    [0.1, 292, { sprite: 76.8, width: 340, height: 292.8, box: { dx: 131.6, dy: 140, size: 76.8 } }],
  ])("scale %d, bubble %d", (scale, bubble, expected) => {
    const layout = compute_layout(scale, bubble);
    expect(layout.sprite).toBeCloseTo(expected.sprite, 6);
    expect(layout.width).toBeCloseTo(expected.width, 6);
    expect(layout.height).toBeCloseTo(expected.height, 6);
    expect(layout.box.dx).toBeCloseTo(expected.box.dx, 6);
    expect(layout.box.dy).toBe(140);
  });

  it("a first start on 1920 × 1040 centres the window with the sprite 40 px above the bottom", () => {
    const layout = compute_layout(1, 292);
    const size = pet_window_size(layout, 1);
    expect(size).toEqual({ width: 340, height: 400 });
    expect(first_start_position({ x: 0, y: 0, width: 1920, height: 1040 }, layout, size, 1)).toEqual({ x: 790, y: 676 });
    expect(pet_window_size(layout, 1.5)).toEqual({ width: 510, height: 600 });
  });
});

describe("clamp to the work area", () => {
  const work = { x: 0, y: 0, width: 1920, height: 1040 };
  const size = { width: 340, height: 400 };
  const band = { x: 114, y: 158, width: 72, height: 144 };

  it.each([
    ["inside stays", 500, 300, band, { x: 500, y: 300 }],
    ["far left: the band's left edge on the area's", -5000, 300, band, { x: -114, y: 300 }],
    ["far right: the band's right edge on the area's", 9000, 300, band, { x: 1920 - 186, y: 300 }],
    ["far below", 500, 9000, band, { x: 500, y: 1040 - 302 }],
    ["far above", 500, -9000, band, { x: 500, y: -158 }],
    ["without a band the whole window", -50, 9000, null, { x: 0, y: 640 }],
  ] as const)("%s", (_, x, y, b, expected) => {
    expect(clamp_to_work_area(x, y, work, size, b)).toEqual(expected);
  });

  it("a band larger than the area lets the upper bound win; no area leaves the point", () => {
    const tiny = { x: 0, y: 0, width: 50, height: 50 };
    expect(clamp_to_work_area(0, 0, tiny, size, band)).toEqual({ x: 50 - 186, y: 50 - 302 });
    expect(clamp_to_work_area(-7, 9, null, size, band)).toEqual({ x: -7, y: 9 });
  });
});

describe("pushing the window geometry", () => {
  it("keeps one call in flight and follows up once with the newest position", async () => {
    const calls: Record<string, unknown>[] = [];
    const replies: (() => void)[] = [];
    let position = { x: 10.4, y: 20.6 };
    const pusher = new GeometryPusher({
      invoke: (_cmd, args) => {
        calls.push(args);
        return new Promise((resolve) => replies.push(() => resolve(null)));
      },
      warn: vi.fn(),
      position: () => position,
      size: () => ({ width: 340, height: 400 }),
    });
    const first = pusher.push();
    position = { x: 11, y: 21 };
    void pusher.push();
    position = { x: 12, y: 22 };
    void pusher.push();
    expect(calls).toEqual([{ label: "pet", x: 10, y: 21, width: 340, height: 400 }]);
    replies.shift()!();
    await Promise.resolve();
    await Promise.resolve();
    expect(calls).toHaveLength(2);
    expect(calls[1]).toMatchObject({ x: 12, y: 22 });
    replies.shift()!();
    await first;
    expect(calls).toHaveLength(2);
  });

  it("a rejection warns and drops the request made meanwhile", async () => {
    const warn = vi.fn();
    let reject: (e: unknown) => void = () => {};
    const invoke = vi.fn(() => new Promise((_, r) => (reject = r)));
    const pusher = new GeometryPusher({ invoke, warn, position: () => ({ x: 0, y: 0 }), size: () => ({ width: 1, height: 1 }) });
    const first = pusher.push();
    void pusher.push();
    reject("window not found: pet");
    await first;
    expect(warn).toHaveBeenCalledWith("set_window_geometry failed", "window not found: pet");
    expect(invoke).toHaveBeenCalledTimes(1);
    invoke.mockResolvedValueOnce(null as never);
    await pusher.push();
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
