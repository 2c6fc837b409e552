// The share window's state and behaviour: follows the live pet, keeps the week's
// numbers fresh, remembers the template per card kind, offers lines from the
// identity's library, and runs the exports. Everything outside the page
// (commands, events, window, storage, time, canvases, encoders, the dance clip)
// comes in through `ShareDeps`, so tests drive it all through the fake shell.

import type { Unlisten } from "../../shell";
import { page_language, pick_text, type PageLanguage } from "../../lib/language";
import { STORAGE_KEYS } from "../../lib/storage_keys";
import { release_sheet, decoded_side, sheet_target, type SheetFit } from "../../lib/pet_images";
import type { Timers, TimerId } from "../../lib/timers";
import { has_animation, manifest_grid, parse_manifest, type PetManifest } from "../../lib/sprite/manifest";
import {
  best_moment,
  CARD_HEIGHT,
  CARD_WIDTH,
  DEFAULT_TEMPLATES,
  draw_pet_frame,
  draw_share_card,
  is_template_id,
  week_title_parts,
  type CardContext,
  type CardKind,
  type OpaqueBoxSource,
  type ShareRenderState,
  type ShareSprite,
  type TemplateId,
} from "./card_layout";
import {
  encode_gif,
  error_message,
  export_file_name,
  export_timing,
  frame_count,
  frame_time_ms,
  loop_audio,
  loop_length_ms,
  MP4_FPS,
  save_export,
  type DecodedAudio,
  type FrameSource,
  type LoopedAudio,
  type SaveDeps,
} from "./card_export";
import { read_live_state, read_weekly_stats, type StorageLike, type WeeklyStats } from "../../lib/pet_share_state";
import { fill_placeholders } from "../../lib/placeholders";
import { PAGE_TEXTS, type PageTextKey } from "./texts";

export const PREVIEW_MS = 40;
export const LIVE_POLL_MS = 500;
export const WEEKLY_REFRESH_MS = 5000;
export const FIRST_LINE_MS = 650;
export const TOAST_MS = 2400;
export const LINE_LIMIT = 90;
export const DEFAULT_IDENTITY = "worker";

/** The animations the picker offers, in this order, when the pet has them. */
export const PICKER_ANIMATIONS = [
  "waving",
  "jumping",
  "failed",
  "waiting",
  "running",
  "review",
  "doze",
  "shy",
  "oops",
  "stretch",
  "idle",
  "heart-hands",
  "running-right",
  "dig-hole",
  "ufo-abduct",
] as const;

export interface PetEntry {
  id: string;
  nameZh?: string;
  nameEn?: string;
  imported?: boolean;
  dance?: boolean;
}

export interface DanceEntry {
  file: string;
  durationMs: number | null;
  source?: string;
}

export interface LibraryLine {
  mode: string;
  id: string;
  text: string;
  text_en: string;
}

export type ShareSettings = Record<string, unknown>;

/** A canvas of the card's size for one export frame. */
export interface ExportCanvas {
  ctx: CardContext;
  pixels(): Uint8ClampedArray;
  png(): Promise<Blob>;
  /** What a video frame is made from. */
  image(): CanvasImageSource;
}

export interface Mp4Request {
  frames: number;
  /** Draws frame k on the canvas and returns it, ready for a video frame. */
  frame(k: number): Promise<CanvasImageSource>;
  /** Lets the page run between two frames (and while the encoder catches up). */
  between(): Promise<void>;
  audio: LoopedAudio | null;
  warn: (message: string, detail?: unknown) => void;
}

export interface Mp4Kit {
  /** The web view has a video encoder at all. */
  has_encoder(): boolean;
  /** The H.264 configuration of the cards is supported. */
  config_supported(): Promise<boolean>;
  encode(request: Mp4Request): Promise<Uint8Array>;
}

