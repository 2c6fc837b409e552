// The pet menu's behaviour: opening beside the cursor, choices, and every way it closes.

import { currentWindow, emit, invoke, listen, type Unlisten } from "../../shell";
import { discover_api_base } from "../../lib/api_base";
import { report_frontend_error } from "../../lib/errors";
import type { CursorHitContext } from "../../lib/hit_context";
import { page_language, pick_text, type PageLanguage } from "../../lib/language";
import { Store } from "../../lib/page_store";
import type { PetEntry } from "../../lib/pet_display_name";
import { system_timers, type TimerId, type Timers } from "../../lib/timers";
import {
  BLUR_GRACE_MS,
  FLYOUT_KEY,
  flyout_entries,
  flyout_estimate,
  flyout_top,
  MENU_TEXTS,
  menu_geometry,
  VISIBILITY_POLL_MS,
  type FlyoutKind,
  type Intimacy,
  type MenuSettings,
} from "./menu_model";

export interface MenuData {
  settings: MenuSettings;
  pets: PetEntry[];
  intimacy: Intimacy | null;
  avatarBase: string;
}

export interface MenuState {
  open: boolean;
  data: MenuData | null;
  flyout: FlyoutKind | null;
  flyoutTop: number;
  scrollable: boolean;
}

/** What the component measured after drawing the card (logical pixels). */
export interface CardMeasure {
  rendered: number;
  scroll: number;
  inner: number;
}

function dbg(msg: string): void {
  invoke("frontend_dbg", { msg }).catch(() => {});
}

function warn(message: string, error?: unknown): void {
  console.warn(message, error);
}

export class MenuController {
  readonly store = new Store<MenuState>({ open: false, data: null, flyout: null, flyoutTop: 0, scrollable: false });
  private generation = 0;
  private opening = false;
  private last_geometry = "";
  private ctx: CursorHitContext | null = null;
  private blur_timer: TimerId | null = null;
  private poll_timer: TimerId | null = null;
  private unlisten: Unlisten[] = [];
  private events: Promise<void> = Promise.resolve();

  constructor(private readonly timers: Timers = system_timers) {}

  get language(): PageLanguage {
    return page_language(this.store.get().data?.settings.language);
  }

  /** Subscribes to the events and starts the visibility poll; the page calls it once. */
  async mount(): Promise<void> {
    this.poll_timer = this.timers.setInterval(() => void this.check_visible(), VISIBILITY_POLL_MS);
    const subscriptions: [string, (payload: unknown) => void][] = [
      ["pet-context-menu", () => void this.open()],
      ["pet-menu-dismiss", () => void this.close()],
      ["boss-key", (p) => (p as { active?: unknown } | null)?.active === true && void this.close()],
      ["intimacy-changed", (p) => this.on_intimacy(p as Intimacy)],
      ["settings-changed", (p) => void this.on_settings(p as MenuSettings)],
    ];
    try {
      for (const [event, handler] of subscriptions) this.unlisten.push(await listen(event, handler));
      this.unlisten.push(await currentWindow().onFocusChanged((focused) => this.on_focus(focused)));
    } catch (error) {
      report_frontend_error("event subscribe failed", error);
    }
  }

  unmount(): void {
    for (const stop of this.unlisten.splice(0)) stop();
    if (this.poll_timer !== null) this.timers.clearInterval(this.poll_timer);
    this.clear_blur_timer();
  }

