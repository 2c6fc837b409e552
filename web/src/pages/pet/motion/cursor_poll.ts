// Click-through by shape: every 80 ms the page asks where the cursor is and lets
// the window take the mouse only on the visible pet (over the desktop, or while
// the left-Ctrl gate is held), so the pet never blocks the windows behind it.

import { read_hit_context, type CursorHitContext } from "../../../lib/hit_context";
import { STORAGE_KEYS } from "../../../lib/storage_keys";
import { frame_factor, page_hit_test, type AnimationHitRegion, type FrameSize, type HitBand } from "../../../lib/sprite/hit_region";
import type { PetLayout, Rect } from "./layout";
import { dozing, setting_bool, setting_number, type EscapePhase, type PetPageState } from "../pet_state";

export const POLL_MS = 80;
export const HOVER_MS = 4000;
export const NEAR_MARGIN = 8;
export const STABLE_POLLS = 3;
export const REASSERT_MS = 5000;
export const GATE_TIP_MAX = 15;
export const GATE_TIP_GAP_MS = 15_000;
export const GATE_TIP_TTL_MS = 8000;

/** Takes the scale factor, the work area and the cursor from a reply, as every poll does. */
export function absorb_hit_context(state: PetPageState, ctx: CursorHitContext): void {
  if (ctx.scaleFactor > 0) state.scale = ctx.scaleFactor;
  if (ctx.workWidth > 0 && ctx.workHeight > 0) {
    state.workArea = { x: ctx.workX, y: ctx.workY, width: ctx.workWidth, height: ctx.workHeight };
  }
  state.cursor = { x: ctx.cursorX, y: ctx.cursorY };
}

export interface PollDeps {
  state: PetPageState;
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  set_ignore_cursor_events: (ignore: boolean) => Promise<void>;
  warn: (message: string, detail?: unknown) => void;
  now: () => number;
  band: () => HitBand | null;
  mask: () => Uint8Array | null;
  region: () => AnimationHitRegion | null;
  layout: () => PetLayout;
  /** Frame size of the pet's sheet, null before a pet is loaded. */
  frame: () => FrameSize | null;
  escape_phase: () => EscapePhase;
  trace_rect: () => Rect | null;
  stars: () => number | null;
  dancing: () => boolean;
  react_to_hover: () => void;
  show_gate_tip: () => void;
  set_opacity: (opacity: number) => void;
  set_filters: (brightness: string, saturation: string, contrast: string) => void;
  storage: () => Storage | null;
}

function read_count(storage: Storage | null, key: string): number {
  try {
    const value = Number(storage?.getItem(key) ?? "0");
    return Number.isFinite(value) ? value : 0;
  } catch {
    return 0;
  }
}

export class CursorPoller {
  stableCount = 0;
  lastReassertAt = 0;
  hoverStart = 0;
  hoverFired = false;
  hooksBlindLatch = false;
  prevPetOverDesktop: boolean | null = null;
  private lastOpacity: number | null = null;
  private lastFilters = "";
  private lastDebug = "";

  constructor(private readonly deps: PollDeps) {}

  private get state(): PetPageState {
    return this.deps.state;
  }

  set_interactive(want: boolean): void {
    if (want === this.state.interactive) return;
    this.state.interactive = want;
    this.deps.set_ignore_cursor_events(!want).catch((error) => this.deps.warn("setIgnoreCursorEvents failed", error));
  }

  /** The back end's mouse hook made the window interactive for a press. */
  force_interactive(): void {
    this.state.interactive = true;
    this.stableCount = 0;
    this.deps.set_ignore_cursor_events(false).catch((error) => this.deps.warn("setIgnoreCursorEvents failed", error));
  }

  /** The rapid-click burst answers the hover as well. */
  reset_hover(): void {
    this.hoverStart = 0;
    this.hoverFired = true;
  }

