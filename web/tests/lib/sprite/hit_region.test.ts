import { describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../../src/shell/fake";
import { invoke, use_transport } from "../../../src/shell";
import {
  base64_to_bytes,
  hit_band,
  HitRegionReporter,
  MASK_BYTES,
  page_hit_test,
  region_from_frames,
  type AnimationHitRegion,
  type FrameReader,
} from "../../../src/lib/sprite/hit_region";
import { manifest } from "../../pet/fixtures";

/** A frame of w × h RGBA pixels with the given alpha inside the rectangles. */
function frame(w: number, h: number, rects: [number, number, number, number, number][]): Uint8ClampedArray {
  const px = new Uint8ClampedArray(w * h * 4);
  for (const [x0, y0, x1, y1, alpha] of rects) {
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) px[(y * w + x) * 4 + 3] = alpha;
  }
  return px;
}

const reader =
  (frames: Uint8ClampedArray[]): FrameReader =>
  (column) =>
    frames[column] ?? null;

describe("hit region of an animation", () => {
  it("is the union of every frame's visible pixels; alpha 8 is transparent, 9 visible", () => {
    const a = frame(16, 12, [[2, 3, 5, 6, 255], [0, 0, 16, 1, 8]]);
    const b = frame(16, 12, [[10, 8, 11, 9, 9]]);
    const region = region_from_frames(16, 12, 2, 8, 0, reader([a, b]))!;
    expect([region.left, region.top, region.right, region.bottom]).toEqual([2, 3, 10, 8]);
  });

  it("gives none when every pixel is transparent or a frame cannot be read", () => {
    expect(region_from_frames(8, 8, 1, 8, 0, reader([frame(8, 8, [[0, 0, 8, 8, 8]])]))).toBeNull();
    expect(region_from_frames(8, 8, 2, 8, 0, reader([frame(8, 8, [[0, 0, 8, 8, 255]])]))).toBeNull();
  });

  it("a fully solid region gives the canonical base64 of 3072 one bytes", () => {
    const region = region_from_frames(512, 512, 1, 8, 0, reader([frame(512, 512, [[100, 50, 300, 450, 255]])]))!;
    expect([region.left, region.top, region.right, region.bottom]).toEqual([100, 50, 299, 449]);
    expect(region.maskBase64).toHaveLength(4096);
    expect(region.maskBase64).toBe("AQEB".repeat(1024));
  });

  it("a 32 × 24 region spreads each pixel column and row over two cells", () => {
    // Left half of the region solid, one hole at pixel (5, 7) of the region.
    const px = frame(40, 30, [[4, 3, 20, 27, 255], [35, 26, 36, 27, 255]]);
    px[((3 + 7) * 40 + (4 + 5)) * 4 + 3] = 0;
    const region = region_from_frames(40, 30, 1, 8, 0, reader([px]))!;
    expect([region.left, region.top, region.right, region.bottom]).toEqual([4, 3, 35, 26]);
    const mask = base64_to_bytes(region.maskBase64);
    expect(mask).toHaveLength(MASK_BYTES);
    const cell = (r: number, c: number) => mask[r * 64 + c];
    expect([cell(0, 0), cell(0, 31), cell(0, 32), cell(0, 63)]).toEqual([1, 1, 0, 0]);
    expect([cell(14, 10), cell(14, 11), cell(15, 10), cell(15, 11)]).toEqual([0, 0, 0, 0]);
    expect([cell(14, 9), cell(13, 10), cell(16, 10)]).toEqual([1, 1, 1]);
    expect(cell(47, 63)).toBe(1); // the lone pixel at the far corner
  });
});

describe("hit band", () => {
  const region: AnimationHitRegion = { left: 100, top: 50, right: 299, bottom: 449, maskBase64: "" };

  it.each([
    [{ dx: 77.84, dy: 140, size: 184.32 }, 1, { x: 114, y: 158, width: 72, height: 144 }],
    [{ dx: 77.84, dy: 140, size: 184.32 }, 1.5, { x: 171, y: 237, width: 108, height: 216 }],
    [{ dx: 0, dy: 0, size: 512 }, 1, { x: 100, y: 50, width: 200, height: 400 }],
  ])("box %j at scale %d gives %j", (box, s, band) => {
    expect(hit_band(region, box, s)).toEqual(band);
  });

  it("frames of another size are scaled by their own size, as they are drawn", () => {
    const small = { left: 16, top: 8, right: 47, bottom: 55, maskBase64: "" };
    expect(hit_band(small, { dx: 0, dy: 0, size: 128 }, 1, { width: 64, height: 64 })).toEqual({ x: 32, y: 16, width: 64, height: 96 });
  });

  it("is never thinner than one pixel", () => {
    const dot = { left: 10, top: 10, right: 10, bottom: 10, maskBase64: "" };
    expect(hit_band(dot, { dx: 0, dy: 0, size: 51.2 }, 1)).toEqual({ x: 1, y: 1, width: 1, height: 1 });
  });
});

