// The pet page put together: loads the pet, sizes and places the window, runs
// the cursor poll, roaming and the idle loop, and answers the back end's events.
// Everything outside the page (commands, events, window, time, randomness, the
// sheet download) comes in through `PetControllerDeps`, so tests drive it all.

import type { ShellWindow, Unlisten } from "../../shell";
import type { Timers, TimerId } from "../../lib/timers";
import { read_hit_context } from "../../lib/hit_context";
import { STORAGE_KEYS } from "../../lib/storage_keys";
import { BehaviourLoop, IDLE_TICK_MS } from "./motion/behaviour";
import { ChainController } from "./motion/chain";
import { CursorPoller, POLL_MS, absorb_hit_context, GATE_TIP_TTL_MS } from "./motion/cursor_poll";
import { HitRegionReporter, build_hit_region, type FrameReader } from "../../lib/sprite/hit_region";
import {
  clamp_to_work_area,
  compute_layout,
  type Rect,
  first_start_position,
  GeometryPusher,
  INITIAL_LAYOUT,
  pet_window_size,
  type PetLayout,
} from "./motion/layout";
import { has_animation, manifest_grid, parse_manifest, type PetManifest } from "../../lib/sprite/manifest";
import { release_sheet, decoded_side, sheet_target, type SheetFit } from "../../lib/pet_images";
import { DEFAULT_PET_ID, initial_state, setting_bool, setting_number, setting_string, type PetPageState, type PetSettings } from "./pet_state";
import { PointerController } from "./motion/pointer";
import { ROAM_TICK_MS, RoamingController } from "./motion/roaming";
import type { PetModules, PetPageApi } from "./seams";
import { context_of, SpritePlayer } from "../../lib/sprite/sprite_player";

export const BOSS_RETURN_PAUSE_MS = 3000;
export const FIRST_GATE_TIP_DELAY_MS = 6000;
export const ONBOARDING_DELAY_MS = 1000;

/** The canvas as the controller uses it. */
export interface PetCanvas {
  width: number;
  height: number;
  getContext(kind: "2d"): unknown;
}

export interface PetControllerDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>;
  emit: (event: string, payload: unknown) => Promise<void>;
  window: Pick<ShellWindow, "scaleFactor" | "setIgnoreCursorEvents">;
  timers: Timers;
  /** Wall clock, milliseconds since 1970. */
  now: () => number;
  /** Monotonic high-resolution clock for the frame clock. */
  clock: () => number;
  random: () => number;
  local_hour: (now: number) => number;
  /** The sheet, decoded for the drawn size that `fit` gives once the manifest is known. */
  load_sheet: (petId: string, fit?: Promise<SheetFit | null>) => Promise<CanvasImageSource>;
  canvas: () => PetCanvas | null;
  frame_reader?: (sheet: CanvasImageSource, manifest: PetManifest) => FrameReader | null;
  storage: () => Storage | null;
  start_heartbeat: (mode_name: () => string) => () => void;
  report_error: (context: string, error: unknown) => void;
  warn: (message: string, detail?: unknown) => void;
  set_opacity: (opacity: number) => void;
  set_filters: (brightness: string, saturation: string, contrast: string) => void;
  modules: (page: PetPageApi) => PetModules;
}

interface LoadedPet {
  id: string;
  manifest: PetManifest;
  sheet: CanvasImageSource;
  /** The frame side the sheet was decoded for; Infinity at its own size. */
  target: number;
}

export class PetController implements PetPageApi {
  readonly state: PetPageState;
  readonly chains: ChainController;
  readonly hit: HitRegionReporter;
  readonly poller: CursorPoller;
  readonly pointer: PointerController;
  readonly roaming: RoamingController;
  readonly behaviour: BehaviourLoop;
  readonly geometry: GeometryPusher;
  readonly modules: PetModules;
  readonly timers: Timers;

