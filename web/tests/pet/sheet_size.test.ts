// Sheets decoded at the size they are drawn: the decode size, the cells every
// drawing and pixel read uses, the reload when the sprite grows, and releasing
// the sheets that are replaced.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../src/shell/fake";
import { use_transport } from "../../src/shell";
import {
  load_pet_spritesheet,
  sheet_frame_size,
  sheet_scaling,
  sheet_target,
  type SheetFit,
  type SheetScaling,
} from "../../src/lib/pet_images";
import { build_hit_region, hit_band, type FrameReader } from "../../src/lib/sprite/hit_region";
import type { PetManifest } from "../../src/lib/sprite/manifest";
import { PetController } from "../../src/pages/pet/pet_controller";
import type { PetModules } from "../../src/pages/pet/seams";
import { SpritePlayer } from "../../src/lib/sprite/sprite_player";
import { draw_pet_frame, type CardContext } from "../../src/pages/share/card_layout";
import { recording_modules, RecordingContext, shell_pet_deps } from "./fixtures";

const GRID = { columns: 12, rows: 20, frame: { width: 512, height: 512 } };

describe("decode size", () => {
  it.each([
    [184.32, 192],
    [192, 192],
    [192.01, 256],
    [368.64, 384],
    [0, 64],
  ])("a sprite %f device pixels wide asks for frames of %i", (px, target) => {
    expect(sheet_target(px)).toBe(target);
  });

  it.each<[string, SheetFit | null, SheetScaling | null]>([
    [
      "a small sprite keeps the grid at its frame",
      { grid: GRID, target: 192 },
      { source: { width: 6144, height: 10240 }, width: 2304, height: 3840, frame: { width: 192, height: 192 } },
    ],
    [
      "frames that are not square keep their proportion, rounded up",
      { grid: { columns: 4, rows: 2, frame: { width: 300, height: 200 } }, target: 100 },
      { source: { width: 1200, height: 400 }, width: 400, height: 134, frame: { width: 100, height: 67 } },
    ],
    ["a sprite as large as the frame takes the sheet as it is", { grid: GRID, target: 512 }, null],
    ["a sprite larger than the frame takes the sheet as it is", { grid: GRID, target: 576 }, null],
    ["without rows the grid is unknown", { grid: { columns: 12, frame: GRID.frame }, target: 192 }, null],
    ["without a fit", null, null],
  ])("%s", (_name, fit, scaling) => {
    expect(sheet_scaling(fit)).toEqual(scaling);
  });

  it("decodes for the fit that arrives after the download started", async () => {
    const decode = vi.fn(async (_blob: Blob, _scaling: SheetScaling | null) => ({ width: 2304, height: 3840 }) as ImageBitmap);
    const deps = {
      api_base: async () => "http://127.0.0.1:17640",
      fetch: (async () => new Response("RIFF")) as typeof fetch,
      decode,
    };
    await load_pet_spritesheet("viza", Promise.resolve({ grid: GRID, target: 192 }), deps);
    expect(decode.mock.calls[0]![1]).toMatchObject({ width: 2304, height: 3840, frame: { width: 192, height: 192 } });
    // A fit that fails (an unreadable manifest) leaves the sheet at its own size.
    await load_pet_spritesheet("viza", Promise.reject(new Error("manifest: bad frame size")), deps);
    await load_pet_spritesheet("viza", null, deps);
    expect(decode.mock.calls.slice(1).map((call) => call[1])).toEqual([null, null]);
  });

  it("a sheet's cells: its own when decoded smaller, else the manifest's frame", () => {
    const grid = { columns: 4, rows: 3, frame: { width: 64, height: 64 } };
    expect(sheet_frame_size({ width: 128, height: 96 } as CanvasImageSource, grid)).toEqual({ width: 32, height: 32 });
    expect(sheet_frame_size({ width: 256, height: 192 } as CanvasImageSource, grid)).toEqual(grid.frame);
    // A sheet larger than the grid, one without a size or without rows is read as the manifest says.
    expect(sheet_frame_size({ width: 300, height: 200 } as CanvasImageSource, grid)).toEqual(grid.frame);
    expect(sheet_frame_size({} as CanvasImageSource, grid)).toEqual(grid.frame);
    expect(sheet_frame_size({ width: 128, height: 96 } as CanvasImageSource, { ...grid, rows: undefined })).toEqual(grid.frame);
  });
});

