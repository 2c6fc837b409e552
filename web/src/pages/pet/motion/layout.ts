// The pet window's size around the sprite, and keeping the visible pet inside
// the work area. Layout values are logical pixels; positions, the work area and
// the band are physical pixels.

import type { HitBand } from "../../../lib/sprite/hit_region";
import type { SpriteBox } from "../../../lib/sprite/sprite_player";

export const BUBBLE_SPACE_ABOVE = 140;
export const SPACE_BELOW = 76;
export const DEFAULT_BUBBLE_MAX_WIDTH = 292;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PetLayout {
  /** Sprite side S. */
  sprite: number;
  /** Window width W and height H. */
  width: number;
  height: number;
  box: SpriteBox;
}

/** Before the first layout the page assumes the window of its definition. */
export const INITIAL_LAYOUT: PetLayout = { sprite: 184, width: 320, height: 320, box: { dx: 0, dy: 0, size: 184 } };

export function compute_layout(scale: number, bubble_max_width: number): PetLayout {
  const k = Math.max(scale * 0.36, 0.15);
  const sprite = 512 * k;
  const width = Math.max(340, sprite, bubble_max_width + 24);
  const height = sprite + BUBBLE_SPACE_ABOVE + SPACE_BELOW;
  return { sprite, width, height, box: { dx: (width - sprite) / 2, dy: BUBBLE_SPACE_ABOVE, size: sprite } };
}

export function pet_window_size(layout: PetLayout, s: number): { width: number; height: number } {
  return { width: Math.max(1, Math.round(layout.width * s)), height: Math.max(1, Math.round(layout.height * s)) };
}

/**
 * The visible pet stays inside the work area while the window's transparent
 * margins may hang over its edges; a band larger than the area lets the upper
 * bound win.
 */
export function clamp_to_work_area(
  x: number,
  y: number,
  work: Rect | null,
  size: { width: number; height: number },
  band: HitBand | null,
): { x: number; y: number } {
  if (!work) return { x, y };
  const left = band ? band.x : 0;
  const top = band ? band.y : 0;
  const right = band ? size.width - (band.x + band.width) : 0;
  const bottom = band ? size.height - (band.y + band.height) : 0;
  return {
    x: Math.min(Math.max(x, work.x - left), work.x + work.width - size.width + right),
    y: Math.min(Math.max(y, work.y - top), work.y + work.height - size.height + bottom),
  };
}

/** First start: centred, the sprite's lower edge 40 physical pixels above the work area's bottom. */
export function first_start_position(work: Rect, layout: PetLayout, size: { width: number }, s: number): { x: number; y: number } {
  return {
    x: work.x + Math.round((work.width - size.width) / 2),
    y: work.y + work.height - Math.round((BUBBLE_SPACE_ABOVE + layout.sprite) * s) - 40,
  };
}

export interface GeometryDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  warn: (message: string, detail: unknown) => void;
  position: () => { x: number; y: number };
  size: () => { width: number; height: number };
}

/** One `set_window_geometry` in flight; requests made meanwhile become one follow-up with the newest position. */
export class GeometryPusher {
  private inFlight = false;
  private dirty = false;

  constructor(private readonly deps: GeometryDeps) {}

  async push(): Promise<void> {
    if (this.inFlight) {
      this.dirty = true;
      return;
    }
    this.inFlight = true;
    try {
      do {
        this.dirty = false;
        const { x, y } = this.deps.position();
        const { width, height } = this.deps.size();
        await this.deps.invoke("set_window_geometry", { label: "pet", x: Math.round(x), y: Math.round(y), width, height });
      } while (this.dirty);
    } catch (error) {
      this.dirty = false;
      this.deps.warn("set_window_geometry failed", error);
    } finally {
      this.inFlight = false;
    }
  }
}
