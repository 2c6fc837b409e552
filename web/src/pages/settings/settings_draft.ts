// The page's copy of the settings and its one debounced save: every control
// changes the copy at once and the whole copy goes to the back end 200 ms after
// the last change.

import type { TimerId, Timers } from "../../lib/timers";
import { apply_patch, merge_incoming, SAVE_DELAY_MS } from "./settings_form";
import type { PageSettings, SettingsPatch } from "./settings_types";

export interface DraftDeps {
  timers: Timers;
  /** Sends the whole settings object (`set_settings`). */
  save: (settings: PageSettings) => Promise<unknown>;
  /** Told after every change of the copy, local or incoming. */
  changed: (settings: PageSettings) => void;
  warn: (message: string, detail: unknown) => void;
}

export class SettingsDraft {
  private current: PageSettings | null = null;
  /** Keys changed here since the last save was sent. */
  private unsaved: SettingsPatch | null = null;
  private timer: TimerId | undefined;

  constructor(private readonly deps: DraftDeps) {}

  get settings(): PageSettings | null {
    return this.current;
  }

  /** The settings as loaded at start: nothing to save. */
  load(settings: PageSettings): void {
    this.current = settings;
    this.deps.changed(settings);
  }

  /** `patch_settings`: without loaded settings nothing happens. */
  patch(patch: SettingsPatch): void {
    if (!this.current) return;
    this.current = apply_patch(this.current, patch);
    this.unsaved = { ...(this.unsaved ?? {}), ...patch };
    if (this.timer !== undefined) this.deps.timers.clearTimeout(this.timer);
    this.timer = this.deps.timers.setTimeout(() => {
      this.timer = undefined;
      this.send();
    }, SAVE_DELAY_MS);
    this.deps.changed(this.current);
  }

  /** "settings-changed": the payload replaces the copy, keeping changes that still wait for their save. */
  receive(incoming: PageSettings): void {
    this.current = merge_incoming(incoming, this.unsaved);
    this.deps.changed(this.current);
  }

  /** Sends a waiting save at once (the page is going away). */
  flush(): void {
    if (this.timer === undefined) return;
    this.deps.timers.clearTimeout(this.timer);
    this.timer = undefined;
    this.send();
  }

  private send(): void {
    if (!this.current) return;
    this.unsaved = null;
    this.deps.save(this.current).catch((error) => this.deps.warn("set_settings failed", error));
  }
}
