// The first-run guide's behaviour: opening beside the pet, dragging, and closing
// with or without remembering that it was seen.

import { currentWindow, invoke, listen, type Unlisten } from "../../shell";
import { discover_api_base } from "../../lib/api_base";
import { report_frontend_error } from "../../lib/errors";
import type { CursorHitContext } from "../../lib/hit_context";
import { page_language, pick_text, type PageLanguage } from "../../lib/language";
import { Store } from "../../lib/page_store";
import { pet_display_name, type PetEntry } from "../../lib/pet_display_name";
import { pet_avatar_url } from "../../lib/pet_images";
import { system_timers, type TimerId, type Timers } from "../../lib/timers";
import { DRAG_CHECK_MS, dragged_position, ONBOARDING_TEXTS, onboarding_placement, type Point } from "./onboarding_model";

export interface OnboardingSettings {
  language?: string;
  activePetId: string;
  onboardingSeen?: boolean;
  petNames?: Record<string, string> | null;
  petAvatars?: Record<string, string> | null;
  [key: string]: unknown;
}

export interface OnboardingData {
  settings: OnboardingSettings;
  petName: string;
  avatarUrl: string;
}

export interface OnboardingState {
  open: boolean;
  data: OnboardingData | null;
  tick: boolean;
  /** Raised by every opening, so the page places the window once per opening. */
  opening: number;
}

function warn(message: string, error?: unknown): void {
  console.warn(message, error);
}

function as_point(payload: unknown): Point | null {
  const p = payload as { x?: unknown; y?: unknown } | null;
  return p && typeof p.x === "number" && typeof p.y === "number" && Number.isFinite(p.x) && Number.isFinite(p.y)
    ? { x: p.x, y: p.y }
    : null;
}

export class OnboardingController {
  readonly store = new Store<OnboardingState>({ open: false, data: null, tick: false, opening: 0 });
  private anchor: Point = { x: 0, y: 0 };
  private ctx: CursorHitContext | null = null;
  private drag_timer: TimerId | null = null;
  private dragging = false;
  private unlisten: Unlisten[] = [];
  /** Raised by every opening and every hide: an opening that was overtaken never shows. */
  private generation = 0;

  constructor(private readonly timers: Timers = system_timers) {}

  get language(): PageLanguage {
    return page_language(this.store.get().data?.settings.language);
  }

  async mount(): Promise<void> {
    try {
      this.unlisten.push(
        await listen("open-onboarding", (p) => {
          const anchor = as_point(p);
          if (anchor) void this.open(anchor);
        }),
      );
      this.unlisten.push(
        await listen("boss-key", (p) => {
          if ((p as { active?: unknown } | null)?.active === true) void this.hide();
        }),
      );
      this.unlisten.push(await listen("settings-changed", (p) => this.on_settings(p as OnboardingSettings)));
    } catch (error) {
      report_frontend_error("event subscribe failed", error);
    }
  }

  unmount(): void {
    for (const stop of this.unlisten.splice(0)) stop();
    this.cancel_drag_check();
  }

  async open(anchor: Point): Promise<void> {
    const generation = ++this.generation;
    try {
      const [ctx, settings, pets, base] = await Promise.all([
        invoke<CursorHitContext>("get_cursor_hit_context"),
        invoke<OnboardingSettings>("get_settings"),
        invoke<PetEntry[]>("get_all_pets"),
        discover_api_base(),
      ]);
      // Hidden (the boss key) while the data came.
      if (generation !== this.generation) return;
      const language = page_language(settings.language);
      currentWindow()
        .setTitle(pick_text(ONBOARDING_TEXTS.windowTitle, language))
        .catch(() => {});
      const pet_id = settings.activePetId;
      const data: OnboardingData = {
        settings,
        petName: pet_display_name(settings, Array.isArray(pets) ? pets : [], pet_id, language),
        avatarUrl: pet_avatar_url(settings, pet_id, base),
      };
      this.anchor = anchor;
      this.ctx = ctx;
      this.store.set({ open: true, data, tick: false, opening: this.store.get().opening + 1 });
    } catch (error) {
      warn("onboarding open failed", error);
    }
  }

  /** After the card of an opening was drawn; `card_height` in logical pixels. */
  async place(card_height: number): Promise<void> {
    if (!this.store.get().open || !this.ctx) return;
    const where = onboarding_placement(this.ctx, this.anchor, card_height);
    const generation = this.generation;
    // A hide that came meanwhile may have reached the window before this show: hide it again.
    const superseded = async () => {
      if (generation === this.generation) return false;
      if (!this.store.get().open) await currentWindow().hide().catch(() => {});
      return true;
    };
    try {
      await invoke("set_window_geometry", { label: "pet-onboarding", ...where });
      if (await superseded()) return;
      const win = currentWindow();
      await win.show();
      if (await superseded()) return;
      await win.setFocus();
      await superseded();
    } catch (error) {
      warn("onboarding show failed", error);
    }
  }

  set_tick(tick: boolean): void {
    this.store.set({ tick });
  }

  /** The close cross, "Start Playing" and Escape. */
  async close(): Promise<void> {
    const { tick, data, open } = this.store.get();
    if (!open) return;
    if (tick && data) {
      await invoke("set_settings", { settings: { ...data.settings, onboardingSeen: true } }).catch((e) =>
        warn("set_settings failed", e),
      );
    }
    await this.hide();
  }

  /** Closes without recording the tick (the boss key). */
  async hide(): Promise<void> {
    this.generation++;
    this.cancel_drag_check();
    this.dragging = false;
    this.store.set({ open: false });
    await currentWindow()
      .hide()
      .catch(() => {});
  }

  drag_start(): void {
    this.cancel_drag_check();
    this.dragging = true;
    currentWindow()
      .startDragging()
      .catch(() => {});
  }

  /** The pointer released after a drag: snap the window back inside the work area. */
  drag_end(card_height: number): void {
    if (!this.dragging) return;
    this.dragging = false;
    this.cancel_drag_check();
    this.drag_timer = this.timers.setTimeout(() => {
      this.drag_timer = null;
      void this.snap_back(card_height);
    }, DRAG_CHECK_MS);
  }

  private async snap_back(card_height: number): Promise<void> {
    const ctx = this.ctx;
    if (!ctx) return;
    try {
      const win = currentWindow();
      const at = await win.outerPosition();
      const to = dragged_position(ctx, at, card_height);
      if (to.x !== at.x || to.y !== at.y) await win.setPosition(to);
    } catch {
      // The guide stays where it was dropped.
    }
  }

  private on_settings(settings: OnboardingSettings): void {
    const data = this.store.get().data;
    if (!data || !settings || typeof settings !== "object") return;
    this.store.set({ data: { ...data, settings } });
  }

  private cancel_drag_check(): void {
    if (this.drag_timer !== null) this.timers.clearTimeout(this.drag_timer);
    this.drag_timer = null;
  }
}