describe("page hit test", () => {
  const band = { x: 10, y: 20, width: 10, height: 48 };
  const mask = new Uint8Array(MASK_BYTES).fill(1);
  mask[0] = 0;

  it.each([
    ["no band: the window rectangle", null, null, [0, 0], true],
    ["no band, outside the window", null, null, [320, 5], false],
    ["outside the band", band, mask, [9, 30], false],
    ["right edge is outside", band, mask, [20, 30], false],
    ["inside, no mask", band, null, [10, 20], true],
    ["inside, empty cell", band, mask, [10, 20], false],
    ["last column of a narrow band", band, mask, [19, 67], true],
  ] as const)("%s", (_, b, m, [x, y], hit) => {
    expect(page_hit_test(x, y, 320, 320, b, m)).toBe(hit);
  });
});

describe("reporting the region to the back end", () => {
  function setup(regions: Record<string, AnimationHitRegion | null>) {
    const shell = new FakeShell("pet");
    use_transport(shell);
    shell.handle("set_pet_hit_band", () => null).handle("set_pet_hit_mask", () => null);
    const m = manifest({ idle: {}, wave: {}, ghost: {} });
    const build = vi.fn((_s: CanvasImageSource, _m: unknown, row: number) => regions[Object.keys(m.animations)[row]!] ?? null);
    const warn = vi.fn();
    const reporter = new HitRegionReporter({
      invoke: (cmd, args) => invoke(cmd, args),
      warn,
      pet: () => ({ sheet: {} as CanvasImageSource, manifest: m }),
      layout: () => ({ dx: 0, dy: 0, size: 512 }),
      scale: () => 1,
      build,
    });
    return { shell, reporter, build, warn };
  }
  const solid = { left: 100, top: 50, right: 299, bottom: 449, maskBase64: "AQEB".repeat(1024) };

  it("sends the band and the mask, caches the region and keeps the idle band", async () => {
    const { shell, reporter, build } = setup({ idle: solid, wave: { ...solid, left: 0 } });
    reporter.report("idle");
    reporter.report("wave");
    reporter.report("idle");
    await Promise.resolve();
    expect(build).toHaveBeenCalledTimes(2);
    expect(shell.args_of("set_pet_hit_band")).toEqual([
      { band: { x: 100, y: 50, width: 200, height: 400 } },
      { band: { x: 0, y: 50, width: 300, height: 400 } },
      { band: { x: 100, y: 50, width: 200, height: 400 } },
    ]);
    expect(shell.args_of("set_pet_hit_mask")[0]).toEqual({ maskBase64: solid.maskBase64 });
    expect(reporter.idleBand).toEqual({ x: 100, y: 50, width: 200, height: 400 });
    expect(reporter.mask?.every((b) => b === 1)).toBe(true);
  });

  it("an animation without visible pixels sends nothing and keeps the band in force", () => {
    const { shell, reporter, build } = setup({ idle: solid, ghost: null });
    reporter.report("idle");
    reporter.report("ghost");
    reporter.report("ghost");
    expect(reporter.current).toBeNull();
    expect(reporter.band).toEqual({ x: 100, y: 50, width: 200, height: 400 });
    expect(shell.args_of("set_pet_hit_band")).toHaveLength(1);
    expect(build).toHaveBeenCalledTimes(3); // a failed computation is not cached
  });

  it("a refused command only warns", async () => {
    const { shell, reporter, warn } = setup({ idle: solid });
    shell.refuse("set_pet_hit_mask", "mask must be 3072 bytes");
    reporter.report("idle");
    await new Promise((r) => setTimeout(r, 0));
    expect(warn).toHaveBeenCalledWith("set_pet_hit_mask failed", "mask must be 3072 bytes");
    expect(reporter.band).not.toBeNull();
  });
});