  private loaded: LoadedPet | null = null;
  private sprite: SpritePlayer | null = null;
  private currentLayout: PetLayout = INITIAL_LAYOUT;
  private loadGeneration = 0;
  /** The frame side a sheet load under way decodes for (0 when none runs). */
  private refitTarget = 0;
  private closing = false;
  private isReady = false;
  private readonly intervals: TimerId[] = [];
  private readonly timeouts = new Set<TimerId>();
  private readonly unlisteners: Unlisten[] = [];
  private readonly stops: (() => void)[] = [];

  constructor(private readonly deps: PetControllerDeps) {
    this.timers = deps.timers;
    this.state = initial_state(deps.now());
    this.chains = new ChainController({
      timers: deps.timers,
      flags: this.state,
      player: () => this.sprite,
      manifest: () => this.manifest(),
      log_error: (msg) => void deps.invoke("log_frontend_error", { msg }).catch(() => {}),
    });
    this.hit = new HitRegionReporter({
      invoke: (cmd, args) => deps.invoke(cmd, args),
      warn: deps.warn,
      pet: () => this.loaded,
      layout: () => this.currentLayout.box,
      scale: () => this.state.scale,
      build: (sheet, manifest, row, frames) => build_hit_region(sheet, manifest, row, frames, deps.frame_reader),
      onRegion: (region) => this.modules.on_region?.(region),
    });
    this.geometry = new GeometryPusher({
      invoke: (cmd, args) => deps.invoke(cmd, args),
      warn: deps.warn,
      position: () => this.state.position,
      size: () => this.window_size(),
    });
    this.modules = deps.modules(this);
    const m = this.modules;
    this.poller = new CursorPoller({
      state: this.state,
      invoke: deps.invoke,
      set_ignore_cursor_events: (ignore) => deps.window.setIgnoreCursorEvents(ignore),
      warn: deps.warn,
      now: deps.now,
      band: () => this.hit.band,
      mask: () => this.hit.mask,
      region: () => this.hit.current,
      layout: () => this.currentLayout,
      frame: () => this.loaded?.manifest.frame ?? null,
      escape_phase: () => m.escape.phase(),
      trace_rect: () => m.escape.trace_rect(),
      stars: () => m.intimacy.stars(),
      dancing: () => m.dance.dancing(),
      react_to_hover: () => this.behaviour.react_to_hover(),
      show_gate_tip: () => this.show_gate_tip(),
      set_opacity: deps.set_opacity,
      set_filters: deps.set_filters,
      storage: deps.storage,
    });
    this.pointer = new PointerController({
      state: this.state,
      timers: deps.timers,
      now: deps.now,
      reactions: () => this.behaviour,
      stop_chain: () => this.chains.stop_chain(),
      cap_remaining: (most) => this.chains.cap_remaining(most),
      play_idle: () => this.sprite?.play("idle"),
      reset_behaviour: () => this.reset_behaviour(),
      escape: m.escape,
      dance: m.dance,
      intimacy: m.intimacy,
      clamp: (x, y, cursor) => this.clamp_drag(x, y, cursor),
      push: () => void this.geometry.push(),
      save_settings: (next) => void this.save_settings(next),
      emit: (event, payload) => void deps.emit(event, payload).catch(() => {}),
    });
    this.roaming = new RoamingController({
      state: this.state,
      band: () => this.hit.band,
      idle_band: () => this.hit.idleBand,
      player: () => this.sprite,
      stop_chain: () => this.chains.stop_chain(),
      reset_behaviour: () => this.reset_behaviour(),
      escape_idle: () => m.escape.phase() === "idle",
      dancing: () => m.dance.dancing(),
      stop_dance: () => m.dance.stop_dance(false),
      now: deps.now,
      random: deps.random,
      invoke: deps.invoke,
      window_size: () => this.window_size(),
      clamp: (x, y) => this.clamp(x, y),
      push: () => void this.geometry.push(),
    });
    this.behaviour = new BehaviourLoop({
      state: this.state,
      chains: this.chains,
      player: () => this.sprite,
      manifest: () => this.manifest(),
      modules: m,
      now: deps.now,
      random: deps.random,
      local_hour: deps.local_hour,
      press_count: () => this.pointer.pressTimes.length,
      reset_hover: () => this.poller.reset_hover(),
      arm_rapid_timer: () => this.pointer.arm_rapid_timer(),
    });
  }