  async open(): Promise<void> {
    const generation = ++this.generation;
    this.opening = true;
    dbg("openMenu start");
    let data: MenuData;
    let ctx: CursorHitContext;
    try {
      const [context, settings, pets, avatarBase] = await Promise.all([
        invoke<CursorHitContext>("get_cursor_hit_context"),
        invoke<MenuSettings>("get_settings"),
        invoke<PetEntry[]>("get_all_pets"),
        discover_api_base(),
      ]);
      dbg("openMenu data ok");
      const intimacy = await invoke<Intimacy>("get_intimacy", { petId: settings.activePetId }).catch(() => null);
      ctx = context;
      data = { settings, pets: Array.isArray(pets) ? pets : [], intimacy, avatarBase };
    } catch (error) {
      if (generation === this.generation) this.opening = false;
      dbg(`openMenu FAIL: ${String(error)}`);
      warn("menu open failed", error);
      return;
    }
    // Closed (or opened again) while the data came: a late show would bring back a dismissed menu.
    if (generation !== this.generation) return;
    this.ctx = ctx;
    this.last_geometry = "";
    this.store.set({ open: true, data, flyout: null, scrollable: false });
    this.apply_title();
    dbg("openMenu setOpen");
  }

  /** Runs after each drawing of the open menu whose open state, data or flyout changed. */
  async place(measure: CardMeasure): Promise<void> {
    const state = this.store.get();
    if (!state.open || !this.ctx) return;
    const content = Math.max(measure.rendered, measure.scroll);
    const geom = menu_geometry(this.ctx, content, state.flyout !== null);
    dbg(`menu measure ${measure.rendered} ${measure.scroll} ${measure.inner} ${Math.round(geom.limit)}`);
    if (geom.scrollable && !state.scrollable) this.store.set({ scrollable: true });
    const key = [geom.x, geom.y, geom.width, geom.height].join(",");
    if (key === this.last_geometry) return;
    this.last_geometry = key;
    const generation = this.generation;
    dbg(`menu geom ${geom.x} ${geom.y} ${geom.width} ${geom.height}`);
    try {
      await invoke("set_window_geometry", {
        label: "pet-menu",
        x: Math.round(geom.x),
        y: Math.round(geom.y),
        width: geom.width,
        height: geom.height,
      });
      if (await this.superseded(generation)) return;
      const win = currentWindow();
      await win.show();
      if (await this.superseded(generation)) return;
      await win.setFocus();
      if (await this.superseded(generation)) return;
      // Keeps the pet window directly below the menu.
      await invoke("menu_z_order", { open: true }).catch(() => {});
      if (await this.superseded(generation)) return;
      this.opening = false;
      await this.send("menu-open");
    } catch (error) {
      if (generation === this.generation) this.opening = false;
      warn("menu show failed", error);
    }
  }

  /**
   * Whether a close or a newer opening came while this placement waited. A close's
   * hide may have reached the window before this placement's show, so the window
   * is hidden again (and dropped from the top) when the menu is closed by now.
   */
  private async superseded(generation: number): Promise<boolean> {
    if (generation === this.generation) return false;
    if (!this.store.get().open && !this.opening) {
      await invoke("menu_z_order", { open: false }).catch(() => {});
      await currentWindow()
        .hide()
        .catch(() => {});
    }
    return true;
  }

  /** The pet page's view of the menu must end on the last word: one event after the other. */
  private send(event: string): Promise<void> {
    const sent = this.events.then(() => emit(event));
    this.events = sent.catch(() => {});
    return sent;
  }

  async close(): Promise<void> {
    const was_open = this.store.get().open;
    // An opening still reading its data is cancelled too, so it never shows.
    if (!was_open && !this.opening) return;
    this.generation++;
    this.opening = false;
    this.clear_blur_timer();
    if (!was_open) return;
    this.store.set({ open: false, flyout: null, scrollable: false });
    await invoke("menu_z_order", { open: false }).catch(() => {});
    await currentWindow()
      .hide()
      .catch(() => {});
    await this.send("menu-closed").catch((error) => warn("menu-closed failed", error));
  }

  /** Pointing at a flyout row: `row_top` is the row's top relative to the strip. */
  open_flyout(kind: FlyoutKind, row_top: number, strip_height: number): void {
    const { data, flyout } = this.store.get();
    if (!data || flyout === kind) return;
    const count = flyout_entries(kind, data.settings, data.pets, this.language).length;
    this.store.set({ flyout: kind, flyoutTop: flyout_top(row_top, strip_height, flyout_estimate(count)) });
  }

