// The pet's own initiative (the once-a-second idle loop) and what it does when
// clicked, double clicked, clicked in a burst, hovered or drawn a gesture at.
// The pointer part decides what a click is; this part picks animation and line.

import { is_escape_animation } from "../../../lib/escape";
import { action_animations, animation_play_estimate, has_animation, type PetManifest } from "../../../lib/sprite/manifest";
import { dozing, setting_bool, setting_number, setting_string, type BehaviourKindName, type PetPageState } from "../pet_state";
import type { PetModules } from "../seams";

export const IDLE_TICK_MS = 1000;
export const COMPANION_AWARD_MS = 3_600_000;
export const KARMA_INTERVAL_MS = 10_000;
export const SELF_PLAY_REST_MS = 40_000;
export const NO_DOZE_AFTER_START_MS = 480_000;
export const RAPID_REPEATS = 9999;

const GESTURE_ANIMATIONS: Readonly<Record<string, string>> = {
  circle: "review",
  zigzag: "shy",
  "swipe-h": "running",
  "swipe-v": "jumping",
};

const RAPID_ANIMATIONS = ["excited", "jumping", "waving"];

export interface BehaviourPlayer {
  readonly currentAnimation: string;
  has(name: string): boolean;
  play(name: string): void;
}

export interface BehaviourChains {
  readonly chainAnimation: string;
  play_chain(name: string, repeats?: number, restart?: boolean): void;
  play_sequence(names: string[]): void;
  stop_chain(): void;
}

export interface BehaviourDeps {
  state: PetPageState;
  chains: BehaviourChains;
  player: () => BehaviourPlayer | null;
  manifest: () => PetManifest | null;
  modules: Pick<PetModules, "speech" | "intimacy" | "escape" | "dance" | "stats">;
  now: () => number;
  random: () => number;
  local_hour: (now: number) => number;
  /** Presses the pointer part keeps of the last second. */
  press_count: () => number;
  /** The burst answers the hover too: hover start 0, hover marked as fired. */
  reset_hover: () => void;
  arm_rapid_timer: () => void;
}

export class BehaviourLoop {
  companionMs = 0;
  karmaSince = 0;
  dozeCycleMs = 0;
  lastSelfPlayAt = 0;
  lastClickAction = "";
  readonly pageStartedAt: number;

  constructor(private readonly deps: BehaviourDeps) {
    this.pageStartedAt = deps.now();
  }

  private get state(): PetPageState {
    return this.deps.state;
  }

  private estimate(name: string): number {
    return animation_play_estimate(this.deps.manifest(), name);
  }

  private lines_on(): boolean {
    return setting_bool(this.state.settings, "linesEnabled", true);
  }

  private reaction(key: string): void {
    const text = this.deps.modules.speech.reaction_text(key);
    if (text) this.deps.modules.speech.show_bubble(text);
  }

  private say_tagged(animation: string, allow_custom: boolean): boolean {
    const { speech } = this.deps.modules;
    if (!speech.lines_loaded()) return false;
    const line = speech.pick_tagged_line(animation, allow_custom);
    if (!line) return false;
    speech.say_line(line);
    return true;
  }

  private escape_idle(): boolean {
    return this.deps.modules.escape.phase() === "idle";
  }