  // What the modules may use (PetPageApi).

  now(): number {
    return this.deps.now();
  }

  random(): number {
    return this.deps.random();
  }

  settings(): PetSettings | null {
    return this.state.settings;
  }

  player(): SpritePlayer | null {
    return this.sprite;
  }

  manifest(): PetManifest | null {
    return this.loaded?.manifest ?? null;
  }

  layout(): PetLayout {
    return this.currentLayout;
  }

  canvas(): HTMLCanvasElement | null {
    return this.deps.canvas() as HTMLCanvasElement | null;
  }

  ready(): boolean {
    return this.isReady;
  }

  reset_behaviour(): void {
    this.state.behaviour = { kind: "idle", until: 0 };
  }

  async save_settings(next: PetSettings): Promise<void> {
    this.state.settings = next;
    try {
      await this.deps.invoke("set_settings", { settings: next });
    } catch (error) {
      this.deps.warn("set_settings failed", error);
    }
  }

  // Window size and place.

  window_size(): { width: number; height: number } {
    return pet_window_size(this.currentLayout, this.state.scale);
  }

  clamp(x: number, y: number): { x: number; y: number } {
    return clamp_to_work_area(x, y, this.state.workArea, this.window_size(), this.hit.band);
  }

  /**
   * A drag is kept on the monitor under the cursor. The work area known is that of the
   * monitor holding the window; with the cursor outside it the pet is being carried onto
   * another monitor, and the polls bring that monitor's area once the window is there.
   */
  clamp_drag(x: number, y: number, cursor?: { x: number; y: number }): { x: number; y: number } {
    const work = this.state.workArea;
    if (cursor && work && !inside(cursor, work)) return { x, y };
    return this.clamp(x, y);
  }

  apply_pet_layout(): void {
    const settings = this.state.settings;
    this.currentLayout = compute_layout(setting_number(settings, "scale", 1), setting_number(settings, "bubbleMaxWidthPx", 292));
    const canvas = this.deps.canvas();
    if (!canvas) return;
    const s = this.state.scale;
    const size = pet_window_size(this.currentLayout, s);
    canvas.width = size.width;
    canvas.height = size.height;
    // The backing store has the physical size; drawing stays in logical pixels.
    const ctx = canvas.getContext("2d") as CanvasRenderingContext2D | null;
    ctx?.setTransform(s, 0, 0, s, 0, 0);
    // Sizing the canvas cleared it, even to the size it had.
    this.sprite?.invalidate();
  }

  /** A new layout: window moved and sized again, the band of the animation on screen sent again. */
  private relayout(): void {
    this.apply_pet_layout();
    this.state.position = this.clamp(this.state.position.x, this.state.position.y);
    void this.geometry.push();
    if (this.sprite) this.hit.report(this.sprite.currentAnimation);
    this.fit_sheet();
  }

  // The sheet's resolution.

  /** The frame side the sheet must have for the sprite as laid out now, in device pixels. */
  private sheet_target_now(layout: PetLayout = this.currentLayout): number {
    return sheet_target(layout.sprite * this.state.scale);
  }

  private fit_for(manifest: PetManifest, target: number): SheetFit {
    return { grid: manifest_grid(manifest), target };
  }

  /** The frame side a sheet decoded for `target` has: Infinity when decoded at its own size. */
  private decoded_target(manifest: PetManifest, target: number): number {
    return decoded_side(this.fit_for(manifest, target));
  }

