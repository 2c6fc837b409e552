// What the pet page's core (player, window, roaming, behaviour) asks of the
// speech, intimacy, escape, dance and weekly-stats modules, and what it offers
// them. The no-op set lets the core run on its own.

import type { ComponentType } from "preact";
import type { Timers } from "../../lib/timers";
import type { ChainController } from "./motion/chain";
import type { AnimationHitRegion, HitRegionReporter } from "../../lib/sprite/hit_region";
import type { PetLayout, Rect } from "./motion/layout";
import type { PetManifest } from "../../lib/sprite/manifest";
import type { EscapePhase, PetPageState, PetSettings } from "./pet_state";
import type { SpritePlayer } from "../../lib/sprite/sprite_player";

export interface SpokenLine {
  text: string;
  gold: boolean;
}

export interface BubbleOptions {
  ttlMs?: number;
  gold?: boolean;
}

export interface SpeechSeam {
  show_bubble(text: string, options?: BubbleOptions): void;
  hide_bubble(): void;
  /** An identity, custom or dance line (awards "line" without a float); none does nothing. */
  say_line(line: SpokenLine | null): void;
  /** The identity's lines have arrived. */
  lines_loaded(): boolean;
  pick_tagged_line(animation: string, allowCustom?: boolean): SpokenLine | null;
  /** A line of the built-in reaction table ("doubleClick", "gateTip", …) with its placeholders filled. */
  reaction_text(key: string, values?: Record<string, string | number>): string;
  /** A once-a-day behaviour line ("sleep", "snore", "startle", "offwork", "lateNight"); true when shown. */
  try_behaviour_line(key: string): boolean;
  /** One of the "xiaojue" karma lines, shown with the default time to live. */
  show_karma_line(): void;
}

export interface IntimacySeam {
  /** Reads the pet's intimacy before the pet is shown; a failure counts as score 0, one star. */
  load_pet(petId: string): Promise<void>;
  /** Stars of the pet shown, null while not loaded. */
  stars(): number | null;
  award_intimacy(kind: string, options?: { noFloat?: boolean }): void;
  start_glow(): void;
  greet_morning(): void;
  greet_night(): void;
  /** Every press on the pet starts a new rough-drag count. */
  rough_drag_reset(): void;
  /** One horizontal step of a drag, physical pixels (not while dancing). */
  rough_drag_step(dx: number): void;
}

export interface EscapeSeam {
  phase(): EscapePhase;
  start_escape(forced?: boolean): boolean;
  return_from_escape(reason: "timeout" | "click" | "escape"): void;
  cancel_escape(): void;
  reset_escape_for_boss(): void;
  /** While gone: the trace's rectangle in physical pixels relative to the window. */
  trace_rect(): Rect | null;
}

export interface DanceSeam {
  dancing(): boolean;
  /** Also the click on the pet while dancing (next clip). */
  start_dance(): void;
  stop_dance(playIdle?: boolean): void;
  /** The dance asked for this change of the active pet (no stop, no bubble reset). */
  owns_pet_change(): boolean;
  /** The pet the dance asked for has been loaded. */
  pet_loaded(petId: string): void;
}

export interface StatsSeam {
  count_animation(name: string): void;
  add_companion_time(ms: number): void;
  set_live_pet(petId: string): void;
  set_live_animation(name: string): void;
}

/** What the page core offers the modules. */
export interface PetPageApi {
  readonly state: PetPageState;
  readonly chains: ChainController;
  readonly hit: HitRegionReporter;
  readonly timers: Timers;
  now(): number;
  random(): number;
  settings(): PetSettings | null;
  /** Replaces the settings copy and sends it whole with `set_settings`. */
  save_settings(next: PetSettings): Promise<void>;
  player(): SpritePlayer | null;
  manifest(): PetManifest | null;
  layout(): PetLayout;
  canvas(): HTMLCanvasElement | null;
  /** The behaviour back to {idle, 0}. */
  reset_behaviour(): void;
  /** The page has loaded its pet and may show the bubble, badge, floats and trace. */
  ready(): boolean;
}

export interface PetModules {
  speech: SpeechSeam;
  intimacy: IntimacySeam;
  escape: EscapeSeam;
  dance: DanceSeam;
  stats: StatsSeam;
  /** Called when an animation starts, after its hit region was reported. */
  on_animation_change?(name: string): void;
  /** A new animation's region, before its band is sent (the bubble rises to its top). */
  on_region?(region: AnimationHitRegion): void;
  /** Every "settings-changed", after the core's own handling; `prev` null at the first. */
  on_settings_changed?(prev: PetSettings | null, next: PetSettings): void;
  /** Subscriptions and timers of the modules, started once the pet is shown; returns the stop. */
  start?(): () => void;
  /** The overlays (bubble, badge, floats, trace, dance layer) drawn above the canvas. */
  Overlay?: ComponentType;
}

export function noop_modules(): PetModules {
  return {
    speech: {
      show_bubble: () => {},
      hide_bubble: () => {},
      say_line: () => {},
      lines_loaded: () => false,
      pick_tagged_line: () => null,
      reaction_text: () => "",
      try_behaviour_line: () => false,
      show_karma_line: () => {},
    },
    intimacy: {
      load_pet: async () => {},
      stars: () => null,
      award_intimacy: () => {},
      start_glow: () => {},
      greet_morning: () => {},
      greet_night: () => {},
      rough_drag_reset: () => {},
      rough_drag_step: () => {},
    },
    escape: {
      phase: () => "idle",
      start_escape: () => false,
      return_from_escape: () => {},
      cancel_escape: () => {},
      reset_escape_for_boss: () => {},
      trace_rect: () => null,
    },
    dance: {
      dancing: () => false,
      start_dance: () => {},
      stop_dance: () => {},
      owns_pet_change: () => false,
      pet_loaded: () => {},
    },
    stats: {
      count_animation: () => {},
      add_companion_time: () => {},
      set_live_pet: () => {},
      set_live_animation: () => {},
    },
  };
}
