// Addresses and loading of a pet's pictures from the local HTTP API.

import { discover_api_base } from "./api_base";

export interface AvatarSettings {
  petAvatars?: Record<string, string> | null;
}

/** The user's own picture for the pet when set, else the pet's avatar from the API. */
export function pet_avatar_url(settings: AvatarSettings | null | undefined, pet_id: string, api_base: string): string {
  const chosen = settings?.petAvatars?.[pet_id];
  if (typeof chosen === "string" && chosen !== "") return chosen;
  return `${api_base}/api/pets/${encodeURIComponent(pet_id)}/avatar`;
}

export interface FrameSize {
  width: number;
  height: number;
}

/** The cells of a sheet as its manifest gives them; rows may be unknown. */
export interface SheetGrid {
  columns: number;
  rows?: number;
  frame: FrameSize;
}

/** How a sheet is wanted: its grid and the largest frame side the caller draws, in device pixels. */
export interface SheetFit {
  grid: SheetGrid;
  target: number;
}

/** A smaller decode: the grid's area of the sheet scaled to `width` × `height`, frames of `frame`. */
export interface SheetScaling {
  /** The grid's area in the original sheet. */
  source: FrameSize;
  width: number;
  height: number;
  frame: FrameSize;
}

/** Drawn sizes are rounded up to this step, so small changes of the scale never load the sheet again. */
export const SHEET_TARGET_STEP = 64;

/** The frame side to decode for a sprite drawn `device_px` device pixels wide, rounded up to the step. */
export function sheet_target(device_px: number, step = SHEET_TARGET_STEP): number {
  if (!(device_px > 0)) return step;
  return Math.ceil(device_px / step) * step;
}

/**
 * The decode size that gives frames no smaller than `target` on their longer
 * side, keeping the grid; null when the sheet is needed at its own size
 * (target at or above the frame, or rows unknown).
 */
export function sheet_scaling(fit: SheetFit | null | undefined): SheetScaling | null {
  if (!fit) return null;
  const { columns, rows, frame } = fit.grid;
  if (!rows || !(columns > 0) || !(fit.target > 0)) return null;
  const side = Math.max(frame.width, frame.height);
  if (fit.target >= side) return null;
  const width = Math.max(1, Math.ceil((frame.width * fit.target) / side));
  const height = Math.max(1, Math.ceil((frame.height * fit.target) / side));
  if (width >= frame.width && height >= frame.height) return null;
  return {
    source: { width: columns * frame.width, height: rows * frame.height },
    width: columns * width,
    height: rows * height,
    frame: { width, height },
  };
}

/** The frame side a sheet decoded for `fit` has: Infinity when decoded at its own size. */
export function decoded_side(fit: SheetFit): number {
  return sheet_scaling(fit) ? fit.target : Infinity;
}

/**
 * The frame size of a decoded sheet: its own cells when it was decoded smaller
 * than the grid, else the manifest's frame (a sheet at its own size is read
 * exactly as the manifest says).
 */
export function sheet_frame_size(sheet: CanvasImageSource, grid: SheetGrid): FrameSize {
  const { width, height } = sheet as { width?: unknown; height?: unknown };
  if (typeof width !== "number" || typeof height !== "number" || !grid.rows || !(grid.columns > 0)) return grid.frame;
  const fw = width / grid.columns;
  const fh = height / grid.rows;
  if (!Number.isInteger(fw) || !Number.isInteger(fh) || fw <= 0 || fh <= 0) return grid.frame;
  return fw < grid.frame.width || fh < grid.frame.height ? { width: fw, height: fh } : grid.frame;
}

/** Frees a decoded sheet that is no longer drawn. */
export function release_sheet(sheet: CanvasImageSource | null | undefined): void {
  const close = (sheet as { close?: unknown } | null | undefined)?.close;
  if (typeof close === "function") close.call(sheet);
}

export interface SpritesheetDeps {
  api_base: () => Promise<string>;
  fetch: typeof fetch;
  decode: (blob: Blob, scaling: SheetScaling | null) => Promise<ImageBitmap>;
}

const default_deps: SpritesheetDeps = {
  api_base: discover_api_base,
  fetch: (input, init) => globalThis.fetch(input, init),
  decode: (blob, scaling) =>
    scaling
      ? createImageBitmap(blob, 0, 0, scaling.source.width, scaling.source.height, {
          resizeWidth: scaling.width,
          resizeHeight: scaling.height,
          resizeQuality: "high",
        })
      : createImageBitmap(blob),
};

/**
 * The pet's sheet, decoded no larger than the caller draws it when `fit` says
 * how it is drawn (it may come later than the download starts: the manifest
 * is usually read at the same time).
 */
export async function load_pet_spritesheet(
  pet_id: string,
  fit: SheetFit | null | Promise<SheetFit | null> = null,
  deps: SpritesheetDeps = default_deps,
): Promise<ImageBitmap> {
  const base = await deps.api_base();
  const response = await deps.fetch(`${base}/api/pets/${encodeURIComponent(pet_id)}/spritesheet`);
  if (!response.ok) throw new Error(`spritesheet http ${response.status}`);
  const blob = await response.blob();
  const wanted = await Promise.resolve(fit).catch(() => null);
  return deps.decode(blob, sheet_scaling(wanted));
}
