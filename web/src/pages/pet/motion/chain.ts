// Animation chains: every reaction of the pet plays an animation a number of
// times with short gaps and then falls back to "idle". One chain at a time; a
// generation counter makes the steps and watchdogs of older chains harmless.

import type { TimerId, Timers } from "../../../lib/timers";
import { animation_play_estimate, type PetManifest } from "../../../lib/sprite/manifest";
import type { PlayOptions } from "../../../lib/sprite/sprite_player";

export const CHAIN_GAP_MS = 60;
export const WATCHDOG_MIN_MS = 5000;

/** What a chain needs of the player. */
export interface ChainPlayer {
  has(name: string): boolean;
  play(name: string, options?: PlayOptions): void;
}

/** The flags other parts of the page read; the dance also raises `chainActive`. */
export interface ChainFlags {
  chainActive: boolean;
  rapid: boolean;
}

export interface ChainDeps {
  timers: Timers;
  flags: ChainFlags;
  player: () => ChainPlayer | null;
  manifest: () => PetManifest | null;
  log_error: (msg: string) => void;
}

export function watchdog_ms(estimate: number): number {
  return Math.max(WATCHDOG_MIN_MS, Math.round(estimate * 1.5 + 2000));
}

export class ChainController {
  private generation = 0;
  private anim = "";
  private remaining = 0;
  private gapTimer: TimerId | null = null;
  private watchdogTimer: TimerId | null = null;

  constructor(private readonly deps: ChainDeps) {}

  get chainAnimation(): string {
    return this.anim;
  }

  get remainingRepeats(): number {
    return this.remaining;
  }

  /** The rapid timer ends a burst about `most` plays after the last press. */
  cap_remaining(most: number): void {
    if (this.remaining > most) this.remaining = most;
  }

  private estimate(name: string): number {
    return animation_play_estimate(this.deps.manifest(), name);
  }

  stop_chain(): void {
    this.generation++;
    this.deps.flags.chainActive = false;
    this.deps.flags.rapid = false;
    this.cancel_gap();
    this.cancel_watchdog();
  }

  play_chain(name: string, repeats = 3, restart = false): void {
    const player = this.deps.player();
    if (!player || !player.has(name)) return;
    if (restart) this.stop_chain();
    this.anim = name;
    this.remaining = repeats;
    if (this.deps.flags.chainActive) {
      // The running chain's finish picks the new animation and count up.
      this.arm_watchdog(this.estimate(name) * repeats);
      return;
    }
    this.deps.flags.chainActive = true;
    const generation = ++this.generation;
    this.arm_watchdog(this.estimate(name) * repeats);
    this.step(generation);
  }

  play_sequence(names: string[]): void {
    const player = this.deps.player();
    if (!player) return;
    const kept = names.filter((name) => player.has(name));
    if (kept.length === 0) return;
    this.stop_chain();
    this.deps.flags.chainActive = true;
    const generation = ++this.generation;
    this.arm_watchdog(kept.reduce((sum, name) => sum + this.estimate(name), 0));
    const next = (index: number) => {
      if (generation !== this.generation) return;
      const current = this.deps.player();
      if (!current) return;
      current.play(kept[index]!, {
        onFinished: () => {
          if (generation !== this.generation) return;
          if (index + 1 < kept.length) {
            this.gap(() => next(index + 1));
          } else {
            this.deps.flags.chainActive = false;
            this.cancel_watchdog();
            current.play("idle");
          }
        },
      });
    };
    next(0);
  }

  private step(generation: number): void {
    if (generation !== this.generation) return;
    const player = this.deps.player();
    if (!player) return;
    player.play(this.anim, {
      onFinished: () => {
        if (generation !== this.generation) return;
        this.remaining -= 1;
        if (this.remaining > 0) {
          this.gap(() => this.step(generation));
          return;
        }
        this.deps.flags.chainActive = false;
        this.deps.flags.rapid = false;
        this.cancel_watchdog();
        player.play("idle");
      },
    });
  }

  private gap(fn: () => void): void {
    this.cancel_gap();
    this.gapTimer = this.deps.timers.setTimeout(() => {
      this.gapTimer = null;
      fn();
    }, CHAIN_GAP_MS);
  }

  private cancel_gap(): void {
    if (this.gapTimer !== null) this.deps.timers.clearTimeout(this.gapTimer);
    this.gapTimer = null;
  }

  private cancel_watchdog(): void {
    if (this.watchdogTimer !== null) this.deps.timers.clearTimeout(this.watchdogTimer);
    this.watchdogTimer = null;
  }

  private arm_watchdog(estimate: number): void {
    this.cancel_watchdog();
    const generation = this.generation;
    this.watchdogTimer = this.deps.timers.setTimeout(() => {
      this.watchdogTimer = null;
      if (generation !== this.generation || !this.deps.flags.chainActive) return;
      this.deps.flags.chainActive = false;
      this.deps.flags.rapid = false;
      this.deps.player()?.play("idle");
      this.deps.log_error(`chain watchdog force-finish anim=${this.anim} remaining=${this.remaining}`);
    }, watchdog_ms(estimate));
  }
}
