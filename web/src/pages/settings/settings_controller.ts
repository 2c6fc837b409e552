// The settings window's state and behaviour outside its components: the loaded
// data, the one debounced save, following "settings-changed" and
// "intimacy-changed", the toast and the watch on the local API. The views only
// read the store and call these methods.

import { report_frontend_error } from "../../lib/errors";
import { page_language, type PageLanguage } from "../../lib/language";
import { Store } from "../../lib/page_store";
import { fetch_with_timeout, type TimerId } from "../../lib/timers";
import { currentWindow, invoke, listen, type Unlisten } from "../../shell";
import type { SettingsDeps } from "./context";
import { ModalStack } from "./modal_stack";
import { react_to_settings_changed, TOAST_MS, type PendingName, type TabKey } from "./settings_form";
import { SettingsDraft } from "./settings_draft";
import type {
  IdentityEntry,
  IdentityLines,
  IntimacyRecord,
  PageSettings,
  PetEntry,
  PetManifest,
  RuntimeSnapshot,
  SettingsPatch,
} from "./settings_types";
import { tr } from "./texts";

export const DEFAULT_VERSION = "1.0.0";
export const STATUS_TIMEOUT_MS = 800;
export const STATUS_RETRY_MS = 2000;

export interface SettingsState {
  /** Null until the first `get_settings` answers; the page shows its loading text. */
  settings: PageSettings | null;
  pets: PetEntry[];
  intimacy: IntimacyRecord | null;
  manifest: PetManifest | null;
  identities: IdentityEntry[];
  apiBase: string;
  version: string;
  tab: TabKey;
  toastText: string | null;
  pendingName: PendingName | null;
}

export class SettingsController {
  readonly store = new Store<SettingsState>({
    settings: null,
    pets: [],
    intimacy: null,
    manifest: null,
    identities: [],
    apiBase: "",
    version: DEFAULT_VERSION,
    tab: "appearance",
    toastText: null,
    pendingName: null,
  });
  readonly modals = new ModalStack();
  private readonly draft: SettingsDraft;
  private readonly lines_cache = new Map<string, Promise<IdentityLines>>();
  /** The pet whose intimacy and manifest are shown: late replies for another pet are dropped. */
  private shown_pet: string | null = null;
  private toast_timer: TimerId | undefined;
  private unlisten: Unlisten[] = [];
  private gone = false;
  private titled_language: PageLanguage | null = null;
  /** Bumped for every new API address (and on unmount): an older check stops. */
  private status_generation = 0;
  private status_retry: TimerId | undefined;

  constructor(readonly deps: SettingsDeps) {
    this.draft = new SettingsDraft({
      timers: deps.timers,
      save: (s) => invoke("set_settings", { settings: s }),
      changed: (s) => this.on_draft_changed(s),
      warn: (message, detail) => console.warn(message, detail),
    });
  }

  get language(): PageLanguage {
    return page_language(this.store.get().settings?.language);
  }

  /** Loads everything, then follows the events; the page calls it once. */
  async mount(): Promise<void> {
    try {
      const [loaded, list, snapshot, base, ids] = await Promise.all([
        invoke<PageSettings>("get_settings"),
        invoke<PetEntry[]>("get_all_pets"),
        invoke<RuntimeSnapshot>("get_runtime_snapshot"),
        this.deps.api_base(),
        invoke<IdentityEntry[]>("get_identities").catch(() => [] as IdentityEntry[]),
      ]);
      if (!this.gone) {
        this.draft.load(loaded);
        this.store.set({
          pets: Array.isArray(list) ? list : [],
          identities: Array.isArray(ids) ? ids : [],
          ...(typeof snapshot?.version === "string" ? { version: snapshot.version } : {}),
        });
        this.set_api_base(base);
        this.load_pet(loaded.activePetId);
        if (loaded.accountToken === true) {
          invoke("auth_me").catch((error) => console.warn("auth_me failed", error));
        }
      }
    } catch (error) {
      console.warn("settings init failed", error);
    }
    if (!this.gone) await this.subscribe();
  }

  /** The page is going away: a waiting save goes out now, nothing else runs later. */
  unmount(): void {
    this.gone = true;
    for (const stop of this.unlisten.splice(0)) stop();
    this.draft.flush();
    this.stop_status_check();
    if (this.toast_timer !== undefined) this.deps.timers.clearTimeout(this.toast_timer);
    this.toast_timer = undefined;
  }