  async poll(): Promise<void> {
    const { state, deps } = this;
    if (state.pageHidden || state.bossHidden) return;
    let ctx: CursorHitContext;
    try {
      ctx = read_hit_context(await deps.invoke("get_cursor_hit_context"));
    } catch {
      this.set_interactive(true);
      return;
    }
    const now = deps.now();
    absorb_hit_context(state, ctx);
    const s = state.scale;
    const settings = state.settings;
    const phase = deps.escape_phase();

    if (phase === "idle") {
      const opacity = ctx.petOverDesktop ? 1 : setting_number(settings, "opacityPct", 100) / 100;
      if (opacity !== this.lastOpacity) {
        this.lastOpacity = opacity;
        deps.set_opacity(opacity);
      }
      const filters = ["brightness", "saturation", "contrast"].map((key) => `${setting_number(settings, key, 100)}%`);
      const joined = filters.join(" ");
      if (joined !== this.lastFilters) {
        this.lastFilters = joined;
        deps.set_filters(filters[0]!, filters[1]!, filters[2]!);
      }
    }

    const rx = ctx.cursorX - ctx.windowX;
    const ry = ctx.cursorY - ctx.windowY;
    const band = deps.band();
    const onPet = page_hit_test(rx, ry, ctx.windowWidth, ctx.windowHeight, band, deps.mask());
    const nearPet =
      state.interactive === true && band
        ? rx >= band.x - NEAR_MARGIN &&
          rx < band.x + band.width + NEAR_MARGIN &&
          ry >= band.y - NEAR_MARGIN &&
          ry < band.y + band.height + NEAR_MARGIN
        : onPet;

    let onStar = false;
    if (deps.stars() === 5 && setting_bool(settings, "starBadgeVisible", true) && !state.bossHidden && phase !== "gone") {
      const layout = deps.layout();
      const region = deps.region();
      const { fy } = frame_factor(layout.box, deps.frame() ?? undefined);
      const top = layout.box.dy + (region ? region.top * fy : 0) - 30;
      if (state.starTop === null || Math.abs(top - state.starTop) > 1) state.starTop = top;
      const c = ctx.windowWidth / 2;
      onStar = c - 13 * s <= rx && rx <= c + 59 * s && (state.starTop - 4) * s <= ry && ry <= (state.starTop + 26) * s;
    }

    if (onPet) {
      const allowed =
        !state.dragging && !state.rapid && !state.bossHidden && !deps.dancing() && phase === "idle" && !dozing(state, now);
      if (!allowed || this.hoverFired) {
        this.hoverStart = 0;
      } else if (this.hoverStart === 0) {
        this.hoverStart = now;
      } else if (now - this.hoverStart >= HOVER_MS) {
        this.hoverFired = true;
        deps.react_to_hover();
      }
    } else {
      this.hoverStart = 0;
      this.hoverFired = false;
    }

    this.hooksBlindLatch = onPet && !ctx.overDesktop && (ctx.hooksBlind || this.hooksBlindLatch);

    if (this.prevPetOverDesktop === true && !ctx.petOverDesktop) this.gate_tip(now);
    this.prevPetOverDesktop = ctx.petOverDesktop;

    let want: boolean;
    let immediate: boolean;
    if (phase === "gone") {
      const trace = deps.trace_rect();
      want = !!trace && rx >= trace.x && rx < trace.x + trace.width && ry >= trace.y && ry < trace.y + trace.height;
      immediate = true;
    } else if (
      !settings ||
      !setting_bool(settings, "clickThroughEnabled", true) ||
      state.pointerDown ||
      state.dragging ||
      (ctx.leftButtonDown && (ctx.gatePressed || ctx.overDesktop)) ||
      onStar ||
      (onPet && this.hooksBlindLatch && !ctx.overDesktop) ||
      (onPet && ctx.gatePressed)
    ) {
      want = true;
      immediate = true;
    } else {
      want = nearPet && ctx.overDesktop;
      immediate = false;
    }

    if (immediate) {
      this.stableCount = 0;
      this.set_interactive(want);
    } else if (want === state.interactive) {
      this.stableCount = 0;
    } else if (++this.stableCount >= STABLE_POLLS) {
      this.stableCount = 0;
      this.set_interactive(want);
    }

    if (now - this.lastReassertAt >= REASSERT_MS) {
      this.lastReassertAt = now;
      deps.set_ignore_cursor_events(state.interactive !== true).catch(() => {});
    }

    const bit = (b: boolean) => (b ? 1 : 0);
    const summary =
      `onPet=${bit(onPet)} overDesktop=${bit(ctx.overDesktop)} petOverDesktop=${bit(ctx.petOverDesktop)} ` +
      `gate=${bit(ctx.gatePressed)} hooksBlind=${bit(ctx.hooksBlind)} onStar=${bit(onStar)} want=${bit(want)} ` +
      `immediate=${bit(immediate)} interactive=${bit(state.interactive === true)} stable=${this.stableCount}`;
    if (summary !== this.lastDebug) {
      this.lastDebug = summary;
      const msg = `hit ${summary} rel=(${rx},${ry}) win=(${ctx.windowX},${ctx.windowY},${ctx.windowWidth}x${ctx.windowHeight})`;
      deps.invoke("frontend_dbg", { msg }).catch(() => {});
    }
  }

  private gate_tip(now: number): void {
    const storage = this.deps.storage();
    const n = read_count(storage, STORAGE_KEYS.gateTipCount);
    const t = read_count(storage, STORAGE_KEYS.gateTipLastAt);
    if (n < GATE_TIP_MAX && now - t >= GATE_TIP_GAP_MS) {
      try {
        storage?.setItem(STORAGE_KEYS.gateTipCount, String(n + 1));
        storage?.setItem(STORAGE_KEYS.gateTipLastAt, String(now));
      } catch {
        // Storage switched off: the tip still shows.
      }
      this.deps.invoke("frontend_dbg", { msg: `gate-tip fire n=${n + 1}` }).catch(() => {});
      this.deps.show_gate_tip();
      return;
    }
    const wait = Math.round(GATE_TIP_GAP_MS - (now - t));
    const reason = n >= GATE_TIP_MAX ? "count" : "cooldown";
    this.deps.invoke("frontend_dbg", { msg: `gate-tip skip n=${n} wait=${wait} reason=${reason}` }).catch(() => {});
  }
}