const FRAME = 64;
const PET: PetManifest = {
  id: "viza",
  frame: { width: FRAME, height: FRAME },
  sheet: { columns: 4, rows: 3 },
  animations: { idle: { row: 1, frames: 3, frameDurationsMs: [100, 100, 100], loop: true } },
};

/** A sheet of `scale` times the grid whose frames are opaque in the same part (a quarter inset) at any size. */
function solid_sheet(scale: number) {
  const cell = FRAME * scale;
  const sheet = { width: 4 * cell, height: 3 * cell } as CanvasImageSource;
  const reads: number[] = [];
  const reader = (s: CanvasImageSource, manifest: PetManifest): FrameReader => {
    const { width, height } = sheet_frame_size(s, { columns: manifest.sheet.columns, rows: manifest.sheet.rows, frame: manifest.frame });
    reads.push(width);
    const px = new Uint8ClampedArray(width * height * 4);
    for (let y = height / 4; y < (height * 3) / 4; y++) for (let x = width / 4; x < (width * 3) / 4; x++) px[(y * width + x) * 4 + 3] = 255;
    return () => px;
  };
  return { sheet, reader, reads };
}

describe("drawing and reading a smaller sheet", () => {
  it("a half-size sheet gives the band and the mask of the full-size one", () => {
    const full = solid_sheet(1);
    const half = solid_sheet(0.5);
    const a = build_hit_region(full.sheet, PET, 1, 3, full.reader)!;
    const b = build_hit_region(half.sheet, PET, 1, 3, half.reader)!;
    expect(half.reads).toEqual([32]);
    expect(a).toMatchObject({ left: 16, top: 16, right: 47, bottom: 47 });
    expect(b).toEqual(a);
    const box = { dx: 77.84, dy: 140, size: 184.32 };
    expect(hit_band(b, box, 1.5, PET.frame)).toEqual(hit_band(a, box, 1.5, PET.frame));
  });

  it("the player cuts frames out of the sheet by its own cells", async () => {
    vi.useFakeTimers();
    try {
      const draws = (scale: number) => {
        const ctx = new RecordingContext();
        const player = new SpritePlayer(ctx, solid_sheet(scale).sheet, PET, () => ({ dx: 10, dy: 20, size: 184 }), {
          timers: { setTimeout, clearTimeout, setInterval, clearInterval } as never,
          clock: () => Date.now(),
        });
        player.play("idle");
        vi.advanceTimersByTime(120);
        player.dispose();
        // Every tick draws; the frames shown, each once.
        const shown = ctx.draws.map((d) => [d.sx, d.sy, d.dx, d.size]);
        return shown.filter((d, i) => i === 0 || d.join() !== shown[i - 1]!.join());
      };
      expect(draws(1)).toEqual([
        [0, 64, 10, 184],
        [64, 64, 10, 184],
      ]);
      expect(draws(0.5)).toEqual([
        [0, 32, 10, 184],
        [32, 32, 10, 184],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("the share card cuts the same box out of a smaller sheet, scaled", () => {
    const cut = (scale: number) => {
      const calls: number[][] = [];
      const ctx = { save() {}, restore() {}, drawImage: (...args: unknown[]) => calls.push(args.slice(1) as number[]) };
      draw_pet_frame(
        ctx as unknown as CardContext,
        { manifest: PET, bitmap: solid_sheet(scale).sheet },
        "idle",
        150,
        { x: 0, y: 0, w: 100, h: 100 },
        "center",
        false,
        () => ({ left: 16, top: 16, right: 47, bottom: 47 }),
      );
      return calls[0]!;
    };
    // Frame 1 of row 1, box 16..47: source (80, 80, 32, 32) on the full sheet, halved on the half one; same place on the card.
    expect(cut(1)).toEqual([80, 80, 32, 32, 34, 34, 32, 32]);
    expect(cut(0.5)).toEqual([40, 40, 16, 16, 34, 34, 32, 32]);
  });
});

describe("the pet page's sheet", () => {
  beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 0, 5, 10, 0, 0).getTime() }));
  afterEach(() => vi.useRealTimers());

  const BIG = { ...PET, frame: { width: 512, height: 512 } };

  function setup() {
    const shell = new FakeShell("pet");
    use_transport(shell);
    shell.window.scale = 1;
    shell.handle("get_settings", () => ({ activePetId: "viza", scale: 1, bubbleMaxWidthPx: 292, petX: 100, petY: 100, onboardingSeen: true }));
    shell.handle("get_pet_manifest", (a) => ({ ...BIG, id: a.id }));
    for (const cmd of ["set_pet_hit_band", "set_pet_hit_mask", "set_window_geometry", "set_settings", "frontend_dbg", "log_frontend_error"]) {
      shell.handle(cmd, () => null);
    }
    shell.handle("get_cursor_hit_context", () => ({ cursorX: 5, cursorY: 5, windowX: 0, windowY: 0, windowWidth: 340, windowHeight: 400, scaleFactor: 1 }));
    const loads: { pet: string; target: number | null; sheet: { width: number; height: number; close: () => void; closed: boolean } }[] = [];
    const load_sheet = async (pet: string, fit?: Promise<SheetFit | null>) => {
      const wanted = (await fit) ?? null;
      const scaling = sheet_scaling(wanted);
      const sheet = {
        width: scaling?.width ?? 4 * 512,
        height: scaling?.height ?? 3 * 512,
        closed: false,
        close() {
          this.closed = true;
        },
      };
      loads.push({ pet, target: wanted?.target ?? null, sheet });
      return sheet as unknown as CanvasImageSource;
    };
    const ctx = new RecordingContext();
    const rec = recording_modules();
    const controller = new PetController(
      shell_pet_deps({
        local_hour: () => 10,
        canvas: () => ({ width: 0, height: 0, getContext: () => ctx }),
        report_error: () => {},
        modules: (): PetModules => rec.modules,
        load_sheet,
      }),
    );
    const scale = async (value: number) => {
      shell.deliver("settings-changed", { ...(controller.settings() ?? {}), scale: value });
      await vi.advanceTimersByTimeAsync(0);
    };
    return { shell, controller, ctx, loads, scale };
  }

  it("is loaded at the drawn size, again larger only when the sprite outgrows it, and the old one released", async () => {
    const s = setup();
    await s.controller.start();
    // Scale 1 on a display of scale factor 1: a sprite of 184.32 pixels, frames of 192.
    expect(s.loads.map((l) => [l.pet, l.target, l.sheet.width])).toEqual([["viza", 192, 4 * 192]]);
    expect(s.ctx.last?.sx).toBe(0);

    await s.scale(1.05); // 193.5 pixels: the next step.
    await s.scale(0.5); // smaller: the sheet stays.
    await s.scale(1.1); // 202.8 pixels: still inside the step loaded for 1.05.
    expect(s.loads.map((l) => l.target)).toEqual([192, 256]);
    expect(s.loads.map((l) => l.sheet.closed)).toEqual([true, false]);
    // The animation goes on from the new sheet's cells.
    await vi.advanceTimersByTimeAsync(120);
    expect(s.ctx.last).toMatchObject({ sx: 256, sy: 256 });

    await s.scale(3); // 552.96 pixels: larger than the frame, the sheet at its own size.
    await s.scale(4);
    expect(s.loads.map((l) => [l.target, l.sheet.width])).toEqual([
      [192, 768],
      [256, 1024],
      [576, 2048],
    ]);
    expect(s.loads.map((l) => l.sheet.closed)).toEqual([true, true, false]);
    s.controller.stop();
  });

  it("a denser display loads a larger sheet; another pet releases the last one's", async () => {
    const s = setup();
    await s.controller.start();
    s.shell.handle("get_cursor_hit_context", () => ({ cursorX: 5, cursorY: 5, windowX: 0, windowY: 0, windowWidth: 340, windowHeight: 400, scaleFactor: 2 }));
    await vi.advanceTimersByTimeAsync(200);
    expect(s.loads.map((l) => l.target)).toEqual([192, 384]);
    s.shell.deliver("settings-changed", { ...(s.controller.settings() ?? {}), activePetId: "nene" });
    await vi.advanceTimersByTimeAsync(0);
    expect(s.loads.map((l) => [l.pet, l.target, l.sheet.closed])).toEqual([
      ["viza", 192, true],
      ["viza", 384, true],
      ["nene", 384, false],
    ]);
    s.controller.stop();
  });
});
