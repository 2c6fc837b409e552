// Intimacy as the pet page earns and shows it: one back-end kind per rewarded or
// punished interaction, the floating heart, the level-up, the golden glow, the
// star badge at five stars, the greetings from four stars and the neglect penalty.

import { read_stored_json, write_stored } from "../../../lib/pet_share_state";
import { local_date_string } from "../../../lib/local_date";
import { STORAGE_KEYS } from "../../../lib/storage_keys";
import type { ReactionKey } from "../speech/lines_tables";
import { Observable, setting_bool, type BaseDeps, type Emit, type Invoke, type SettingsJson, type TimerId } from "../pet_host";
import type { SpriteBox } from "../../../lib/sprite/sprite_player";

export type PageIntimacyKind = "hover" | "doubleClick" | "companion" | "roughDrag" | "neglect" | "line";

export const SERVICE_KINDS: Readonly<Record<PageIntimacyKind, string>> = {
  hover: "hover",
  doubleClick: "doubleClick",
  companion: "accompany",
  roughDrag: "drag",
  neglect: "neglect",
  line: "line",
};

export const FLOAT_MS = 2_000;
export const CONFETTI_MS = 2_300;
export const GLOW_FADE_MS = 600;
export const NEGLECT_CHECK_MS = 600_000;
export const NEGLECT_AFTER_MS = 10_800_000;
export const BADGE_CLOSE_HIDE_MS = 4_000;
const CONFETTI_COLOURS = ["#ff6b6b", "#ffd166", "#06d6a0", "#4d96ff", "#c77dff"];

export function stars_for_score(score: number): number {
  return 1 + [50, 150, 300, 500].filter((t) => score >= t).length;
}

export function float_text(delta: number): { text: string; minus: boolean } {
  return delta > 0 ? { text: `+${delta} ❤️`, minus: false } : { text: `\u2212${Math.abs(delta)} 💔`, minus: true };
}

export interface IntimacyRecord {
  petId: string;
  score: number;
  stars: number;
}

export interface FloatItem {
  id: number;
  text: string;
  minus: boolean;
  top: number;
  offsetX: number;
}

export interface ConfettiParticle {
  id: number;
  x: number;
  y: number;
  colour: string;
  dx: number;
  dy: number;
  rot: number;
}

export type GlowState = "off" | "on" | "fading";

export interface IntimacyView {
  record: IntimacyRecord | null;
  floats: FloatItem[];
  confetti: { burst: number; particles: ConfettiParticle[] }[];
  glow: GlowState;
  badge: { visibleSetting: boolean; top: number; closeShown: boolean };
}

/** Counts direction changes of a drag; three long swings back and forth make it rough. */
export class RoughDragTracker {
  private reversals = 0;
  private last_dir = 0;
  private seg_len = 0;
  private deducted = false;

  reset(): void {
    this.reversals = 0;
    this.last_dir = 0;
    this.seg_len = 0;
    this.deducted = false;
  }

  /** A horizontal step in physical pixels; true the one time the drag turns rough. */
  step(dx: number): boolean {
    if (dx === 0) return false;
    const dir = Math.sign(dx);
    if (this.last_dir !== 0 && dir !== this.last_dir) {
      if (this.seg_len >= 20) this.reversals += 1;
      this.seg_len = 0;
    }
    this.last_dir = dir;
    this.seg_len += Math.abs(dx);
    if (this.reversals >= 3 && !this.deducted) {
      this.deducted = true;
      return true;
    }
    return false;
  }
}

export interface IntimacyDeps extends BaseDeps {
  invoke: Invoke;
  emit: Emit;
  settings(): SettingsJson | null;
  current_pet_id(): string;
  sprite_box(): SpriteBox;
  /** Top row of the current animation's hit region, in frame pixels. */
  region_top(): number | null;
  play_chain(animation: string, repeats: number): void;
  show_reaction(key: ReactionKey, values?: Record<string, unknown>): void;
  dancing(): boolean;
  warn?: (message: string, error: unknown) => void;
}

export class IntimacyClient {
  readonly view: Observable<IntimacyView>;
  private readonly cache = new Map<string, number>();
  private readonly ready: Promise<void>;
  private readonly drag = new RoughDragTracker();
  private float_ids = 0;
  private bursts = 0;
  private glow_timers: TimerId[] = [];
  private badge_timer: TimerId | null = null;

  constructor(private readonly deps: IntimacyDeps) {
    this.view = new Observable<IntimacyView>({
      record: null,
      floats: [],
      confetti: [],
      glow: "off",
      badge: { visibleSetting: setting_bool(deps.settings(), "starBadgeVisible", true), top: 0, closeShown: false },
    });
    this.ready = this.migrate_intimacy_storage();
  }

  private patch(change: Partial<IntimacyView>): void {
    this.view.set({ ...this.view.get(), ...change });
  }

  private warn(message: string, error: unknown): void {
    (this.deps.warn ?? console.warn)(message, error);
  }

