// The pet's shape for the back end's mouse hook and for the page's own hit test:
// the rectangle any frame of an animation covers with visible pixels, and a coarse
// 64 × 48 mask of that rectangle.

import { sheet_frame_size, type FrameSize } from "../pet_images";
import { manifest_grid, type PetManifest } from "./manifest";
import type { SpriteBox } from "./sprite_player";

export const MASK_COLUMNS = 64;
export const MASK_ROWS = 48;
export const MASK_BYTES = MASK_COLUMNS * MASK_ROWS;
/** Alpha at or below this counts as transparent (antialiasing fringe). */
export const ALPHA_THRESHOLD = 8;
/** Frame coordinates are laid out for frames of this side. */
export const REFERENCE_FRAME = 512;

export interface AnimationHitRegion {
  left: number;
  top: number;
  right: number;
  bottom: number;
  maskBase64: string;
}

/** Physical pixels relative to the pet window's top-left corner. */
export interface HitBand {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** RGBA bytes of one frame, `width` × `height`, or null when they cannot be read. */
export type FrameReader = (column: number, row: number) => ArrayLike<number> | null;

export function bytes_to_base64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]!);
  return btoa(binary);
}

export function base64_to_bytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The union of the frames' visible pixels reduced to the mask; null when nothing is visible. */
export function region_from_frames(
  width: number,
  height: number,
  frames: number,
  columns: number,
  row: number,
  read: FrameReader,
): AnimationHitRegion | null {
  const union = new Uint8Array(width * height);
  let left = width;
  let top = height;
  let right = -1;
  let bottom = -1;
  for (let i = 0; i < frames; i++) {
    const pixels = read(i % columns, row);
    if (!pixels) return null;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const at = y * width + x;
        if ((pixels[at * 4 + 3] ?? 0) <= ALPHA_THRESHOLD) continue;
        union[at] = 1;
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
      }
    }
  }
  if (right < 0) return null;
  const bw = right - left + 1;
  const bh = bottom - top + 1;
  const mask = new Uint8Array(MASK_BYTES);
  for (let r = 0; r < MASK_ROWS; r++) {
    const y0 = top + Math.floor((r * bh) / MASK_ROWS);
    const y1 = Math.max(top + Math.floor(((r + 1) * bh) / MASK_ROWS), y0 + 1);
    for (let c = 0; c < MASK_COLUMNS; c++) {
      const x0 = left + Math.floor((c * bw) / MASK_COLUMNS);
      const x1 = Math.max(left + Math.floor(((c + 1) * bw) / MASK_COLUMNS), x0 + 1);
      let hit = 0;
      for (let y = y0; y < y1 && !hit; y++) {
        for (let x = x0; x < x1; x++) {
          if (union[y * width + x]) {
            hit = 1;
            break;
          }
        }
      }
      mask[r * MASK_COLUMNS + c] = hit;
    }
  }
  return { left, top, right, bottom, maskBase64: bytes_to_base64(mask) };
}

/** Reads frames of the sheet through an off-screen canvas of one frame. */
export function canvas_frame_reader(sheet: CanvasImageSource, manifest: PetManifest): FrameReader | null {
  // A sheet decoded smaller than its manifest has smaller cells.
  const { width, height } = sheet_frame_size(sheet, manifest_grid(manifest));
  let canvas: OffscreenCanvas | HTMLCanvasElement;
  if (typeof OffscreenCanvas !== "undefined") {
    canvas = new OffscreenCanvas(width, height);
  } else if (typeof document !== "undefined") {
    canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
  } else {
    return null;
  }
  const ctx = canvas.getContext("2d", { willReadFrequently: true }) as
    | OffscreenCanvasRenderingContext2D
    | CanvasRenderingContext2D
    | null;
  if (!ctx) return null;
  return (column, row) => {
    try {
      ctx.clearRect(0, 0, width, height);
      ctx.drawImage(sheet, column * width, row * height, width, height, 0, 0, width, height);
      return ctx.getImageData(0, 0, width, height).data;
    } catch {
      // A tainted or lost canvas: no region rather than a wrong one.
      return null;
    }
  };
}

export function build_hit_region(
  sheet: CanvasImageSource,
  manifest: PetManifest,
  row: number,
  frames: number,
  reader: (sheet: CanvasImageSource, manifest: PetManifest) => FrameReader | null = canvas_frame_reader,
): AnimationHitRegion | null {
  const read = reader(sheet, manifest);
  if (!read) return null;
  const cell = sheet_frame_size(sheet, manifest_grid(manifest));
  const region = region_from_frames(cell.width, cell.height, frames, manifest.sheet.columns, row, read);
  return region ? region_in_frame(region, cell, manifest.frame) : null;
}

/**
 * A region measured on smaller cells, in the manifest's frame pixels, so that
 * everything placed by the region stays where it is on a full-size sheet. The
 * edges widen to whole frame pixels; the mask is relative to the region and
 * stays as measured.
 */