  /**
   * Loads the sheet again, larger, once the sprite is drawn larger than the
   * sheet was decoded for (a larger scale or a denser display); smaller sprites
   * keep the sheet they have.
   */
  fit_sheet(): void {
    const pet = this.loaded;
    if (!pet || this.closing) return;
    const target = this.sheet_target_now();
    if (target <= pet.target || target <= this.refitTarget) return;
    const generation = this.loadGeneration;
    this.refitTarget = target;
    const fit = this.fit_for(pet.manifest, target);
    this.deps.load_sheet(pet.id, Promise.resolve(fit)).then(
      (sheet) => {
        if (this.refitTarget === target) this.refitTarget = 0;
        const current = this.loaded;
        if (this.closing || generation !== this.loadGeneration || current !== pet || target <= pet.target) {
          release_sheet(sheet);
          return;
        }
        const old = pet.sheet;
        pet.sheet = sheet;
        pet.target = this.decoded_target(pet.manifest, target);
        this.sprite?.replace_sheet(sheet);
        if (old !== sheet) release_sheet(old);
      },
      (error) => {
        if (this.refitTarget === target) this.refitTarget = 0;
        // The smaller sheet stays on screen.
        this.deps.warn("sheet reload failed", error);
      },
    );
  }

  // The pet.

  /** Loads and shows a pet; false when a newer load or the page's close made it moot. */
  async load_pet(id: string): Promise<boolean> {
    const generation = ++this.loadGeneration;
    this.refitTarget = 0;
    const target = this.sheet_target_now(
      compute_layout(setting_number(this.state.settings, "scale", 1), setting_number(this.state.settings, "bubbleMaxWidthPx", 292)),
    );
    const raw_manifest = this.deps.invoke("get_pet_manifest", { id });
    // A manifest that fails fails the load below; the sheet then needs no fit.
    const fit = raw_manifest.then((raw) => this.fit_for(parse_manifest(raw), target)).catch(() => null);
    const [raw, sheet] = await Promise.all([raw_manifest, this.deps.load_sheet(id, fit)]);
    let manifest: PetManifest;
    try {
      manifest = parse_manifest(raw);
    } catch (error) {
      release_sheet(sheet);
      throw error;
    }
    if (this.closing || generation !== this.loadGeneration) {
      release_sheet(sheet);
      return false;
    }
    const m = this.modules;
    const previous = this.loaded;
    this.loaded = { id, manifest, sheet, target: this.decoded_target(manifest, target) };
    this.state.petId = id;
    m.stats.set_live_pet(id);
    this.chains.stop_chain();
    this.reset_behaviour();
    this.roaming.clear_target();
    this.hit.reset();
    this.sprite?.dispose();
    this.sprite = null;
    if (previous && previous.sheet !== sheet) release_sheet(previous.sheet);
    // A failed read counts as score 0, one star: the pet is shown anyway.
    await m.intimacy.load_pet(id).catch(() => {});
    if (this.closing || generation !== this.loadGeneration) return false;
    this.apply_pet_layout();
    const canvas = this.deps.canvas();
    if (!canvas) throw new Error("canvas 2d context unavailable");
    const player = new SpritePlayer(context_of(canvas), sheet, manifest, () => this.currentLayout.box, {
      timers: this.deps.timers,
      clock: this.deps.clock,
    });
    player.onAnimationChange = (name) => {
      this.hit.report(name);
      m.stats.set_live_animation(name);
      m.stats.count_animation(name);
      m.on_animation_change?.(name);
    };
    this.sprite = player;
    player.play("idle");
    m.dance.pet_loaded(id);
    return true;
  }

  private async load_first_pet(): Promise<void> {
    const id = setting_string(this.state.settings, "activePetId", DEFAULT_PET_ID) || DEFAULT_PET_ID;
    try {
      await this.load_pet(id);
      return;
    } catch (error) {
      if (id === DEFAULT_PET_ID) throw error;
      this.deps.warn(`load pet ${id} failed, falling back to ${DEFAULT_PET_ID}`, error);
      this.deps
        .invoke("log_frontend_error", { msg: `[pet] load pet ${id} failed, falling back to ${DEFAULT_PET_ID}: ${String(error)}` })
        .catch(() => {});
    }
    await this.load_pet(DEFAULT_PET_ID);
    if (this.state.settings) {
      this.state.settings = { ...this.state.settings, activePetId: DEFAULT_PET_ID };
      this.deps.invoke("set_settings", { settings: this.state.settings }).catch(() => {});
    }
  }

  // Start and close.