  /** Every control's one way of change: the copy at once, the save 200 ms after the last. */
  patch(patch: SettingsPatch): void {
    this.draft.patch(patch);
  }

  set_tab(tab: TabKey): void {
    this.store.set({ tab });
  }

  set_pending_name(pendingName: PendingName | null): void {
    this.store.set({ pendingName });
  }

  toast(text: string): void {
    this.store.set({ toastText: text });
    if (this.toast_timer !== undefined) this.deps.timers.clearTimeout(this.toast_timer);
    this.toast_timer = this.deps.timers.setTimeout(() => {
      this.toast_timer = undefined;
      this.store.set({ toastText: null });
    }, TOAST_MS);
  }

  async refresh_pets(): Promise<void> {
    try {
      this.store.set({ pets: await invoke<PetEntry[]>("get_all_pets") });
    } catch (error) {
      console.warn("get_all_pets failed", error);
    }
  }

  identity_lines(id: string): Promise<IdentityLines> {
    const cached = this.lines_cache.get(id);
    if (cached) return cached;
    const request = invoke<IdentityLines>("get_identity_lines", { id });
    this.lines_cache.set(id, request);
    // A failed fetch is not kept: the next use asks again.
    request.catch(() => this.lines_cache.delete(id));
    return request;
  }

  private async subscribe(): Promise<void> {
    try {
      this.unlisten.push(await listen("settings-changed", (p) => this.on_settings_changed(p)));
      this.unlisten.push(await listen("intimacy-changed", (p) => this.on_intimacy_changed(p)));
    } catch (error) {
      report_frontend_error("event subscribe failed", error);
    }
    // Closed while subscribing: the listeners that did arrive go at once.
    if (this.gone) for (const stop of this.unlisten.splice(0)) stop();
  }

  private on_settings_changed(payload: unknown): void {
    if (!payload || typeof payload !== "object") return;
    this.draft.receive(payload as PageSettings);
    const current = this.draft.settings!;
    const reaction = react_to_settings_changed(current, this.store.get().pets, this.shown_pet);
    if (reaction.refresh_pets) void this.refresh_pets();
    if (reaction.reload_pet) {
      this.store.set({ pendingName: null });
      this.load_pet(current.activePetId);
    }
  }

  private on_intimacy_changed(payload: unknown): void {
    const record = payload as IntimacyRecord | null;
    if (record && record.petId === this.shown_pet) this.store.set({ intimacy: record });
  }

  private on_draft_changed(settings: PageSettings): void {
    this.store.set({ settings });
    const lang = page_language(settings.language);
    if (lang === this.titled_language) return;
    this.titled_language = lang;
    currentWindow()
      .setTitle(tr("windowTitle", lang))
      .catch(() => {});
  }

  private load_pet(id: string): void {
    this.shown_pet = id;
    invoke<IntimacyRecord>("get_intimacy", { petId: id }).then(
      (record) => {
        if (this.shown_pet === id) this.store.set({ intimacy: record });
      },
      (error) => console.warn("get_intimacy failed", error),
    );
    invoke<PetManifest>("get_pet_manifest", { id }).then(
      (doc) => {
        if (this.shown_pet === id) this.store.set({ manifest: doc && typeof doc === "object" ? doc : null });
      },
      () => {
        if (this.shown_pet === id) this.store.set({ manifest: null });
      },
    );
  }

  // The local API answers the pictures: when it stops answering, look for it again.
  private set_api_base(base: string): void {
    if (this.gone) return;
    this.stop_status_check();
    this.store.set({ apiBase: base });
    if (base) void this.check_status(base, this.status_generation);
  }

  private stop_status_check(): void {
    this.status_generation += 1;
    if (this.status_retry !== undefined) this.deps.timers.clearTimeout(this.status_retry);
    this.status_retry = undefined;
  }

  private async check_status(base: string, generation: number): Promise<void> {
    const { deps } = this;
    try {
      const reply = await fetch_with_timeout(deps.fetch, deps.timers, `${base}/api/status`, { cache: "no-store" }, STATUS_TIMEOUT_MS);
      if (reply.ok) return;
    } catch {
      // Not answering: search below.
    }
    if (generation !== this.status_generation) return;
    const found = await deps.api_base();
    if (generation !== this.status_generation) return;
    if (found !== base) this.set_api_base(found);
    else this.status_retry = deps.timers.setTimeout(() => void this.check_status(base, generation), STATUS_RETRY_MS);
  }
}
