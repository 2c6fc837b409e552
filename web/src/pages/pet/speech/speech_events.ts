// Bubbles that answer events rather than the pet's own mood: a link import and a
// new version on offer.

import type { ReactionKey } from "./lines_tables";
import { setting_bool, type SettingsJson, type TimerId, type Timers } from "../pet_host";

export const EVENT_BUBBLE_TTL_MS = 8_000;
export const UPDATE_FIRST_CHECK_MS = 8_000;
export const UPDATE_INTERVAL_MS = 24 * 60 * 60 * 1000;

export interface SpeechEventDeps {
  timers: Timers;
  settings(): SettingsJson | null;
  show_reaction(key: ReactionKey, values?: Record<string, unknown>, ttlMs?: number): void;
  /** The shell updater's check: the version on offer, or null. */
  check_update(): Promise<{ version: string } | null>;
}

export class SpeechEvents {
  private announced = "";
  private readonly pending: TimerId[] = [];
  private interval: TimerId | null = null;

  constructor(private readonly deps: SpeechEventDeps) {}

  on_site_import_start(): void {
    this.deps.show_reaction("importStart");
  }

  on_site_import_result(payload: unknown): void {
    const p = (typeof payload === "object" && payload !== null ? payload : {}) as Record<string, unknown>;
    if (p.ok === true) {
      this.deps.show_reaction("importSuccess", { N: typeof p.name === "string" ? p.name : "" }, EVENT_BUBBLE_TTL_MS);
    } else {
      this.deps.show_reaction("importFailed", { V: typeof p.error === "string" ? p.error : "" }, EVENT_BUBBLE_TTL_MS);
    }
  }

  /** The update check 8 s after the pet loaded and then once a day. */
  start_update_checks(): void {
    this.later(() => {
      void this.check_update();
      this.interval = this.deps.timers.setInterval(() => void this.check_update(), UPDATE_INTERVAL_MS);
    }, UPDATE_FIRST_CHECK_MS);
  }

  async check_update(): Promise<void> {
    if (!setting_bool(this.deps.settings(), "autoUpdateChecks", true)) return;
    try {
      const update = await this.deps.check_update();
      if (!update || update.version === this.announced) return;
      this.announced = update.version;
      this.deps.show_reaction("updateFound", { V: update.version }, EVENT_BUBBLE_TTL_MS);
    } catch {
      // A failed check is silent; the next one tries again.
    }
  }

  dispose(): void {
    for (const t of this.pending.splice(0)) this.deps.timers.clearTimeout(t);
    if (this.interval !== null) this.deps.timers.clearInterval(this.interval);
    this.interval = null;
  }

  private later(fn: () => void, ms: number): void {
    this.pending.push(this.deps.timers.setTimeout(fn, ms));
  }
}