/** The dance clip playing in the card: a hidden video of the local API's clip. */
export interface DanceClip {
  /** Follows the drawn clip ("" for none). */
  set_clip(petId: string, file: string): void;
  /** Clip length in ms, null while unknown. */
  length_ms(): number | null;
  /** The drawing step of the current frame. */
  draw: (ctx: CardContext, rect: { x: number; y: number; w: number; h: number }) => void;
  pause(): void;
  resume(): void;
  /** Seeks for the export frame at t ms and decodes it. */
  seek(t_ms: number): Promise<void>;
  /** The clip's sound, decoded; rejects when it cannot be had. */
  audio(): Promise<DecodedAudio>;
  /** Draws the clip's first frame into a thumbnail canvas. */
  thumbnail(petId: string, file: string, ctx: CardContext, size: number): void;
}

export interface ShareDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>;
  window: {
    setTitle(title: string): Promise<void>;
    onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten>;
  };
  timers: Timers;
  /** Wall clock, ms since 1970. */
  now: () => number;
  /** Monotonic clock, ms. */
  clock: () => number;
  random: () => number;
  storage: () => StorageLike | null;
  /** The pet's sheet, decoded no larger than `fit` asks once it is known. */
  load_sheet: (petId: string, fit: Promise<SheetFit | null>) => Promise<CanvasImageSource>;
  /** The window is on screen: only then does the page hold a decoded sheet. */
  visible: () => boolean;
  /** Device pixels of the preview per card pixel (the preview is shown smaller than the card). */
  preview_scale: () => number;
  boxes: OpaqueBoxSource;
  report_error: (context: string, error: unknown) => void;
  warn: (message: string, detail?: unknown) => void;
  save_dialog: SaveDeps["save_dialog"];
  export_canvas: () => ExportCanvas;
  clipboard_png: (png: Blob) => Promise<void>;
  mp4: Mp4Kit;
  dance: DanceClip | null;
  /** The preview canvas's context, once the page has one. */
  preview: () => CardContext | null;
  /** Resolves once the page has had a turn: its painting and timers run meanwhile. */
  yield_to_page: () => Promise<void>;
}

export interface ShareState {
  settings: ShareSettings | null;
  pets: PetEntry[];
  card: CardKind;
  templates: Record<CardKind, TemplateId>;
  animChoice: string;
  liveAnim: string;
  line: string;
  syncLine: boolean;
  promo: boolean;
  weekly: WeeklyStats;
  stars: number;
  sprite: ShareSprite | null;
  danceList: DanceEntry[];
  chosenDance: string | null;
  liveDance: string;
  identityLines: unknown | null;
  exporting: boolean;
  toast: string | null;
  lastSyncedLine: string | null;
}

function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The stored template choice; unknown ids keep the defaults. */
export function read_templates(storage: Pick<StorageLike, "getItem"> | null): Record<CardKind, TemplateId> {
  const result = { ...DEFAULT_TEMPLATES };
  try {
    const text = storage?.getItem(STORAGE_KEYS.shareTemplate);
    const value: unknown = text ? JSON.parse(text) : null;
    if (is_object(value)) {
      for (const kind of ["mood", "quote", "weekly"] as const) {
        if (is_template_id(value[kind])) result[kind] = value[kind];
      }
    }
  } catch {
    // Unreadable: the defaults stand.
  }
  return result;
}

/** Every line of every mode of an identity's lines document. */
export function library_lines(doc: unknown): LibraryLine[] {
  if (!is_object(doc) || !is_object(doc.modes)) return [];
  const lines: LibraryLine[] = [];
  for (const [mode, list] of Object.entries(doc.modes)) {
    if (!Array.isArray(list)) continue;
    list.forEach((entry, i) => {
      if (!is_object(entry) || typeof entry.text !== "string") return;
      lines.push({
        mode,
        id: typeof entry.id === "string" ? entry.id : String(i),
        text: entry.text,
        text_en: typeof entry.text_en === "string" ? entry.text_en : "",
      });
    });
  }
  return lines;
}