  private later(fn: () => void, ms: number): void {
    const id = this.deps.timers.setTimeout(() => {
      this.timeouts.delete(id);
      fn();
    }, ms);
    this.timeouts.add(id);
  }

  private every(fn: () => void, ms: number): void {
    this.intervals.push(this.deps.timers.setInterval(fn, ms));
  }

  async start(): Promise<void> {
    try {
      await this.start_steps();
    } catch (error) {
      this.deps.report_error("init failed", error);
    }
  }

  private async start_steps(): Promise<void> {
    const { deps } = this;
    try {
      this.state.settings = (await deps.invoke("get_settings")) as PetSettings;
    } catch (error) {
      deps.warn("get_settings failed", error);
    }
    if (this.closing) return;
    if (this.state.settings) this.modules.on_settings_changed?.(null, this.state.settings);
    try {
      this.state.scale = await deps.window.scaleFactor();
    } catch {
      // Stays 1 until the first cursor poll reports the window's scale.
    }
    await this.load_first_pet();
    if (this.closing) return;
    await this.place();
    if (this.closing) return;

    this.every(() => {
      // The poll keeps the display's scale factor: a denser display needs a larger sheet.
      this.fit_sheet();
      void this.poller.poll();
    }, POLL_MS);
    this.every(() => this.roaming.roam_tick(), ROAM_TICK_MS);
    this.every(() => this.behaviour.idle_tick(), IDLE_TICK_MS);
    const stop_modules = this.modules.start?.();
    if (stop_modules) this.stops.push(stop_modules);

    this.modules.intimacy.greet_morning();
    this.first_gate_tip();
    this.stops.push(deps.start_heartbeat(() => setting_string(this.state.settings, "mouthMode", "")));

    await this.subscribe();
    if (this.closing) return;
    this.isReady = true;
    if (this.state.settings && !setting_bool(this.state.settings, "onboardingSeen", true)) {
      this.later(() => this.send_onboarding(), ONBOARDING_DELAY_MS);
    }
  }

  private async read_work_area(): Promise<void> {
    try {
      absorb_hit_context(this.state, read_hit_context(await this.deps.invoke("get_cursor_hit_context")));
    } catch {
      // Without a work area the saved position is used as it stands.
    }
  }

  private async place(): Promise<void> {
    await this.read_work_area();
    const settings = this.state.settings;
    const x = settings?.petX;
    const y = settings?.petY;
    if (typeof x === "number" && typeof y === "number") {
      this.state.position = this.clamp(x, y);
      if (this.state.position.x !== x || this.state.position.y !== y) {
        // Outside the first monitor's work area: perhaps on another monitor. The window goes
        // there, and the work area of the monitor it then stands on decides.
        this.state.position = { x, y };
        await this.geometry.push();
        await this.read_work_area();
        this.state.position = this.clamp(x, y);
      }
    } else if (this.state.workArea) {
      this.state.position = first_start_position(this.state.workArea, this.currentLayout, this.window_size(), this.state.scale);
    }
    await this.geometry.push();
  }

  private first_gate_tip(): void {
    const storage = this.deps.storage();
    try {
      if (!storage || storage.getItem(STORAGE_KEYS.gateTipInstall) !== null) return;
      storage.setItem(STORAGE_KEYS.gateTipInstall, "1");
    } catch {
      return;
    }
    this.later(() => this.show_gate_tip(), FIRST_GATE_TIP_DELAY_MS);
  }

  private show_gate_tip(): void {
    const text = this.modules.speech.reaction_text("gateTip");
    if (text) this.modules.speech.show_bubble(text, { ttlMs: GATE_TIP_TTL_MS });
  }