export function region_in_frame(region: AnimationHitRegion, cell: FrameSize, frame: FrameSize): AnimationHitRegion {
  if (cell.width === frame.width && cell.height === frame.height) return region;
  const x = (v: number) => (v * frame.width) / cell.width;
  const y = (v: number) => (v * frame.height) / cell.height;
  return {
    left: Math.floor(x(region.left)),
    top: Math.floor(y(region.top)),
    right: Math.min(frame.width, Math.ceil(x(region.right + 1))) - 1,
    bottom: Math.min(frame.height, Math.ceil(y(region.bottom + 1))) - 1,
    maskBase64: region.maskBase64,
  };
}

export type { FrameSize };

const REFERENCE: FrameSize = { width: REFERENCE_FRAME, height: REFERENCE_FRAME };

/**
 * Logical pixels per frame pixel. The whole frame is drawn onto the sprite
 * square, so a sheet of other than 512-pixel frames is scaled by its own size;
 * for 512 × 512 frames this is size / 512.
 */
export function frame_factor(box: SpriteBox, frame: FrameSize = REFERENCE): { fx: number; fy: number } {
  return { fx: box.size / Math.max(1, frame.width), fy: box.size / Math.max(1, frame.height) };
}

/** The region on screen: logical from the sprite box, then physical with the scale factor. */
export function hit_band(region: AnimationHitRegion, box: SpriteBox, scale: number, frame: FrameSize = REFERENCE): HitBand {
  const { fx, fy } = frame_factor(box, frame);
  const x = box.dx + region.left * fx;
  const y = box.dy + region.top * fy;
  const w = (region.right - region.left + 1) * fx;
  const h = (region.bottom - region.top + 1) * fy;
  return {
    x: Math.round(x * scale),
    y: Math.round(y * scale),
    width: Math.max(1, Math.round(w * scale)),
    height: Math.max(1, Math.round(h * scale)),
  };
}

/** The cursor, relative to the window, is on a visible cell of the pet (the back end's test too). */
export function page_hit_test(
  x: number,
  y: number,
  window_width: number,
  window_height: number,
  band: HitBand | null,
  mask: Uint8Array | null,
): boolean {
  if (!band) return x >= 0 && x < window_width && y >= 0 && y < window_height;
  if (x < band.x || x >= band.x + band.width || y < band.y || y >= band.y + band.height) return false;
  if (!mask) return true;
  const column = Math.floor(((x - band.x) * MASK_COLUMNS) / Math.max(1, band.width));
  const row = Math.floor(((y - band.y) * MASK_ROWS) / Math.max(1, band.height));
  return mask[row * MASK_COLUMNS + column] !== 0;
}

export interface ReporterDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  warn: (message: string, detail: unknown) => void;
  /** The loaded pet, or null before one is loaded. */
  pet: () => { sheet: CanvasImageSource; manifest: PetManifest } | null;
  layout: () => SpriteBox;
  scale: () => number;
  build?: typeof build_hit_region;
  /** Called with the new region before the band is sent (the bubble rises with the pet). */
  onRegion?: (region: AnimationHitRegion) => void;
}

/** Sends the region of every animation that starts and keeps copies for the page. */
export class HitRegionReporter {
  private readonly cache = new Map<string, AnimationHitRegion>();
  current: AnimationHitRegion | null = null;
  band: HitBand | null = null;
  idleBand: HitBand | null = null;
  mask: Uint8Array | null = null;

  constructor(private readonly deps: ReporterDeps) {}

  /** A new pet: its regions are computed afresh. */
  reset(): void {
    this.cache.clear();
    this.idleBand = null;
  }

  region_of(name: string): AnimationHitRegion | null {
    const pet = this.deps.pet();
    if (!pet || !Object.hasOwn(pet.manifest.animations, name)) return null;
    const cached = this.cache.get(name);
    if (cached) return cached;
    const anim = pet.manifest.animations[name]!;
    const region = (this.deps.build ?? build_hit_region)(pet.sheet, pet.manifest, anim.row, anim.frames);
    if (region) this.cache.set(name, region);
    return region;
  }

  report(name: string): void {
    const pet = this.deps.pet();
    if (!pet || !Object.hasOwn(pet.manifest.animations, name)) return;
    const region = this.region_of(name);
    this.current = region;
    if (!region) return;
    this.deps.onRegion?.(region);
    const band = hit_band(region, this.deps.layout(), this.deps.scale(), pet.manifest.frame);
    this.band = band;
    if (name === "idle") this.idleBand = band;
    this.mask = base64_to_bytes(region.maskBase64);
    this.deps
      .invoke("set_pet_hit_band", { band: { ...band } })
      .catch((error) => this.deps.warn("set_pet_hit_band failed", error));
    this.deps
      .invoke("set_pet_hit_mask", { maskBase64: region.maskBase64 })
      .catch((error) => this.deps.warn("set_pet_hit_mask failed", error));
  }

  /** The lowest visible row of all the pet's animations (the bubble below the pet). */
  lowest_bottom(): number | null {
    const pet = this.deps.pet();
    if (!pet) return null;
    let lowest: number | null = null;
    for (const name of Object.keys(pet.manifest.animations)) {
      const region = this.region_of(name);
      if (region && (lowest === null || region.bottom > lowest)) lowest = region.bottom;
    }
    return lowest;
  }
}