  idle_tick(): void {
    const { state, modules } = this.deps;
    const player = this.deps.player();
    if (!state.settings || !player || !this.escape_idle()) return;
    const now = this.deps.now();
    const settings = state.settings;
    const shown = !state.pageHidden && !state.bossHidden;

    if (shown) {
      this.companionMs += IDLE_TICK_MS;
      modules.stats.add_companion_time(IDLE_TICK_MS);
      if (this.companionMs >= COMPANION_AWARD_MS) {
        this.companionMs -= COMPANION_AWARD_MS;
        modules.intimacy.award_intimacy("companion");
      }
    }

    const resting = player.currentAnimation === "idle" || player.currentAnimation === "doze";
    if (state.petId === "xiaojue" && resting && shown) {
      if (this.karmaSince === 0) this.karmaSince = now;
      if (now - this.karmaSince >= KARMA_INTERVAL_MS) {
        this.karmaSince = now;
        modules.speech.show_karma_line();
      }
    } else {
      this.karmaSince = 0;
    }

    const hour = this.deps.local_hour(now);
    if (hour >= 23) modules.speech.try_behaviour_line("lateNight");
    else if (hour >= 18) modules.speech.try_behaviour_line("offwork");

    const asleep = dozing(state, now);
    if (asleep) {
      this.dozeCycleMs += IDLE_TICK_MS;
      if (this.dozeCycleMs >= Math.max(1000, this.estimate("doze"))) {
        this.dozeCycleMs = 0;
        if (this.deps.random() < 0.4) modules.speech.try_behaviour_line("snore");
      }
    } else {
      this.dozeCycleMs = 0;
    }

    if (now < state.selfPlayHoldUntil) return;

    if (
      setting_bool(settings, "idleSelfPlay", true) &&
      now - state.lastInteractionAt >= setting_number(settings, "idleThresholdMs", 45_000) &&
      now - this.lastSelfPlayAt >= setting_number(settings, "idleActionFrequencyMs", 120_000) &&
      !state.chainActive &&
      !state.dragging &&
      !state.bossHidden &&
      !asleep &&
      !state.pageHidden &&
      !state.menuOpen
    ) {
      this.lastSelfPlayAt = now;
      const name = this.pick_idle_action();
      if (name) {
        this.deps.chains.play_chain(name, name === "failed" ? 1 : 3);
        return;
      }
    }

    if (state.chainActive || state.dragging || state.bossHidden || state.pageHidden) return;

    const current = state.behaviour;
    if (current.kind !== "idle" && now < current.until) {
      if (player.currentAnimation === "idle") {
        this.deps.chains.play_chain(current.kind, this.repeats_for(current.kind, current.until - now));
      }
      return;
    }

    if (player.currentAnimation !== "idle" || now < current.until || now - this.lastSelfPlayAt < SELF_PLAY_REST_MS) return;

    const r = this.deps.random();
    let kind: BehaviourKindName = r < 0.6 ? "idle" : r < 0.8 ? "waiting" : "doze";
    if (kind === "doze" && now - this.pageStartedAt < NO_DOZE_AFTER_START_MS) kind = "waiting";
    if (kind !== "idle" && !player.has(kind)) kind = "idle";

    if (kind === "idle") {
      state.behaviour = { kind: "idle", until: now + 40_000 + this.deps.random() * 80_000 };
      return;
    }
    const duration = kind === "waiting" ? 18_000 + this.deps.random() * 12_000 : 30_000 + this.deps.random() * 30_000;
    state.behaviour = { kind, until: now + duration };
    this.deps.chains.play_chain(kind, this.repeats_for(kind, duration));

    if (kind === "doze" && modules.speech.try_behaviour_line("sleep")) return;
    if (this.lines_on()) this.say_tagged(kind, true);
  }

  private repeats_for(kind: string, ms: number): number {
    return Math.round(Math.max(1, ms / Math.max(1, this.estimate(kind))));
  }

  pick_idle_action(): string | null {
    const settings = this.state.settings;
    const manifest = this.deps.manifest();
    if (!settings || !manifest) return null;
    const idle_action = setting_string(settings, "idleAction", "random");
    if (idle_action === "follow") return this.pick_click_action();
    if (idle_action !== "random" && has_animation(manifest, idle_action)) return idle_action;
    const actions = action_animations(manifest);
    if (actions.length === 0) return null;
    return actions[Math.floor(this.deps.random() * actions.length)]!;
  }