  /** Scores an older front end kept in browser storage move to the back end once. */
  private async migrate_intimacy_storage(): Promise<void> {
    const storage = this.deps.storage;
    let text: string | null = null;
    try {
      text = storage?.getItem(STORAGE_KEYS.intimacyLegacy) ?? null;
    } catch {
      return;
    }
    if (text === null) return;
    // The scores the back end did not take stay behind for the next start.
    const kept: Record<string, unknown> = {};
    try {
      const record = JSON.parse(text) as unknown;
      if (typeof record === "object" && record !== null && !Array.isArray(record)) {
        for (const [petId, entry] of Object.entries(record as Record<string, unknown>)) {
          const score = (entry as { score?: unknown } | null)?.score;
          if (typeof score !== "number" || !(score > 0)) continue;
          await this.deps.invoke("set_intimacy_score", { petId, score }).catch(() => void (kept[petId] = entry));
        }
      }
    } catch {
      // An unreadable record is dropped all the same.
    }
    try {
      if (Object.keys(kept).length > 0) storage?.setItem(STORAGE_KEYS.intimacyLegacy, JSON.stringify(kept));
      else storage?.removeItem(STORAGE_KEYS.intimacyLegacy);
    } catch {
      // Nothing more to do.
    }
  }

  current(): IntimacyRecord | null {
    return this.view.get().record;
  }

  stars(): number {
    return this.view.get().record?.stars ?? 1;
  }

  async fetch_intimacy(petId: string): Promise<IntimacyRecord | null> {
    await this.ready;
    try {
      const reply = (await this.deps.invoke("get_intimacy", { petId })) as { score?: unknown } | null;
      const score = typeof reply?.score === "number" ? reply.score : 0;
      this.cache.set(petId, score);
      return { petId, score, stars: stars_for_score(score) };
    } catch {
      return null;
    }
  }

  /** After the pet's sprite sheet is ready: its score, or 0 and one star when it cannot be read. */
  async load_pet(petId: string): Promise<IntimacyRecord> {
    const record = (await this.fetch_intimacy(petId)) ?? { petId, score: 0, stars: 1 };
    if (this.deps.current_pet_id() === petId) this.patch({ record });
    return record;
  }

  async add_intimacy_kind(petId: string, kind: PageIntimacyKind): Promise<number> {
    await this.ready;
    try {
      const reply = (await this.deps.invoke("add_intimacy", { petId, kind: SERVICE_KINDS[kind] })) as {
        score?: unknown;
        delta?: unknown;
      } | null;
      if (typeof reply?.score === "number") this.cache.set(petId, reply.score);
      return typeof reply?.delta === "number" ? reply.delta : 0;
    } catch {
      return 0;
    }
  }

  async award_intimacy(kind: PageIntimacyKind, options: { noFloat?: boolean } = {}): Promise<void> {
    const p = this.deps.current_pet_id();
    const before = stars_for_score(this.cache.get(p) ?? 0);
    const delta = await this.add_intimacy_kind(p, kind);
    if (this.deps.current_pet_id() !== p) return;
    const score = this.cache.get(p) ?? 0;
    const after = stars_for_score(score);
    this.patch({ record: { petId: p, score, stars: after } });
    this.deps.emit("intimacy-changed", { petId: p, score, stars: after }).catch(() => {});
    if (delta !== 0 && options.noFloat !== true) this.show_intimacy_float(delta);
    if (after > before) this.celebrate_level_up(after);
  }

  private content_top(): number {
    const box = this.deps.sprite_box();
    return box.dy + (box.size / 512) * (this.deps.region_top() ?? 0);
  }

  show_intimacy_float(delta: number): void {
    const floats = this.view.get().floats;
    const offsetX = floats.length === 0 ? 0 : this.deps.random() < 0.5 ? -30 : 30;
    const item: FloatItem = { id: ++this.float_ids, ...float_text(delta), top: this.content_top() - 4, offsetX };
    this.patch({ floats: [...floats, item] });
    this.deps.timers.setTimeout(() => this.patch({ floats: this.view.get().floats.filter((f) => f.id !== item.id) }), FLOAT_MS);
  }

  burst_confetti(): void {
    const burst = ++this.bursts;
    const box = this.deps.sprite_box();
    const r = this.deps.random;
    const particles: ConfettiParticle[] = [];
    for (let i = 0; i < 24; i++) {
      const a = r() * 2 * Math.PI;
      const s = 60 + 80 * r();
      particles.push({
        id: burst * 100 + i,
        x: box.dx + box.size / 2,
        y: box.dy + box.size / 2,
        colour: CONFETTI_COLOURS[i % 5]!,
        dx: Math.cos(a) * s,
        dy: Math.sin(a) * s + 90,
        rot: 720 * r() - 360,
      });
    }
    this.patch({ confetti: [...this.view.get().confetti, { burst, particles }] });
    this.deps.timers.setTimeout(
      () => this.patch({ confetti: this.view.get().confetti.filter((b) => b.burst !== burst) }),
      CONFETTI_MS,
    );
  }

