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

function num(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** The reply read field by field; a missing field reads as 0 or false. */
export function read_hit_context(reply: unknown): CursorHitContext {
  const r = (typeof reply === "object" && reply !== null ? reply : {}) as Record<string, unknown>;
  return {
    cursorX: num(r.cursorX),
    cursorY: num(r.cursorY),
    windowX: num(r.windowX),
    windowY: num(r.windowY),
    windowWidth: num(r.windowWidth),
    windowHeight: num(r.windowHeight),
    scaleFactor: num(r.scaleFactor),
    gatePressed: r.gatePressed === true,
    leftButtonDown: r.leftButtonDown === true,
    overDesktop: r.overDesktop === true,
    hooksBlind: r.hooksBlind === true,
    petOverDesktop: r.petOverDesktop === true,
    workX: num(r.workX),
    workY: num(r.workY),
    workWidth: num(r.workWidth),
    workHeight: num(r.workHeight),
  };
}

/** The scale factor to compute with: the reported one when it is usable, else 1. */
export function usable_scale(ctx: Pick<CursorHitContext, "scaleFactor">): number {
  return typeof ctx.scaleFactor === "number" && ctx.scaleFactor > 0 ? ctx.scaleFactor : 1;
}

export function clamp(value: number, low: number, high: number): number {
  // A work area narrower than the window: the low edge wins, so the window starts on screen.
  return Math.max(low, Math.min(value, high));
}
