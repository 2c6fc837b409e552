// What the back end says about the cursor, the pet window and the work area
// (reply of `get_cursor_hit_context`). Positions and sizes are physical pixels.

export interface CursorHitContext {
  cursorX: number;
  cursorY: number;
  windowX: number;
  windowY: number;
  windowWidth: number;
  windowHeight: number;
  gatePressed: boolean;
  leftButtonDown: boolean;
  overDesktop: boolean;
  hooksBlind: boolean;
  petOverDesktop: boolean;
  workX: number;
  workY: number;
  workWidth: number;
  workHeight: number;
  scaleFactor: number;
}

/** The scale factor to compute with: the reported one when it is usable, else 1. */
export function usable_scale(ctx: Pick<CursorHitContext, "scaleFactor">): number {
  return typeof ctx.scaleFactor === "number" && ctx.scaleFactor > 0 ? ctx.scaleFactor : 1;
}

export function clamp(value: number, low: number, high: number): number {
  // A work area narrower than the window: the low edge wins, so the window starts on screen.
  return Math.max(low, Math.min(value, high));
}