  start_glow(): void {
    if (this.stars() < 5) return;
    for (const t of this.glow_timers.splice(0)) this.deps.timers.clearTimeout(t);
    this.patch({ glow: "on" });
    const t = 5_000 + 3_000 * this.deps.random();
    this.glow_timers.push(
      this.deps.timers.setTimeout(() => this.patch({ glow: "fading" }), t),
      this.deps.timers.setTimeout(() => this.patch({ glow: "off" }), t + GLOW_FADE_MS),
    );
  }

  celebrate_level_up(stars: number): void {
    this.deps.play_chain("jumping", 3);
    this.deps.show_reaction("levelUp", { N: stars });
    if (!setting_bool(this.deps.settings(), "reducedMotion", false)) this.burst_confetti();
    this.start_glow();
  }

  greet_morning(): void {
    this.greet("morning", (h) => h < 10, "goodMorning");
  }

  greet_night(): void {
    this.greet("night", (h) => h >= 21, "goodNight");
  }

  private greet(slot: "morning" | "night", hour_ok: (h: number) => boolean, line: ReactionKey): void {
    if (this.stars() < 4) return;
    const now = this.deps.clock();
    if (!hour_ok(new Date(now).getHours())) return;
    const today = local_date_string(now);
    const stored = read_stored_json(this.deps.storage, STORAGE_KEYS.greet);
    const record: Record<string, unknown> = typeof stored === "object" && stored !== null && !Array.isArray(stored) ? { ...stored } : {};
    if (record[slot] === today) return;
    record[slot] = today;
    write_stored(this.deps.storage, STORAGE_KEYS.greet, JSON.stringify(record));
    this.deps.show_reaction(line);
    this.start_glow();
  }

  /** The 10-minute check: a pet nobody touched for three hours loses a little. */
  neglect_tick(last_interaction_at: number): void {
    if (this.deps.clock() - last_interaction_at >= NEGLECT_AFTER_MS) void this.award_intimacy("neglect");
  }

  /** At every press on the pet. */
  reset_drag(): void {
    this.drag.reset();
  }

  /** Each pointer move of a drag: the horizontal step in physical pixels. */
  drag_step(dx: number): void {
    if (this.deps.dancing() || !this.drag.step(dx)) return;
    void this.award_intimacy("roughDrag");
    if (setting_bool(this.deps.settings(), "linesEnabled", true)) this.deps.show_reaction("roughDrag");
  }

  // ---- star badge -------------------------------------------------------------

  /** The badge's top from the cursor poll; small moves are ignored. */
  set_badge_top(top: number): void {
    const badge = this.view.get().badge;
    if (Math.abs(top - badge.top) > 1) this.patch({ badge: { ...badge, top } });
  }

  press_badge(): void {
    const badge = this.view.get().badge;
    this.patch({ badge: { ...badge, closeShown: !badge.closeShown } });
    if (this.badge_timer !== null) this.deps.timers.clearTimeout(this.badge_timer);
    this.badge_timer = this.deps.timers.setTimeout(() => {
      this.badge_timer = null;
      this.patch({ badge: { ...this.view.get().badge, closeShown: false } });
    }, BADGE_CLOSE_HIDE_MS);
  }

  async close_badge(): Promise<void> {
    if (this.badge_timer !== null) this.deps.timers.clearTimeout(this.badge_timer);
    this.badge_timer = null;
    this.patch({ badge: { ...this.view.get().badge, closeShown: false, visibleSetting: false } });
    const settings = this.deps.settings();
    if (!settings) return;
    try {
      await this.deps.invoke("set_settings", { settings: { ...settings, starBadgeVisible: false } });
    } catch (error) {
      this.warn("set_settings failed", error);
    }
  }

  on_settings_changed(next: SettingsJson): void {
    const visible = setting_bool(next, "starBadgeVisible", true);
    const badge = this.view.get().badge;
    if (visible !== badge.visibleSetting) this.patch({ badge: { ...badge, visibleSetting: visible } });
  }

  /** Whether the badge shows, given what the page knows of boss key and escape trace. */
  badge_shown(boss_hidden: boolean, trace_shown: boolean): boolean {
    const v = this.view.get();
    return v.record !== null && v.record.stars >= 5 && v.badge.visibleSetting && !boss_hidden && !trace_shown;
  }

  dispose(): void {
    for (const t of this.glow_timers.splice(0)) this.deps.timers.clearTimeout(t);
    if (this.badge_timer !== null) this.deps.timers.clearTimeout(this.badge_timer);
  }
}

/**
 * The badge's press zone for the click-through decision, in physical pixels
 * relative to the window: the badge and, to its right, its close button.
 */
export function star_badge_zone(window_width: number, top: number, scale: number): { x0: number; x1: number; y0: number; y1: number } {
  const c = window_width / 2;
  return { x0: c - 13 * scale, x1: c + 59 * scale, y0: (top - 4) * scale, y1: (top + 26) * scale };
}