  /** After the flyout was drawn, with its real height. */
  fit_flyout(strip_height: number, drawn_height: number): void {
    const state = this.store.get();
    if (state.flyout === null) return;
    const top = flyout_top(state.flyoutTop, strip_height, drawn_height);
    if (top !== state.flyoutTop) this.store.set({ flyoutTop: top });
  }

  close_flyout(): void {
    if (this.store.get().flyout !== null) this.store.set({ flyout: null });
  }

  async choose(kind: FlyoutKind, id: string): Promise<void> {
    const data = this.store.get().data;
    if (!data) return;
    await this.save({ ...data.settings, [FLYOUT_KEY[kind]]: id });
    if (kind !== "pet") await emit("menu-mode-picked", { kind, id }).catch((e) => warn("menu-mode-picked failed", e));
    await this.close();
  }

  async start_escape(): Promise<void> {
    await emit("menu-start-escape").catch((e) => warn("menu-start-escape failed", e));
    await this.close();
  }

  async start_dance(): Promise<void> {
    await emit("menu-start-dance").catch((e) => warn("menu-start-dance failed", e));
    await this.close();
  }

  /** The dance row's sound button: the menu stays open. */
  async toggle_dance_sound(): Promise<void> {
    const data = this.store.get().data;
    if (!data) return;
    await this.save({ ...data.settings, danceSound: !data.settings.danceSound });
  }

  async open_share(): Promise<void> {
    await invoke("open_share").catch((e) => warn("open_share failed", e));
    await this.close();
  }

  async open_settings(): Promise<void> {
    await invoke("open_settings").catch((e) => warn("open_settings failed", e));
    await this.close();
  }

  /** The program ends; closing first would only flash the pet page's menu state. */
  async quit(): Promise<void> {
    await invoke("quit_app").catch((e) => warn("quit_app failed", e));
  }

  on_focus(focused: boolean): void {
    this.clear_blur_timer();
    if (focused) return;
    this.blur_timer = this.timers.setTimeout(() => {
      this.blur_timer = null;
      currentWindow()
        .isFocused()
        .catch(() => false)
        .then((still) => {
          if (!still) void this.close();
        });
    }, BLUR_GRACE_MS);
  }

  private async check_visible(): Promise<void> {
    if (!this.store.get().open || this.opening) return;
    let visible: boolean;
    try {
      visible = await currentWindow().isVisible();
    } catch {
      return;
    }
    // Hidden behind the menu's back (boss mode hides it in the back end).
    if (!visible && this.store.get().open && !this.opening) await this.close();
  }

  private on_intimacy(payload: Intimacy): void {
    const data = this.store.get().data;
    if (!this.store.get().open || !data || !payload || payload.petId !== data.settings.activePetId) return;
    this.store.set({ data: { ...data, intimacy: payload } });
  }

  private async on_settings(settings: MenuSettings): Promise<void> {
    const data = this.store.get().data;
    if (!this.store.get().open || !data || !settings || typeof settings !== "object") return;
    const changed_pet = settings.activePetId !== data.settings.activePetId;
    this.store.set({ data: { ...data, settings } });
    this.apply_title();
    if (!changed_pet) return;
    try {
      const intimacy = await invoke<Intimacy>("get_intimacy", { petId: settings.activePetId });
      const now = this.store.get().data;
      // Another pet chosen meanwhile: this answer belongs to the old one.
      if (now && now.settings.activePetId === intimacy?.petId) this.store.set({ data: { ...now, intimacy } });
    } catch {
      // The old hearts stay.
    }
  }

  private async save(settings: MenuSettings): Promise<void> {
    await invoke("set_settings", { settings }).catch((e) => warn("set_settings failed", e));
  }

  private apply_title(): void {
    currentWindow()
      .setTitle(pick_text(MENU_TEXTS.windowTitle, this.language))
      .catch(() => {});
  }

  private clear_blur_timer(): void {
    if (this.blur_timer !== null) this.timers.clearTimeout(this.blur_timer);
    this.blur_timer = null;
  }
}
