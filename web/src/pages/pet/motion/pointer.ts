// Presses, moves and releases of the left button on the pet: drags that move the
// window through the back end, and clicks, double clicks and rapid-click bursts.

import type { TimerId, Timers } from "../../../lib/timers";
import { setting_bool, type PetPageState, type PetSettings } from "../pet_state";
import type { DanceSeam, EscapeSeam, IntimacySeam } from "../seams";

export const DRAG_START_PX = 4;
export const DOUBLE_CLICK_MS = 300;
export const PRESS_WINDOW_MS = 1000;
export const RAPID_PRESSES = 5;
export const RAPID_COOLDOWN_MS = 2000;
export const RAPID_TIMER_MS = 1000;
export const RAPID_TAIL_REPEATS = 3;
export const DROP_ROAM_PAUSE_MS = 2000;

export interface PointerReactions {
  react_to_press(): void;
  react_to_click(): void;
  react_to_double_click(): void;
  react_to_rapid_clicks(): void;
}

export interface PointerDeps {
  state: PetPageState;
  timers: Timers;
  now: () => number;
  reactions: () => PointerReactions;
  stop_chain: () => void;
  cap_remaining: (most: number) => void;
  play_idle: () => void;
  reset_behaviour: () => void;
  escape: Pick<EscapeSeam, "phase" | "return_from_escape">;
  dance: Pick<DanceSeam, "dancing" | "start_dance" | "stop_dance">;
  intimacy: Pick<IntimacySeam, "rough_drag_reset" | "rough_drag_step">;
  /** Keeps a move on screen; `cursor` (physical pixels) is where a drag holds the pet. */
  clamp: (x: number, y: number, cursor?: { x: number; y: number }) => { x: number; y: number };
  push: () => void;
  save_settings: (next: PetSettings) => void;
  emit: (event: string, payload: unknown) => void;
}

export class PointerController {
  pressTimes: number[] = [];
  lastClickAt = 0;
  rapidCooldownEnd = 0;
  private accX = 0;
  private accY = 0;
  private rapidTimer: TimerId | null = null;

  constructor(private readonly deps: PointerDeps) {}

  private get state(): PetPageState {
    return this.deps.state;
  }

  /** Arms (or re-arms) the timer that lets a burst end about three plays after the last press. */
  arm_rapid_timer(): void {
    if (this.rapidTimer !== null) this.deps.timers.clearTimeout(this.rapidTimer);
    this.rapidTimer = this.deps.timers.setTimeout(() => {
      this.rapidTimer = null;
      this.deps.cap_remaining(RAPID_TAIL_REPEATS);
    }, RAPID_TIMER_MS);
  }

  dispose(): void {
    if (this.rapidTimer !== null) this.deps.timers.clearTimeout(this.rapidTimer);
    this.rapidTimer = null;
  }

  /** A left press; true when the press was taken (the caller captures the pointer). */
  press(): boolean {
    const { state, deps } = this;
    const phase = deps.escape.phase();
    if (phase === "gone") {
      deps.escape.return_from_escape("click");
      return false;
    }
    if (phase !== "idle") return false;
    if (!deps.dance.dancing()) {
      const now = deps.now();
      deps.reactions().react_to_press();
      deps.intimacy.rough_drag_reset();
      if (state.rapid && !state.chainActive) state.rapid = false;
      if (state.rapid) {
        this.arm_rapid_timer();
      } else {
        this.pressTimes = this.pressTimes.filter((t) => now - t <= PRESS_WINDOW_MS);
        this.pressTimes.push(now);
        if (this.pressTimes.length >= RAPID_PRESSES && now >= this.rapidCooldownEnd) {
          this.pressTimes = [];
          this.rapidCooldownEnd = now + RAPID_COOLDOWN_MS;
          deps.reactions().react_to_rapid_clicks();
        }
      }
    }
    state.pointerDown = true;
    this.accX = 0;
    this.accY = 0;
    return true;
  }

  /** A pointer move by (dx, dy) logical pixels; `at` is the pointer in the page, when known. */
  move(dx: number, dy: number, at?: { x: number; y: number }): void {
    const { state, deps } = this;
    if (!state.pointerDown) return;
    const s = state.scale;
    this.accX += dx * s;
    this.accY += dy * s;
    if (!state.dragging) {
      if (Math.hypot(this.accX, this.accY) < DRAG_START_PX * s) return;
      state.dragging = true;
    }
    if (!deps.dance.dancing()) deps.intimacy.rough_drag_step(dx * s);
    const x = state.position.x + this.accX;
    const y = state.position.y + this.accY;
    state.position = deps.clamp(x, y, at ? { x: x + at.x * s, y: y + at.y * s } : undefined);
    this.accX = 0;
    this.accY = 0;
    deps.push();
  }

  cancel(): void {
    this.state.pointerDown = false;
    this.state.dragging = false;
  }

  /** Release of the left button. */
  release(): void {
    const { state, deps } = this;
    if (!state.pointerDown) return;
    state.pointerDown = false;
    const now = deps.now();
    if (state.dragging) {
      state.dragging = false;
      this.save_drop(now);
      if (deps.dance.dancing()) return;
      deps.stop_chain();
      deps.reset_behaviour();
      deps.play_idle();
      return;
    }
    if (deps.dance.dancing()) {
      if (now - this.lastClickAt <= DOUBLE_CLICK_MS) {
        this.lastClickAt = 0;
        deps.dance.stop_dance();
      } else {
        this.lastClickAt = now;
        deps.dance.start_dance();
      }
      return;
    }
    if (state.rapid || now < this.rapidCooldownEnd) return;
    if (now - this.lastClickAt <= DOUBLE_CLICK_MS && this.pressTimes.length < 3) {
      this.lastClickAt = 0;
      deps.reactions().react_to_double_click();
    } else {
      this.lastClickAt = now;
      deps.reactions().react_to_click();
    }
  }

  /** Dragging the pet always ends roaming: the drop is saved as a fixed position. */
  private save_drop(now: number): void {
    const { state, deps } = this;
    if (!state.settings) return;
    state.roamPauseEnd = now + DROP_ROAM_PAUSE_MS;
    deps.save_settings({
      ...state.settings,
      petX: Math.round(state.position.x),
      petY: Math.round(state.position.y),
      roamMode: "fixed",
    });
  }

  /** The right click: with click-through on, the back end's mouse hook opens the menu instead. */
  context_menu(): void {
    if (!setting_bool(this.state.settings, "clickThroughEnabled", true)) this.deps.emit("pet-context-menu", {});
  }
}