export function line_in(line: LibraryLine, lang: PageLanguage): string {
  return lang === "en" && line.text_en !== "" ? line.text_en : line.text;
}

/** The library list after the mode chip ("all" or a mode id) and the search text. */
export function filter_library(lines: LibraryLine[], chip: string, search: string): LibraryLine[] {
  const needle = search.trim().toLowerCase();
  return lines.filter(
    (l) =>
      (chip === "all" || l.mode === chip) &&
      (needle === "" || l.text.toLowerCase().includes(needle) || l.text_en.toLowerCase().includes(needle)),
  );
}

/** Pets the user may switch to: imported ones and the built-in ones not hidden. */
export function visible_pets(pets: PetEntry[], settings: ShareSettings | null): PetEntry[] {
  const hidden = Array.isArray(settings?.hiddenBundledPetIds) ? (settings.hiddenBundledPetIds as unknown[]) : [];
  return pets.filter((p) => p.imported === true || !hidden.includes(p.id));
}

/** The pet after the active one, wrapping; the first when the active one is not listed. */
export function next_pet(visible: PetEntry[], active: string): PetEntry | null {
  if (visible.length === 0) return null;
  const at = visible.findIndex((p) => p.id === active);
  return at < 0 ? visible[0]! : visible[(at + 1) % visible.length]!;
}

/** The clip's name as the page shows it: the file name without ".webm". */
export function clip_name(file: string): string {
  return file.replace(/\.webm$/i, "");
}

export class ShareController {
  readonly state: ShareState;
  private listeners = new Set<() => void>();
  private unlisteners: Unlisten[] = [];
  private intervals: TimerId[] = [];
  private timeouts: TimerId[] = [];
  private toastTimer: TimerId | null = null;
  private activePet: string | null = null;
  private petGeneration = 0;
  /** The last pet whose manifest was read: the card follows it while no sheet is decoded. */
  private pet: { id: string; manifest: PetManifest } | null = null;
  /** Raised whenever a decoded sheet would no longer be wanted (hidden, another pet). */
  private sheetGeneration = 0;
  /** Whether the decode for the pet is underway or done for this sheet generation. */
  private sheetWanted = false;
  /** A sheet decoded for an export that draws larger than the preview, for its duration. */
  private exportSprite: ShareSprite | null = null;
  private identityCache = new Map<string, unknown>();
  private stopped = false;

  constructor(private readonly deps: ShareDeps) {
    const storage = deps.storage();
    this.state = {
      settings: null,
      pets: [],
      card: "mood",
      templates: read_templates(storage),
      animChoice: "follow",
      liveAnim: "idle",
      line: "",
      syncLine: true,
      promo: false,
      weekly: read_weekly_stats(storage, deps.now()),
      stars: 1,
      sprite: null,
      danceList: [],
      chosenDance: null,
      liveDance: "",
      identityLines: null,
      exporting: false,
      toast: null,
      lastSyncedLine: null,
    };
  }