  pick_click_action(): string {
    const manifest = this.deps.manifest();
    if (!manifest) return "waving";
    const settings = this.state.settings;
    const click_action = setting_string(settings, "clickAction", "waving");
    const fixed = has_animation(manifest, click_action) ? click_action : "waving";
    if (setting_string(settings, "clickActionMode", "random") !== "random") return fixed;

    const pools = settings?.clickActionPools;
    const pool =
      typeof pools === "object" && pools !== null && manifest.id !== undefined && Object.hasOwn(pools, manifest.id)
        ? (pools as Record<string, unknown>)[manifest.id]
        : undefined;
    let candidates: string[];
    if (pool === undefined) {
      candidates = action_animations(manifest);
    } else {
      const names = Array.isArray(pool) ? pool.filter((n): n is string => typeof n === "string") : [];
      candidates = names.filter((n) => has_animation(manifest, n) && !is_escape_animation(n, manifest.animations[n]));
      if (candidates.length === 0) return fixed;
    }
    if ((this.deps.modules.intimacy.stars() ?? 1) < 2) candidates = candidates.filter((n) => n !== "heart-hands");
    if (candidates.length === 0) return fixed;
    if (candidates.length > 1) {
      const playing = this.state.chainActive ? this.deps.chains.chainAnimation : "";
      const fresh = candidates.filter((n) => n !== this.lastClickAction && n !== playing);
      if (fresh.length > 0) candidates = fresh;
    }
    const picked = candidates[Math.floor(this.deps.random() * candidates.length)] ?? fixed;
    this.lastClickAction = picked;
    return picked;
  }

  react_to_press(): void {
    const now = this.deps.now();
    this.state.lastInteractionAt = now;
    if (dozing(this.state, now)) this.deps.modules.speech.try_behaviour_line("startle");
    this.deps.modules.intimacy.greet_night();
  }

  react_to_click(): void {
    if (this.state.bossHidden || !this.escape_idle() || this.state.menuOpen) return;
    const name = this.pick_click_action();
    this.deps.chains.play_chain(name, 3, true);
    // A third quick click is still a click, but it no longer talks.
    if (this.deps.press_count() >= 3) return;
    if (this.lines_on()) this.say_tagged(name, true);
  }

  react_to_double_click(): void {
    if (this.state.bossHidden || !this.escape_idle()) return;
    this.deps.chains.play_sequence(["waiting"]);
    if (this.lines_on()) this.reaction("doubleClick");
    this.deps.modules.intimacy.award_intimacy("doubleClick");
    this.deps.modules.intimacy.start_glow();
  }

  react_to_rapid_clicks(): void {
    if (this.state.bossHidden || !this.escape_idle()) return;
    const player = this.deps.player();
    const name = RAPID_ANIMATIONS.find((n) => player?.has(n));
    if (!name) return;
    this.deps.chains.stop_chain();
    this.deps.reset_hover();
    this.state.rapid = true;
    this.deps.chains.play_chain(name, RAPID_REPEATS);
    if (this.lines_on()) this.reaction("rapidClick");
    this.deps.modules.intimacy.start_glow();
    this.deps.arm_rapid_timer();
  }

  react_to_hover(): void {
    if (this.state.bossHidden || !this.escape_idle()) return;
    if (this.lines_on()) this.reaction("hover");
    this.state.lastInteractionAt = this.deps.now();
    this.deps.modules.intimacy.greet_night();
    this.deps.modules.intimacy.award_intimacy("hover");
  }

  react_to_gesture(gesture: string): void {
    const { state, modules } = this.deps;
    if (!Object.hasOwn(GESTURE_ANIMATIONS, gesture)) return;
    const name = GESTURE_ANIMATIONS[gesture]!;
    if (state.bossHidden || modules.dance.dancing()) return;
    if (state.rapid && !state.chainActive) state.rapid = false;
    if (state.rapid || !this.escape_idle()) return;
    const now = this.deps.now();
    if (dozing(state, now)) {
      // Waking ends the doze chain too; left running it would hold roaming and the
      // idle loop until its watchdog.
      this.deps.chains.stop_chain();
      state.behaviour = { kind: "idle", until: 0 };
      this.deps.player()?.play("idle");
      state.lastInteractionAt = now;
      return;
    }
    state.lastInteractionAt = now;
    modules.intimacy.greet_night();
    this.deps.chains.play_chain(name, 3);
    if (!this.lines_on()) return;
    const said = setting_bool(state.settings, "gestureLinesEnabled", true) && this.say_tagged(name, false);
    if (!said) this.reaction("gesturePlaceholder");
  }
}
