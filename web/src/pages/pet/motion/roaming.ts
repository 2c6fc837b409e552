// Moving the pet window by itself by the `roamMode` setting: along the bottom of
// the work area, to random points, on the top edge of the front window, or
// playing with the cursor. All positions are physical pixels.

import type { HitBand } from "../../../lib/sprite/hit_region";
import type { Rect } from "./layout";
import { dozing, setting_number, setting_string, type PetPageState } from "../pet_state";
import type { BehaviourPlayer } from "./behaviour";

export const ROAM_TICK_MS = 120;
export const ROAM_MODES = ["fixed", "bottom-stroll", "random-roam", "window-top", "tease"] as const;
export type RoamMode = (typeof ROAM_MODES)[number];

export const EDGE_INSET = 8;
export const ANCHOR_PATIENCE_TICKS = 42;
export const TURN_GAP_MS = 400;
export const TEASE_JUMP_DISTANCE = 40;
export const TEASE_JUMP_MS = 700;
export const TEASE_FLEE_MS = 900;
export const MODE_CHANGE_SELF_PLAY_HOLD_MS = 40_000;

export function normalise_roam_mode(value: unknown): RoamMode {
  return typeof value === "string" && (ROAM_MODES as readonly string[]).includes(value) ? (value as RoamMode) : "fixed";
}

export interface RoamDeps {
  state: PetPageState;
  band: () => HitBand | null;
  idle_band: () => HitBand | null;
  player: () => BehaviourPlayer | null;
  stop_chain: () => void;
  reset_behaviour: () => void;
  escape_idle: () => boolean;
  dancing: () => boolean;
  stop_dance: () => void;
  now: () => number;
  random: () => number;
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  window_size: () => { width: number; height: number };
  clamp: (x: number, y: number) => { x: number; y: number };
  push: () => void;
}

function anchor_of(reply: unknown): Rect | null {
  if (typeof reply !== "object" || reply === null) return null;
  const r = reply as Record<string, unknown>;
  const fields = [r.x, r.y, r.width, r.height];
  if (!fields.every((v) => typeof v === "number" && Number.isFinite(v))) return null;
  return { x: r.x as number, y: r.y as number, width: r.width as number, height: r.height as number };
}

export class RoamingController {
  dir = 1;
  targetX: number | null = null;
  targetY: number | null = null;
  idleUntil = 0;
  teasePhase: "chase" | "jump" | "flee" = "chase";
  teaseUntil = 0;
  lastCursorX = 0;
  lastCursorY = 0;
  lastCursorT = 0;
  emaSpeed = 0;
  anchor: Rect | null = null;
  anchorTick = 0;
  anchorNullTicks = 0;
  lastTurnAt = 0;
  nailCenter = false;
  private lastDebug = "";

  constructor(private readonly deps: RoamDeps) {}

  private get state(): PetPageState {
    return this.deps.state;
  }

  private speed(): number {
    return setting_number(this.state.settings, "walkingSpeedPx", 4);
  }

  /** A new pet: no target, no rest. */
  clear_target(): void {
    this.targetX = this.targetY = null;
    this.idleUntil = 0;
  }

  bottom_line(): number | null {
    const work = this.state.workArea;
    const band = this.deps.band();
    if (!work || !band) return null;
    return work.y + work.height - (band.y + band.height);
  }

  private face(d: number): void {
    if (this.state.chainActive) return;
    const player = this.deps.player();
    const name = d < 0 ? "running-left" : "running-right";
    if (player && player.has(name) && player.currentAnimation !== name) player.play(name);
  }

  private stand(): void {
    if (this.state.chainActive || dozing(this.state, this.deps.now())) return;
    const player = this.deps.player();
    if (player && player.currentAnimation !== "idle" && this.state.behaviour.kind === "idle") player.play("idle");
  }

  blocked(now: number): boolean {
    const s = this.state;
    return (
      s.bossHidden ||
      s.dragging ||
      now < s.bossReturnPauseEnd ||
      s.menuOpen ||
      !this.deps.escape_idle() ||
      s.chainActive ||
      dozing(s, now) ||
      s.pageHidden
    );
  }

  private move_to(x: number, y: number, clamp: boolean): void {
    const next = clamp ? this.deps.clamp(x, y) : { x, y };
    this.state.position = next;
  }

  private step_end(): void {
    this.face(this.dir);
    this.deps.push();
  }

  roam_tick(): void {
    const { state } = this;
    const work = state.workArea;
    const band = this.deps.band();
    if (!state.settings || !work || !band) return;
    const mode = normalise_roam_mode(state.settings.roamMode);
    const now = this.deps.now();
    if (mode === "fixed" || now < state.roamPauseEnd || this.blocked(now)) return;
    switch (mode) {
      case "bottom-stroll":
        return this.stroll(work, band);
      case "random-roam":
        return this.random_roam(work, band, now);
      case "window-top":
        return this.window_top(work, band, now);
      case "tease":
        return this.tease(band, now);
    }
  }