  // -- change notices for the component ------------------------------------

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }

  lang(): PageLanguage {
    return page_language(typeof this.state.settings?.language === "string" ? this.state.settings.language : null);
  }

  text(key: PageTextKey): string {
    return pick_text(PAGE_TEXTS[key], this.lang());
  }

  // -- life cycle ------------------------------------------------------------

  async start(): Promise<void> {
    const { deps } = this;
    const t = deps.timers;
    this.intervals.push(
      t.setInterval(() => this.poll_live(), LIVE_POLL_MS),
      t.setInterval(() => this.refresh_weekly(), WEEKLY_REFRESH_MS),
      t.setInterval(() => this.draw_preview(), PREVIEW_MS),
    );
    this.timeouts.push(
      t.setTimeout(() => {
        if (this.state.line.trim() === "") void this.shuffle();
      }, FIRST_LINE_MS),
    );
    try {
      const [settings, pets] = await Promise.all([deps.invoke("get_settings"), deps.invoke("get_all_pets")]);
      this.state.pets = Array.isArray(pets) ? (pets.filter((p) => is_object(p) && typeof p.id === "string") as PetEntry[]) : [];
      this.apply_settings(is_object(settings) ? settings : {});
    } catch (error) {
      deps.warn("share init failed", error);
    }
    this.update_title();
    await this.subscribe_to("settings-changed", (payload) => {
      if (is_object(payload)) this.apply_settings(payload);
    });
    try {
      this.unlisteners.push(
        await deps.window.onFocusChanged((focused) => {
          if (focused) this.refresh_weekly();
        }),
      );
    } catch (error) {
      deps.report_error("event subscribe failed", error);
    }
    if (this.stopped) this.stop();
  }

  stop(): void {
    this.stopped = true;
    for (const id of this.intervals) this.deps.timers.clearInterval(id);
    for (const id of this.timeouts) this.deps.timers.clearTimeout(id);
    if (this.toastTimer !== null) this.deps.timers.clearTimeout(this.toastTimer);
    this.intervals = [];
    this.timeouts = [];
    for (const off of this.unlisteners.splice(0)) off();
  }

  private async subscribe_to(event: string, handler: (payload: unknown) => void): Promise<void> {
    try {
      this.unlisteners.push(await this.deps.listen(event, handler));
    } catch (error) {
      this.deps.report_error("event subscribe failed", error);
    }
  }

  private update_title(): void {
    this.deps.window.setTitle(this.text("windowTitle")).catch((error) => this.deps.warn("set title failed", error));
  }

  private apply_settings(next: ShareSettings): void {
    const before = this.lang();
    const first = this.state.settings === null;
    this.state.settings = next;
    if (!first && this.lang() !== before) this.update_title();
    const active = typeof next.activePetId === "string" ? next.activePetId : "";
    if (active !== this.activePet) void this.load_active_pet(active);
    this.changed();
  }

  // -- the active pet --------------------------------------------------------

  active_pet_id(): string | null {
    return this.activePet;
  }

  active_entry(): PetEntry | null {
    return this.state.pets.find((p) => p.id === this.activePet) ?? null;
  }

  dance_library_available(): boolean {
    return this.active_entry()?.dance === true;
  }

  private async load_active_pet(petId: string): Promise<void> {
    const { deps, state } = this;
    this.activePet = petId;
    const generation = ++this.petGeneration;
    // The sheet on screen stays until the next pet's is there (or it fails); a decode underway is moot.
    this.abandon_decode();
    const current = () => generation === this.petGeneration;
    state.chosenDance = null;
    state.danceList = [];
    this.sync_dance();
    const manifest = deps.invoke("get_pet_manifest", { id: petId }).then((raw) => {
      const parsed = parse_manifest(raw);
      if (current()) {
        this.pet = { id: petId, manifest: parsed };
        // Shown while the manifest was on its way (and no decode runs): decoded now.
        this.ensure_sheet();
        this.changed();
      }
      return parsed;
    });
    // Fetched beside the manifest, as the pet page does; hidden, the window decodes nothing.
    const sprite = this.deps.visible() ? this.decode_sheet(petId, manifest) : manifest;
    const stars = deps.invoke("get_intimacy", { petId }).then((reply) => {
      if (!current()) return;
      const value = is_object(reply) ? reply.stars : null;
      if (typeof value === "number" && Number.isFinite(value)) state.stars = Math.min(5, Math.max(1, Math.round(value)));
      this.changed();
    });
    const dances = this.dance_library_available()
      ? deps.invoke("list_dances", { pet: petId }).then((reply) => {
          if (!current()) return;
          state.danceList = Array.isArray(reply)
            ? (reply.filter((d) => is_object(d) && typeof d.file === "string") as DanceEntry[])
            : [];
          this.changed();
        })
      : Promise.resolve();
    await Promise.all([
      sprite.catch((error) => deps.warn("share sprite load failed", error)),
      stars.catch((error) => deps.warn("get_intimacy failed", error)),
      dances.catch((error) => deps.warn("list_dances failed", error)),
    ]);
  }

  // -- the sheet ----------------------------------------------------------------

  /** The frame side the card needs at `scale` device pixels per card pixel, for this manifest. */
  private sheet_fit(manifest: PetManifest, scale: number): SheetFit {
    const { frame } = manifest;
    return { grid: manifest_grid(manifest), target: sheet_target(Math.max(frame.width, frame.height) * scale) };
  }

  /**
   * Decodes the pet's sheet for the preview and shows it; the previous sheet is
   * released once this one is there. A sheet that arrives after the window was
   * hidden or the pet changed is released at once.
   */
  private async decode_sheet(petId: string, manifest: Promise<PetManifest>): Promise<void> {
    const generation = this.sheetGeneration;
    this.sheetWanted = true;
    const failed = (error: unknown): never => {
      if (generation === this.sheetGeneration) this.sheetWanted = false;
      throw error;
    };
    const sheet = this.deps.load_sheet(
      petId,
      manifest.then(
        (m) => this.sheet_fit(m, this.deps.preview_scale()),
        () => null,
      ),
    );
    try {
      await manifest;
    } catch (error) {
      // No manifest, no picture: a sheet decoded meanwhile is not kept.
      sheet.then(release_sheet, () => {});
      failed(error);
    }
    const bitmap = await sheet.catch(failed);
    const pet = this.pet;
    if (generation !== this.sheetGeneration || !pet || pet.id !== petId) {
      release_sheet(bitmap);
      return;
    }
    const previous = this.state.sprite?.bitmap;
    this.state.sprite = { manifest: pet.manifest, bitmap };
    if (previous !== bitmap) release_sheet(previous);
    this.changed();
  }

  /** A decode underway lands stale and is released; the next wish may start another. */
  private abandon_decode(): void {
    this.sheetGeneration++;
    this.sheetWanted = false;
  }

  private drop_sheet(): void {
    this.abandon_decode();
    const previous = this.state.sprite?.bitmap;
    this.state.sprite = null;
    release_sheet(previous);
  }

  /** Shown, with the active pet's manifest read and no sheet of it decoded or underway: decode it. */
  private ensure_sheet(): void {
    const pet = this.pet;
    if (!this.deps.visible() || !pet || pet.id !== this.activePet || this.sheetWanted) return;
    if (this.state.sprite?.manifest === pet.manifest) return;
    this.decode_sheet(pet.id, Promise.resolve(pet.manifest)).catch((error) => this.deps.warn("share sprite load failed", error));
  }

  /** The window was shown or hidden. */
  visibility_changed(): void {
    if (!this.deps.visible()) {
      if (this.state.sprite || this.sheetWanted) {
        this.drop_sheet();
        this.changed();
      }
      return;
    }
    this.ensure_sheet();
    this.draw_preview();
  }

  /**
   * An export draws the card at its own size, larger than the preview shows it:
   * such an export draws from a sheet decoded for that size, released when the
   * export ends. Without it (or when it cannot be had) the preview's sheet serves.
   */
  private async export_sheet(): Promise<void> {
    const sprite = this.state.sprite;
    if (!sprite || !this.pet) return;
    const fit = this.sheet_fit(sprite.manifest, 1);
    const preview = this.sheet_fit(sprite.manifest, this.deps.preview_scale());
    if (decoded_side(fit) <= decoded_side(preview)) return;
    try {
      const bitmap = await this.deps.load_sheet(this.pet.id, Promise.resolve(fit));
      if (this.state.exporting && this.state.sprite === sprite) this.exportSprite = { manifest: sprite.manifest, bitmap };
      else release_sheet(bitmap);
    } catch (error) {
      this.deps.warn("share sprite load failed", error);
    }
  }

  async switch_pet(): Promise<void> {
    const { state } = this;
    const next = next_pet(visible_pets(state.pets, state.settings), this.activePet ?? "");
    if (!next) return;
    const settings = { ...(state.settings ?? {}), activePetId: next.id };
    this.apply_settings(settings);
    try {
      await this.deps.invoke("set_settings", { settings });
    } catch (error) {
      this.deps.warn("set_settings failed", error);
    }
  }

  // -- live state and the week -----------------------------------------------

  poll_live(): void {
    const record = read_live_state(this.deps.storage());
    if (!record || record.petId !== this.activePet) return;
    const { state } = this;
    let dirty = record.animation !== state.liveAnim || record.danceFile !== state.liveDance;
    state.liveAnim = record.animation;
    state.liveDance = record.danceFile;
    if (state.syncLine && record.line !== "" && record.line !== state.lastSyncedLine) {
      state.line = record.line;
      state.lastSyncedLine = record.line;
      dirty = true;
    }
    this.sync_dance();
    if (dirty) this.changed();
  }

  refresh_weekly(): void {
    this.state.weekly = read_weekly_stats(this.deps.storage(), this.deps.now());
    this.changed();
  }

  // -- choices -----------------------------------------------------------------

  set_card(card: CardKind): void {
    this.state.card = card;
    if (card === "weekly") this.refresh_weekly();
    this.changed();
  }

  set_template(id: TemplateId): void {
    const { state } = this;
    state.templates = { ...state.templates, [state.card]: id };
    try {
      this.deps.storage()?.setItem(STORAGE_KEYS.shareTemplate, JSON.stringify(state.templates));
    } catch {
      // The choice still holds for this page load.
    }
    this.changed();
  }

  choose_animation(choice: string): void {
    this.state.animChoice = choice;
    this.state.chosenDance = null;
    this.sync_dance();
    this.changed();
  }

  choose_dance(file: string): void {
    this.state.chosenDance = file;
    this.sync_dance();
    this.changed();
  }

  /** A line from the library, the shuffle or the pet, as it stands. */
  set_line(text: string): void {
    this.state.line = text;
    this.changed();
  }

  /** What the user typed, at most 90 UTF-16 code units like the field itself. */
  type_line(text: string): void {
    this.set_line(text.length > LINE_LIMIT ? text.slice(0, LINE_LIMIT) : text);
  }

  set_sync(on: boolean): void {
    this.state.syncLine = on;
    this.changed();
  }

  set_promo(on: boolean): void {
    this.state.promo = on;
    if (on) this.show_toast(this.text("promoThanks"));
    this.changed();
  }

  // -- derived values ----------------------------------------------------------

  /** The manifest of the pet the card shows: the decoded sheet's, else the pet last read. */
  private shown_manifest(): PetManifest | undefined {
    return this.state.sprite?.manifest ?? this.pet?.manifest;
  }

  drawn_animation(): string {
    const { animChoice, liveAnim } = this.state;
    const manifest = this.shown_manifest();
    if (animChoice !== "follow" && has_animation(manifest, animChoice)) return animChoice;
    return has_animation(manifest, liveAnim) ? liveAnim : "idle";
  }

  drawn_dance(): string | null {
    const { chosenDance, animChoice, liveDance } = this.state;
    if (chosenDance) return chosenDance;
    return animChoice === "follow" && liveDance !== "" ? liveDance : null;
  }

  /** The picker's animations that this pet has, in the picker's order. */
  picker_animations(): string[] {
    const manifest = this.shown_manifest();
    return PICKER_ANIMATIONS.filter((name) => has_animation(manifest, name));
  }

  private sync_dance(): void {
    const file = this.drawn_dance();
    this.deps.dance?.set_clip(this.activePet ?? "", file ?? "");
  }

  render_state(): ShareRenderState {
    const { state, deps } = this;
    const lang = this.lang();
    const { n, range } = week_title_parts(state.weekly.weekKey, deps.now(), lang);
    const dancing = this.card_dance() !== null;
    return {
      card: state.card,
      tpl: state.templates[state.card],
      lang,
      sprite: state.sprite,
      animId: this.drawn_animation(),
      danceDraw: dancing ? deps.dance!.draw : null,
      line: state.line,
      promo: state.promo,
      weekly: state.weekly,
      weekN: n,
      weekRange: range,
      stars: state.stars,
      bestAnimId: best_moment(state.weekly.animCounts),
      today: deps.now(),
    };
  }

  draw_preview(): void {
    // A hidden window's canvas is seen by nobody; it is drawn again when shown.
    if (!this.deps.visible()) return;
    const ctx = this.deps.preview();
    if (!ctx) return;
    try {
      draw_share_card(ctx, this.render_state(), this.deps.clock(), this.deps.boxes);
    } catch (error) {
      this.deps.warn("share preview draw failed", error);
    }
  }

  /** A picker thumbnail: the animation's first frame, centred, never enlarged. */
  draw_thumbnail(ctx: CardContext, animation: string, size: number): void {
    draw_pet_frame(ctx, this.state.sprite, animation, 0, { x: 0, y: 0, w: size, h: size }, "center", false, this.deps.boxes);
  }

  /** A picker thumbnail of a dance clip: its first frame, fitted. */
  draw_clip_thumbnail(ctx: CardContext, petId: string, file: string, size: number): void {
    this.deps.dance?.thumbnail(petId, file, ctx, size);
  }

  /** How long one pass of the card runs. */
  loop_ms(): number {
    const { state } = this;
    const clip = this.card_dance()?.length_ms() ?? null;
    if (clip !== null) return loop_length_ms(clip, null);
    const shown = state.card === "weekly" ? (best_moment(state.weekly.animCounts) ?? this.drawn_animation()) : this.drawn_animation();
    const anim = this.shown_manifest()?.animations[shown] ?? null;
    return loop_length_ms(null, anim);
  }

  // -- lines -------------------------------------------------------------------

  private identity(): string {
    const id = this.state.settings?.identity;
    return typeof id === "string" && id !== "" ? id : DEFAULT_IDENTITY;
  }

  /** The current identity's lines, loaded once; a failure is tried again next time. */
  async load_identity_lines(): Promise<unknown | null> {
    const id = this.identity();
    if (this.identityCache.has(id)) {
      this.state.identityLines = this.identityCache.get(id) ?? null;
      return this.state.identityLines;
    }
    try {
      const doc = await this.deps.invoke("get_identity_lines", { id });
      this.identityCache.set(id, doc);
      this.state.identityLines = doc;
      this.changed();
      return doc;
    } catch (error) {
      this.deps.warn("loadIdentityLines failed", error);
      return null;
    }
  }

  library(): LibraryLine[] {
    return library_lines(this.state.identityLines);
  }

  async shuffle(): Promise<void> {
    const lines = library_lines(await this.load_identity_lines());
    if (lines.length === 0) return;
    const pick = lines[Math.min(lines.length - 1, Math.floor(this.deps.random() * lines.length))]!;
    this.set_line(line_in(pick, this.lang()));
  }

  // -- toasts --------------------------------------------------------------------

  show_toast(text: string): void {
    const t = this.deps.timers;
    if (this.toastTimer !== null) t.clearTimeout(this.toastTimer);
    this.state.toast = text;
    this.toastTimer = t.setTimeout(() => {
      this.toastTimer = null;
      this.state.toast = null;
      this.changed();
    }, TOAST_MS);
    this.changed();
  }

  private failed(error: unknown): void {
    this.show_toast(fill_placeholders(this.text("exportFailed"), { e: error_message(error) }));
  }

  private set_exporting(on: boolean): void {
    this.state.exporting = on;
    if (!on && this.exportSprite) {
      release_sheet(this.exportSprite.bitmap);
      this.exportSprite = null;
    }
    this.changed();
  }

  // -- exports ---------------------------------------------------------------------

  private draw_export_frame(canvas: ExportCanvas, t: number): void {
    // An export's own sheet, where it has one; the preview keeps drawing from its own.
    const shown = this.render_state();
    draw_share_card(canvas.ctx, this.exportSprite ? { ...shown, sprite: this.exportSprite } : shown, t, this.deps.boxes);
  }

  /** The clip that the card draws: none on the weekly card, which shows the sprite. */
  private card_dance(): DanceClip | null {
    return this.state.card !== "weekly" && this.drawn_dance() !== null ? this.deps.dance : null;
  }

  private frame_source(canvas: ExportCanvas): FrameSource {
    const dance = this.card_dance();
    return {
      prepare: async (t) => {
        if (dance) await dance.seek(t);
      },
      pixels: (t) => {
        this.draw_export_frame(canvas, t);
        return canvas.pixels();
      },
      between: () => this.deps.yield_to_page(),
    };
  }

  private save_deps(): SaveDeps {
    return { save_dialog: this.deps.save_dialog, invoke: (cmd, args) => this.deps.invoke(cmd, args), report_error: this.deps.report_error };
  }

  private async save(extension: "gif" | "mp4", bytes: Uint8Array): Promise<void> {
    const outcome = await save_export(this.save_deps(), extension, bytes, export_file_name(this.state.card, extension, this.deps.now()));
    if (outcome === "saved") this.show_toast(this.text("saved"));
  }

  async copy_image(): Promise<void> {
    if (this.state.exporting) return;
    this.set_exporting(true);
    try {
      await this.export_sheet();
      const canvas = this.deps.export_canvas();
      this.draw_export_frame(canvas, 0);
      await this.deps.clipboard_png(await canvas.png());
      this.show_toast(this.text("copied"));
    } catch (error) {
      this.failed(error);
    } finally {
      this.set_exporting(false);
    }
  }

  async export_gif(): Promise<void> {
    if (this.state.exporting) return;
    const dance = this.card_dance();
    this.set_exporting(true);
    dance?.pause();
    try {
      await this.export_sheet();
      const canvas = this.deps.export_canvas();
      const bytes = await encode_gif(this.frame_source(canvas), export_timing(this.loop_ms()), {
        width: CARD_WIDTH,
        height: CARD_HEIGHT,
      });
      await this.save("gif", bytes);
    } catch (error) {
      this.failed(error);
    } finally {
      dance?.resume();
      this.set_exporting(false);
    }
  }

  async export_mp4(): Promise<void> {
    if (this.state.exporting) return;
    const { mp4 } = this.deps;
    if (!mp4.has_encoder()) {
      this.show_toast(this.text("mp4Unsupported"));
      return;
    }
    const dance = this.card_dance();
    this.set_exporting(true);
    let paused = false;
    try {
      const supported = await mp4.config_supported();
      this.deps.invoke("frontend_dbg", { msg: `mp4 encoder ${supported ? "ready" : "missing"}` }).catch(() => {});
      if (!supported) {
        this.show_toast(this.text("mp4Unsupported"));
        return;
      }
      await this.export_sheet();
      const timing = export_timing(this.loop_ms());
      let audio: LoopedAudio | null = null;
      if (dance) {
        dance.pause();
        paused = true;
        try {
          audio = loop_audio(await dance.audio(), timing.export_ms);
        } catch (error) {
          this.deps.warn("dance audio decode failed, exporting silent mp4", error);
        }
      }
      const canvas = this.deps.export_canvas();
      const source = this.frame_source(canvas);
      const bytes = await mp4.encode({
        frames: frame_count(timing.export_ms, MP4_FPS),
        frame: async (k) => {
          const t = frame_time_ms(k, MP4_FPS, timing.loop_ms);
          await source.prepare(t);
          this.draw_export_frame(canvas, t);
          return canvas.image();
        },
        between: source.between,
        audio,
        warn: this.deps.warn,
      });
      if (paused) {
        dance?.resume();
        paused = false;
      }
      await this.save("mp4", bytes);
    } catch (error) {
      this.failed(error);
    } finally {
      if (paused) dance?.resume();
      this.set_exporting(false);
    }
  }
}
