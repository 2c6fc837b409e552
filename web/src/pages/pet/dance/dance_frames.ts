// The arithmetic of a dance frame: the clip holds the dancer in colour on its left
// half and a grey mask of it on its right half; the mask becomes the alpha.

import type { SpriteBox } from "../../../lib/sprite/sprite_player";

export const MASK_FLOOR = 64;

/** The alpha of a mask value: nothing below 64, then rising to 255 at 255. */
export function mask_alpha(m: number): number {
  return m < MASK_FLOOR ? 0 : Math.round(((m - MASK_FLOOR) * 255) / 191);
}

/** Writes the colour pixels with the mask's alpha into `out`; the number of pixels the mask covers. */
export function cut_out(colour: Uint8ClampedArray, mask: Uint8ClampedArray, out: Uint8ClampedArray): number {
  let covered = 0;
  for (let i = 0; i < colour.length; i += 4) {
    const m = mask[i]!;
    if (m >= MASK_FLOOR) covered++;
    out[i] = colour[i]!;
    out[i + 1] = colour[i + 1]!;
    out[i + 2] = colour[i + 2]!;
    out[i + 3] = mask_alpha(m);
  }
  return covered;
}

export interface DancerBox {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** Rows first, then the columns within those rows, of the mask's covered pixels. */
export function find_dancer_box(mask: Uint8ClampedArray, w: number, h: number): DancerBox | null {
  const row_has = (y: number) => {
    for (let x = 0; x < w; x++) if (mask[(y * w + x) * 4]! >= MASK_FLOOR) return true;
    return false;
  };
  let top = -1;
  for (let y = 0; y < h && top < 0; y++) if (row_has(y)) top = y;
  if (top < 0) return null;
  let bottom = top;
  for (let y = h - 1; y > top; y--) {
    if (row_has(y)) {
      bottom = y;
      break;
    }
  }
  const col_has = (x: number) => {
    for (let y = top; y <= bottom; y++) if (mask[(y * w + x) * 4]! >= MASK_FLOOR) return true;
    return false;
  };
  let left = 0;
  while (left < w && !col_has(left)) left++;
  let right = w - 1;
  while (right > left && !col_has(right)) right--;
  return { top, bottom, left, right };
}

export interface Placement {
  scale: number;
  x: number;
  y: number;
}

/**
 * Where the cut-out of w × H goes on a layer of L × M: the dancer as tall as the
 * pet's running animation times the clip's factor, feet on its bottom row, centred
 * on the sprite, never larger than the layer.
 */
export function place_dancer(p: {
  box: DancerBox | null;
  w: number;
  H: number;
  sprite: SpriteBox;
  region: { top: number; bottom: number } | null;
  L: number;
  M: number;
  clip_scale: number;
}): Placement {
  const { box, w, H, sprite, region, L, M } = p;
  const k = sprite.size / 512;
  const Th = region ? (region.bottom - region.top + 1) * k : sprite.size;
  const Tb = region ? sprite.dy + (region.bottom + 1) * k : sprite.dy + sprite.size;
  const bh = box ? box.bottom - box.top + 1 : 0;
  let s = bh > 0 ? (Th / bh) * p.clip_scale : Math.min(L / w, M / H);
  const c = box ? (box.left + box.right + 1) / 2 : w / 2;
  const at = (scale: number) => ({
    x: sprite.dx + sprite.size / 2 - c * scale,
    y: box ? Tb - (box.bottom + 1) * scale : (M - H * scale) / 2,
  });
  let { x, y } = at(s);
  s = Math.min(s, L / w, M / H);
  if (box) ({ x, y } = at(s));
  x = Math.min(Math.max(x, 0), Math.max(0, L - w * s));
  y = Math.min(Math.max(y, 0), Math.max(0, M - H * s));
  return { scale: s, x, y };
}

/** The drawn dancer's top and bottom in the window, for the bubble. */
export function dance_edges(box: DancerBox, placement: Placement): { topCss: number; bottomCss: number } {
  return {
    topCss: 1 + placement.y + box.top * placement.scale,
    bottomCss: 1 + placement.y + (box.bottom + 1) * placement.scale,
  };
}