  private stroll(work: Rect, band: HitBand): void {
    const v = this.speed();
    const pos = { ...this.state.position };
    const bottom = this.bottom_line();
    if (bottom !== null) {
      const dy = bottom - pos.y;
      pos.y += Math.sign(dy) * Math.min(Math.abs(dy), v);
    }
    const bx = pos.x + band.x;
    if (bx + band.width >= work.x + work.width - EDGE_INSET) this.dir = -1;
    else if (bx <= work.x + EDGE_INSET) this.dir = 1;
    pos.x += this.dir * v;
    this.move_to(pos.x, pos.y, true);
    this.step_end();
  }

  private random_roam(work: Rect, band: HitBand, now: number): void {
    if (now < this.idleUntil) {
      this.stand();
      return;
    }
    const v = this.speed();
    const minX = work.x + EDGE_INSET - band.x;
    const maxX = work.x + work.width - EDGE_INSET - (band.x + band.width);
    const minY = work.y + EDGE_INSET - band.y;
    const maxY = work.y + work.height - EDGE_INSET - (band.y + band.height);
    if (this.targetX === null || this.targetY === null) {
      if (this.deps.random() < 0.25) {
        this.targetX = this.deps.random() < 0.5 ? minX : maxX;
        this.targetY = this.deps.random() < 0.5 ? minY : maxY;
      } else {
        this.targetX = minX + this.deps.random() * Math.max(1, maxX - minX);
        this.targetY = minY + this.deps.random() * Math.max(1, maxY - minY);
      }
    }
    // Every tick, so the target follows a changed work area or band.
    this.targetX = Math.min(Math.max(this.targetX, minX), Math.max(minX, maxX));
    this.targetY = Math.min(Math.max(this.targetY, minY), Math.max(minY, maxY));
    const pos = this.state.position;
    const dx = this.targetX - pos.x;
    const dy = this.targetY - pos.y;
    const d = Math.hypot(dx, dy);
    if (d <= v) {
      this.state.position = { x: this.targetX, y: this.targetY };
      this.targetX = this.targetY = null;
      if (this.deps.random() < 0.35) this.idleUntil = now + 1000 + this.deps.random() * 3000;
      this.stand();
      this.deps.push();
      return;
    }
    this.state.position = { x: pos.x + (dx / d) * v, y: pos.y + (dy / d) * v };
    if (Math.abs(dx) >= 1) this.dir = Math.sign(dx);
    this.step_end();
  }

  request_anchor(): void {
    this.deps
      .invoke("get_window_top_anchor")
      .then((reply) => {
        this.anchor = anchor_of(reply);
      })
      .catch(() => {
        // The previous anchor stays in use.
      });
  }

  private window_top(work: Rect, band: HitBand, now: number): void {
    this.anchorTick += 1;
    if (this.anchorTick % 2 === 0) this.request_anchor();
    const anchor = this.anchor;
    if (!anchor) {
      this.anchorNullTicks += 1;
      if (this.anchorNullTicks < ANCHOR_PATIENCE_TICKS) {
        this.stand();
        return;
      }
      this.stroll(work, band);
      return;
    }
    this.anchorNullTicks = 0;
    const v = this.speed();
    const pos = { ...this.state.position };
    const ty = Math.max(anchor.y + 2 - (band.y + band.height), work.y + 2 - band.y);
    const dy = ty - pos.y;
    if (Math.abs(dy) > 1) pos.y += Math.sign(dy) * Math.min(Math.max(2.5 * v, Math.abs(dy) / 5), Math.abs(dy));
    this.state.position = pos;

    const ib = this.deps.idle_band() ?? band;
    const minX = anchor.x + EDGE_INSET - ib.x;
    const maxX = anchor.x + anchor.width - EDGE_INSET - (ib.x + ib.width);
    const span = maxX - minX;
    const need = 1.2 * ib.width;

    const debug = [
      "wt",
      `nail=${this.nailCenter ? 1 : 0}`,
      `span=${Math.round(span)}`,
      `bw=${Math.round(ib.width)}`,
      `bx=${Math.round(ib.x)}`,
      `x=${Math.round(pos.x)}`,
      `dir=${this.dir}`,
      `anim=${this.deps.player()?.currentAnimation ?? ""}`,
    ].join(" ");
    if (debug !== this.lastDebug) {
      this.lastDebug = debug;
      this.deps.invoke("frontend_dbg", { msg: debug }).catch(() => {});
    }

    // Hysteresis: a pet nailed to a narrow window waits for clearly more room.
    const too_narrow = this.nailCenter ? span <= need + 0.5 * ib.width : span < need;
    if (too_narrow) {
      this.nailCenter = true;
      this.move_to(anchor.x + anchor.width / 2 - (ib.x + ib.width / 2), pos.y, true);
      this.stand();
      this.deps.push();
      return;
    }
    this.nailCenter = false;
    const step = Math.max(1, Math.round(v / 2));
    let x = Math.min(Math.max(pos.x, minX), maxX) + step * this.dir;
    if (x <= minX) {
      x = minX;
      if (now - this.lastTurnAt >= TURN_GAP_MS) {
        this.dir = 1;
        this.lastTurnAt = now;
      }
    } else if (x >= maxX) {
      x = maxX;
      if (now - this.lastTurnAt >= TURN_GAP_MS) {
        this.dir = -1;
        this.lastTurnAt = now;
      }
    }
    this.move_to(x, pos.y, true);
    this.step_end();
  }