  private async subscribe(): Promise<void> {
    const on = async (event: string, handler: (payload: unknown) => void) => {
      try {
        this.unlisteners.push(await this.deps.listen(event, handler));
      } catch (error) {
        this.deps.report_error("event subscribe failed", error);
      }
    };
    const field = (payload: unknown, key: string): unknown =>
      typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>)[key] : undefined;
    await on("settings-changed", (payload) => {
      if (typeof payload === "object" && payload !== null) this.on_settings_changed(payload as PetSettings);
    });
    await on("boss-key", (payload) => this.on_boss_key(field(payload, "active") === true));
    await on("pet-gesture", (payload) => {
      const gesture = field(payload, "gesture");
      if (typeof gesture === "string") this.behaviour.react_to_gesture(gesture);
    });
    await on("menu-open", () => void (this.state.menuOpen = true));
    await on("menu-closed", () => void (this.state.menuOpen = false));
    await on("menu-show-onboarding", () => this.send_onboarding());
    await on("menu-mode-picked", (payload) => {
      if (field(payload, "kind") === "roam") this.roaming.on_roam_picked();
    });
    await on("pet-force-interactive", () => this.poller.force_interactive());
    await on("gate-changed", () => void this.poller.poll());
  }

  stop(): void {
    this.closing = true;
    this.isReady = false;
    for (const unlisten of this.unlisteners.splice(0)) unlisten();
    for (const id of this.intervals.splice(0)) this.deps.timers.clearInterval(id);
    for (const id of this.timeouts) this.deps.timers.clearTimeout(id);
    this.timeouts.clear();
    for (const stop of this.stops.splice(0)) stop();
    this.chains.stop_chain();
    this.pointer.dispose();
    this.sprite?.dispose();
    this.sprite = null;
  }

  // Events.

  on_settings_changed(next: PetSettings): void {
    const prev = this.state.settings;
    this.state.settings = next;
    const m = this.modules;
    const pet_id = setting_string(next, "activePetId", DEFAULT_PET_ID);
    const prev_pet_id = prev ? setting_string(prev, "activePetId", DEFAULT_PET_ID) : this.state.petId;
    if (pet_id !== prev_pet_id) {
      m.escape.cancel_escape();
      if (!m.dance.owns_pet_change()) {
        m.dance.stop_dance(false);
        m.speech.hide_bubble();
      }
      this.load_pet(pet_id).then(
        (shown) => {
          if (!shown) return;
          this.state.position = this.clamp(this.state.position.x, this.state.position.y);
          void this.geometry.push();
        },
        (error) => this.deps.report_error(`load pet ${pet_id} failed`, error),
      );
    }
    if (!prev || prev.scale !== next.scale) this.relayout();
    if (prev && prev.roamMode !== next.roamMode) this.roaming.on_mode_change(next.roamMode);
    if (prev && prev.bubbleMaxWidthPx !== next.bubbleMaxWidthPx) this.relayout();
    m.on_settings_changed?.(prev, next);
  }

  on_boss_key(active: boolean): void {
    const m = this.modules;
    if (active) {
      m.speech.hide_bubble();
      this.chains.stop_chain();
      m.escape.reset_escape_for_boss();
      m.dance.stop_dance(false);
      this.sprite?.stop();
      this.state.bossHidden = true;
      return;
    }
    this.state.bossHidden = false;
    const player = this.sprite;
    if (player) {
      player.resume();
      player.play(has_animation(this.manifest(), "stretch") ? "stretch" : "idle");
    }
    this.state.bossReturnPauseEnd = this.deps.now() + BOSS_RETURN_PAUSE_MS;
    const text = m.speech.reaction_text("bossReturn");
    if (text) m.speech.show_bubble(text);
    m.intimacy.greet_morning();
  }

  /** The pet's centre on the screen, where the onboarding guide points. */
  onboarding_anchor(): { x: number; y: number } {
    const band = this.hit.band;
    const size = this.window_size();
    const { x, y } = this.state.position;
    return band
      ? { x: Math.round(x + band.x + band.width / 2), y: Math.round(y + band.y + band.height / 2) }
      : { x: Math.round(x + size.width / 2), y: Math.round(y + size.height / 2) };
  }

  private send_onboarding(): void {
    this.deps.emit("open-onboarding", this.onboarding_anchor()).catch(() => {});
  }
}

function inside(point: { x: number; y: number }, area: Rect): boolean {
  return point.x >= area.x && point.x < area.x + area.width && point.y >= area.y && point.y < area.y + area.height;
}