  private tease(band: HitBand, now: number): void {
    const cursor = this.state.cursor;
    if (!cursor) return;
    if (this.lastCursorT > 0) {
      const dt = Math.max(1, now - this.lastCursorT);
      const sample = (Math.hypot(cursor.x - this.lastCursorX, cursor.y - this.lastCursorY) / dt) * ROAM_TICK_MS;
      this.emaSpeed = this.emaSpeed * 0.6 + sample * 0.4;
    }
    this.lastCursorX = cursor.x;
    this.lastCursorY = cursor.y;
    this.lastCursorT = now;

    const speed = Math.min(32, Math.max(4, this.emaSpeed || 4));
    const pos = this.state.position;
    const cx = pos.x + band.x + band.width / 2;
    const cy = pos.y + band.y + band.height / 2;
    const dx = cursor.x - cx;
    const dy = cursor.y - cy;
    const dist = Math.hypot(dx, dy);

    if (this.teasePhase === "jump") {
      if (now >= this.teaseUntil) {
        this.teasePhase = "flee";
        this.teaseUntil = now + TEASE_FLEE_MS;
      }
      return;
    }
    if (this.teasePhase === "flee") {
      if (now >= this.teaseUntil) {
        this.teasePhase = "chase";
        return;
      }
      if (dist > 1) {
        this.move_to(pos.x - (dx / dist) * speed, pos.y - (dy / dist) * speed, true);
        if (Math.abs(dx) >= 1) this.dir = dx < 0 ? 1 : -1;
        this.step_end();
      }
      return;
    }
    if (dist < TEASE_JUMP_DISTANCE) {
      this.teasePhase = "jump";
      this.teaseUntil = now + TEASE_JUMP_MS;
      const player = this.deps.player();
      if (!this.state.chainActive && player?.has("jumping")) player.play("jumping");
      return;
    }
    this.move_to(pos.x + (dx / dist) * speed, pos.y + (dy / dist) * speed, true);
    if (Math.abs(dx) >= 1) this.dir = Math.sign(dx);
    this.step_end();
  }

  /** "settings-changed" with another `roamMode`. */
  on_mode_change(value: unknown): void {
    const { state } = this;
    const mode = normalise_roam_mode(value);
    if (this.deps.dancing()) this.deps.stop_dance();
    state.roamPauseEnd = 0;
    state.bossReturnPauseEnd = 0;
    if (mode !== "fixed") state.selfPlayHoldUntil = this.deps.now() + MODE_CHANGE_SELF_PLAY_HOLD_MS;
    this.deps.stop_chain();
    this.deps.reset_behaviour();
    this.clear_target();
    const player = this.deps.player();
    if (mode === "fixed") {
      player?.play("idle");
      return;
    }
    if (mode === "bottom-stroll") {
      const bottom = this.bottom_line();
      if (bottom !== null) {
        state.position = this.deps.clamp(state.position.x, bottom);
        this.deps.push();
      }
    } else if (mode === "window-top") {
      this.request_anchor();
      this.nailCenter = false;
    }
    const running = this.dir < 0 ? "running-left" : "running-right";
    player?.play(player.has(running) ? running : "idle");
  }

  /** "menu-mode-picked" {kind: "roam"}; the mode itself arrives as a settings change. */
  on_roam_picked(): void {
    this.state.roamPauseEnd = 0;
    this.state.bossReturnPauseEnd = 0;
    this.deps.stop_chain();
    this.deps.reset_behaviour();
    this.clear_target();
  }
}

export function roam_mode_of(settings: Record<string, unknown> | null): RoamMode {
  return normalise_roam_mode(setting_string(settings, "roamMode", "fixed"));
}
