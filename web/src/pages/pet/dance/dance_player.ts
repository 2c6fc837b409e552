// The capybara's dances: clips listed by the back end, streamed from the local
// HTTP API into a hidden video, cut out with their mask and drawn over the pet.
// DanceLayer.tsx holds the video element and the canvases; this holds the rest.

import { cut_out, dance_edges, find_dancer_box, place_dancer, type DancerBox, type Placement } from "./dance_frames";
import { Observable, random_index, setting_bool, setting_list, setting_str, shuffled, type BaseDeps, type Invoke, type SettingsJson, type TimerId } from "../pet_host";
import type { SpriteBox } from "../../../lib/sprite/sprite_player";

export const DANCE_PET = "capybara";
export const LONG_CLIP_MS = 10_000;
export const NO_DURATION_SAFETY_MS = 300_000;
export const REGION_WAIT_FRAMES = 60;
/** How long a playing video may go without a frame told of before the display frames take over. */
const VIDEO_FRAME_SILENCE_MS = 300;
const CLIP_SCALES: Readonly<Record<string, number>> = { "dance-06.webm": 0.9 };

export interface DanceLine {
  zh: string;
  en: string;
}

export interface DanceEntry {
  file: string;
  durationMs: number | null;
  source: string;
  lines: DanceLine[];
}

export function repeats_for(duration_ms: number | null): number {
  return duration_ms !== null && duration_ms > LONG_CLIP_MS ? 1 : 2;
}

export function dance_url(base: string, file: string): string {
  return `${base}/api/dance/${DANCE_PET}/${encodeURIComponent(file)}`;
}

export function clip_scale(file: string): number {
  return CLIP_SCALES[file] ?? 1;
}

function parse_entries(reply: unknown): DanceEntry[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((e): e is Record<string, unknown> => typeof e === "object" && e !== null && typeof (e as { file?: unknown }).file === "string")
    .map((e) => ({
      file: e.file as string,
      durationMs: typeof e.durationMs === "number" ? e.durationMs : null,
      source: typeof e.source === "string" ? e.source : "",
      lines: Array.isArray(e.lines)
        ? e.lines.filter((l): l is DanceLine => typeof l === "object" && l !== null && typeof l.zh === "string" && typeof l.en === "string")
        : [],
    }));
}

/**
 * The next clip while a dance goes on: every clip once in a shuffled order before
 * any repeats, never the one just shown unless it is the only one.
 */
export function next_dance_clip(
  entries: readonly DanceEntry[],
  current: string,
  queue: string[],
  random: () => number,
): { entry: DanceEntry | null; queue: string[] } {
  if (entries.length === 0) return { entry: null, queue };
  const names = new Set(entries.map((e) => e.file));
  let q = queue.filter((n) => names.has(n) && n !== current);
  if (q.length === 0) q = shuffled(entries.map((e) => e.file).filter((n) => n !== current), random);
  const name = q.pop();
  const entry = (name !== undefined && entries.find((e) => e.file === name)) || entries[random_index(random, entries.length)]!;
  return { entry, queue: q };
}

/** The parts of a video element the dance uses. */
export interface DanceVideo {
  play(): Promise<void>;
  pause(): void;
  currentTime: number;
  readonly readyState: number;
  readonly videoWidth: number;
  readonly videoHeight: number;
  readonly paused: boolean;
  readonly ended: boolean;
  muted: boolean;
  /** Calls back once the next video frame is presented, where the web view offers it. */
  requestVideoFrameCallback?(fn: () => void): number;
  cancelVideoFrameCallback?(id: number): void;
}

/** The three work canvases and the layer, as the drawing needs them. */
export interface DanceSurface {
  /** Makes the work canvases w × H (new ones when the size changed, cleared when `generation` changed). */
  prepare(w: number, H: number, generation: number): void;
  /** Copies the video's columns from `sx`, w wide and full height, into that work canvas and reads them. */
  read(video: DanceVideo, sx: number, part: "colour" | "mask"): Uint8ClampedArray;
  /** The frame canvas' pixel buffer, which the cut-out is written into. */
  frame_buffer(): Uint8ClampedArray;
  /** Puts the frame buffer onto the frame canvas. */
  write_frame(): void;
  /** The layer's displayed size in CSS pixels. */
  layer_size(): { L: number; M: number };
  /** Sizes the layer to its displayed size, clears it and draws the frame canvas there. */
  present(x: number, y: number, width: number, height: number): void;
  clear_layer(): void;
}

export interface DanceView {
  source: string | null;
  key: number;
  layerShown: boolean;
}

export interface DanceDeps extends BaseDeps {
  invoke: Invoke;
  api_base(): Promise<string>;
  settings(): SettingsJson | null;
  boss_hidden(): boolean;
  dragging(): boolean;
  escape_idle(): boolean;
  page_visible(): boolean;
  closed(): boolean;
  stop_chain(): void;
  set_chain_active(active: boolean): void;
  hide_bubble(): void;
  say_line(line: { text: string; gold: boolean }): void;
  reset_timed_clock(): void;
  publish_dance_file(file: string): void;
  behaviour_to_idle(): void;
  play_idle(): void;
  /** Stops the sprite player while the layer shows the dancer. */
  stop_sprite(): void;
  sprite_box(): SpriteBox;
  /** The pet's "running" region (built when missing), and the current animation's. */
  running_region(): { top: number; bottom: number } | null;
  current_region(): { top: number; bottom: number } | null;
  request_frame(fn: () => void): number;
  cancel_frame(id: number): void;
  warn?: (message: string, error: unknown) => void;
}

export class DancePlayer {
  readonly view = new Observable<DanceView>({ source: null, key: 0, layerShown: false });
  private dancing_flag = false;
  private generation = 0;
  private open_generation = -1;
  private current_file = "";
  private plays = 0;
  private repeats = 2;
  private queue: string[] = [];
  private line_timers: TimerId[] = [];
  private safety: TimerId | null = null;
  private last_drawn = -1;
  private box: DancerBox | null = null;
  private placement: (Placement & { generation: number }) | null = null;
  private region_retries = 0;
  private edges: { topCss: number; bottomCss: number } | null = null;
  private pet_switch_asked = false;
  private handing_over = false;
  private gate_note_sent = false;
  private video: DanceVideo | null = null;
  private frame: { id: number; cancel: (id: number) => void } | null = null;
  /** Whether the view tells of the video's frames: unknown until the first clip plays. */
  private video_frames_told: boolean | null = null;
  private surface: DanceSurface | null = null;

  constructor(private readonly deps: DanceDeps) {}

  dancing(): boolean {
    return this.dancing_flag;
  }

  /** The dance is asking for the capybara, or holding its last frame until it shows. */
  switching(): boolean {
    return this.pet_switch_asked || this.handing_over;
  }

  dance_file(): string {
    return this.current_file;
  }

  dance_edges(): { topCss: number; bottomCss: number } | null {
    return this.edges;
  }

  attach_surface(surface: DanceSurface | null): void {
    this.surface = surface;
  }

  private warn(message: string, error: unknown): void {
    (this.deps.warn ?? console.warn)(message, error);
  }

  private debug(msg: string): void {
    this.deps.invoke("frontend_dbg", { msg }).catch(() => {});
  }

  private patch(change: Partial<DanceView>): void {
    this.view.set({ ...this.view.get(), ...change });
  }

  private async switch_to_dance_pet(failure: string): Promise<boolean> {
    const settings = this.deps.settings();
    if (!settings) return false;
    try {
      await this.deps.invoke("set_settings", { settings: { ...settings, activePetId: DANCE_PET } });
      return true;
    } catch (error) {
      this.warn(failure, error);
      return false;
    }
  }

  /** "menu-start-dance", "hotkey-dance", and a click while dancing (the next clip). */
  async start_dance(): Promise<void> {
    const d = this.deps;
    if (d.boss_hidden() || d.dragging()) return;
    if (!this.dancing_flag && (!d.escape_idle() || !d.page_visible())) return;
    const g = ++this.generation;
    this.open_generation = -1;
    this.gate_note_sent = false;
    this.handing_over = false;
    try {
      const entries = parse_entries(await d.invoke("list_dances", { pet: DANCE_PET }));
      if (this.generation !== g || d.closed()) return;
      if (!this.dancing_flag && setting_str(d.settings(), "activePetId", "zestimor") !== DANCE_PET) {
        this.pet_switch_asked = true;
        void this.switch_to_dance_pet("switch to capybara failed").then((ok) => {
          if (!ok) this.pet_switch_asked = false;
        });
      }
      if (entries.length === 0) return;
      const next = !this.dancing_flag;
      let entry: DanceEntry | null;
      if (next) {
        entry = entries[random_index(d.random, entries.length)]!;
        this.queue = shuffled(
          entries.map((e) => e.file).filter((f) => f !== entry!.file),
          d.random,
        );
      } else {
        const picked = next_dance_clip(entries, this.current_file, this.queue, d.random);
        entry = picked.entry;
        this.queue = picked.queue;
      }
      if (!entry) return;
      const repeats = repeats_for(entry.durationMs);
      const url = dance_url(await d.api_base(), entry.file);
      if (this.generation !== g || d.closed() || d.boss_hidden() || d.dragging() || !d.escape_idle()) return;
      this.current_file = entry.file;
      this.plays = 0;
      this.repeats = repeats;
      this.last_drawn = -1;
      if (next) {
        this.patch({ layerShown: false });
        this.surface?.clear_layer();
      }
      this.box = null;
      this.edges = null;
      this.placement = null;
      this.region_retries = 0;
      d.stop_chain();
      d.hide_bubble();
      d.set_chain_active(true);
      this.dancing_flag = true;
      this.schedule_dance_lines(entry.lines);
      d.invoke("set_dance_active", { active: true }).catch(() => {});
      d.publish_dance_file(entry.file);
      this.video = null;
      this.patch({ source: url, key: g });
      this.arm_safety(entry.durationMs !== null && entry.durationMs > 0 ? entry.durationMs * repeats + 2_000 : NO_DURATION_SAFETY_MS);
    } catch (error) {
      this.warn("dance failed", error);
    }
  }

  private arm_safety(ms: number): void {
    if (this.safety !== null) this.deps.timers.clearTimeout(this.safety);
    this.safety = this.deps.timers.setTimeout(() => {
      this.safety = null;
      this.stop_dance(true);
    }, ms);
  }

  schedule_dance_lines(lines: readonly DanceLine[]): void {
    for (const t of this.line_timers.splice(0)) this.deps.timers.clearTimeout(t);
    const s = this.deps.settings();
    if (!setting_bool(s, "linesEnabled", true) || !setting_bool(s, "timedLinesEnabled", true) || lines.length === 0) return;
    const en = setting_str(s, "language", "zh-CN") === "en";
    const blacklist = setting_list(s, "lineBlacklist");
    const texts = lines.map((l) => (en && l.en !== "" ? l.en : l.zh)).filter((t) => !blacklist.includes(t));
    const g = this.generation;
    shuffled(texts, this.deps.random).forEach((text, i) => {
      this.line_timers.push(
        this.deps.timers.setTimeout(() => {
          if (this.dancing_flag && this.generation === g) this.deps.say_line({ text, gold: false });
        }, 2_000 + 6_000 * i),
      );
    });
  }

  stop_dance(play_idle = true): void {
    if (!this.dancing_flag) return;
    const d = this.deps;
    this.dancing_flag = false;
    this.generation++;
    this.open_generation = -1;
    this.current_file = "";
    for (const t of this.line_timers.splice(0)) d.timers.clearTimeout(t);
    d.reset_timed_clock();
    d.invoke("set_dance_active", { active: false }).catch(() => {});
    d.publish_dance_file("");
    if (this.safety !== null) d.timers.clearTimeout(this.safety);
    this.safety = null;
    this.cancel_draw();
    if (!this.handing_over) {
      this.patch({ layerShown: false });
      this.surface?.clear_layer();
    }
    this.video?.pause();
    this.video = null;
    this.last_drawn = -1;
    this.box = null;
    this.edges = null;
    this.placement = null;
    this.region_retries = 0;
    if (!this.handing_over) this.patch({ source: null });
    d.set_chain_active(false);
    if (play_idle) {
      d.behaviour_to_idle();
      d.play_idle();
    }
  }

  // ---- the video element's events (only for the element of the current key) ----

  async on_loaded_data(key: number, video: DanceVideo): Promise<void> {
    if (key !== this.view.get().key || !this.dancing_flag) return;
    this.video = video;
    this.open_generation = this.generation;
    video.muted = true;
    try {
      await video.play();
      const sound = setting_bool(this.deps.settings(), "danceSound", false);
      if (sound) video.muted = false;
      this.debug(`dance play ok, sound=${sound}, file=${this.current_file} ct=${video.currentTime.toFixed(2)} rs=${video.readyState}`);
    } catch (error) {
      this.debug(`dance play FAIL: ${String(error)}`);
    }
  }

  on_metadata(key: number, duration_s: number): void {
    if (key !== this.view.get().key || !this.dancing_flag) return;
    if (!Number.isFinite(duration_s) || duration_s <= 0) return;
    if (duration_s * 1_000 > LONG_CLIP_MS) this.repeats = 1;
    this.arm_safety(duration_s * 1_000 * this.repeats + 1_000);
  }

  on_error(key: number, code: number | null): void {
    if (key !== this.view.get().key) return;
    this.debug(`dance video ERROR: ${code ?? "?"}`);
  }

  on_playing(key: number, video: DanceVideo): void {
    if (key !== this.view.get().key || !this.dancing_flag) return;
    this.video = video;
    this.request_draw();
  }

  async on_clip_ended(key: number): Promise<void> {
    if (key !== this.view.get().key) return;
    this.plays += 1;
    if (this.dancing_flag && this.video && this.plays < this.repeats) {
      const video = this.video;
      video.currentTime = 0;
      try {
        await video.play();
      } catch {
        this.stop_dance(true);
      }
      return;
    }
    if (setting_str(this.deps.settings(), "activePetId", "zestimor") !== DANCE_PET) {
      this.handing_over = true;
      this.stop_dance(false);
      await this.switch_to_dance_pet("switch back to dance pet failed");
    } else {
      this.stop_dance(true);
    }
  }

  /** "settings-changed" with `danceSound`. */
  on_settings_changed(next: SettingsJson): void {
    if (this.video && typeof next.danceSound === "boolean") this.video.muted = !next.danceSound;
  }

  /**
   * A new `activePetId` arrived. True when the dance asked for it, so the dance goes
   * on; false when the caller must stop the dance (without idle).
   */
  claim_pet_change(): boolean {
    if (this.pet_switch_asked && this.dancing_flag) {
      this.pet_switch_asked = false;
      return true;
    }
    return false;
  }

  /** A pet finished loading: the dance keeps the pet still, and a hand-over ends once the capybara shows. */
  on_pet_loaded(pet_id: string): void {
    if (this.dancing_flag) this.deps.set_chain_active(true);
    if (pet_id === DANCE_PET && this.handing_over) {
      this.handing_over = false;
      this.deps.request_frame(() =>
        this.deps.request_frame(() => {
          if (this.dancing_flag) return;
          this.patch({ layerShown: false, source: null });
          this.surface?.clear_layer();
        }),
      );
    }
  }

  /** The pet page closes. */
  dispose(): void {
    for (const t of this.line_timers.splice(0)) this.deps.timers.clearTimeout(t);
    if (this.safety !== null) this.deps.timers.clearTimeout(this.safety);
    this.cancel_draw();
    this.deps.invoke("set_dance_active", { active: false }).catch(() => {});
  }

  // ---- drawing ----------------------------------------------------------------

  /**
   * The next drawing waits for the video's next frame where the web view says
   * when that is, so a clip of 25 frames a second is cut out and painted 25
   * times a second whatever the display's rate; else for the next display
   * frame, skipped below when the video time has not moved. A view may offer
   * the call and never make it (one drawing without compositing does not for
   * a video that is not displayed itself): when no video frame is told of
   * within a moment of playing, the display frames drive the drawing from
   * then on.
   */
  private request_draw(): void {
    if (this.frame !== null) return;
    const run = () => {
      this.frame = null;
      this.draw_dance_frame();
      const v = this.video;
      if (v && this.dancing_flag && !v.paused && !v.ended) this.request_draw();
    };
    const v = this.video;
    if (this.video_frames_told !== false && v?.requestVideoFrameCallback && v.cancelVideoFrameCallback) {
      const cancel_video_frame = v.cancelVideoFrameCallback.bind(v);
      let watch: TimerId | null = null;
      const id = v.requestVideoFrameCallback(() => {
        if (watch !== null) this.deps.timers.clearTimeout(watch);
        this.video_frames_told = true;
        run();
      });
      if (this.video_frames_told === null) {
        watch = this.deps.timers.setTimeout(() => {
          watch = null;
          if (this.frame?.id !== id || v.paused || v.ended || v.readyState < 2) return;
          this.video_frames_told = false;
          this.cancel_draw();
          this.request_draw();
        }, VIDEO_FRAME_SILENCE_MS);
      }
      this.frame = {
        id,
        cancel: (frame) => {
          if (watch !== null) this.deps.timers.clearTimeout(watch);
          watch = null;
          cancel_video_frame(frame);
        },
      };
    } else {
      this.frame = { id: this.deps.request_frame(run), cancel: this.deps.cancel_frame };
    }
  }

  private cancel_draw(): void {
    if (this.frame !== null) this.frame.cancel(this.frame.id);
    this.frame = null;
  }

  draw_dance_frame(): void {
    const video = this.video;
    const surface = this.surface;
    if (!video || !surface) return;
    if (this.open_generation !== this.generation || video.readyState < 2) {
      if (!this.gate_note_sent) {
        this.gate_note_sent = true;
        this.debug(
          `dance gate skip draw: gen=${this.generation} open=${this.open_generation} rs=${video.readyState} ct=${video.currentTime.toFixed(2)}`,
        );
      }
      return;
    }
    if (video.currentTime === this.last_drawn) return;
    this.last_drawn = video.currentTime;
    const half = Math.floor(video.videoWidth / 2);
    const H = video.videoHeight;
    const w = half - 4;
    if (w < 2 || H <= 0) return;
    surface.prepare(w, H, this.generation);
    const colour = surface.read(video, 2, "colour");
    const mask = surface.read(video, half + 2, "mask");
    const out = surface.frame_buffer();
    if (cut_out(colour, mask, out) === 0) return;
    if (!this.box) this.box = find_dancer_box(mask, w, H);
    surface.write_frame();
    let placement = this.placement?.generation === this.generation ? this.placement : null;
    if (!placement) {
      let region = this.deps.running_region();
      if (!region && this.region_retries < REGION_WAIT_FRAMES) {
        this.region_retries++;
        return;
      }
      const found = region !== null;
      region ??= this.deps.current_region();
      const { L, M } = surface.layer_size();
      const p = place_dancer({
        box: this.box,
        w,
        H,
        sprite: this.deps.sprite_box(),
        region,
        L,
        M,
        clip_scale: clip_scale(this.current_file),
      });
      placement = { ...p, generation: this.generation };
      // A placement made without the running region is made again next frame.
      if (found) this.placement = placement;
    }
    surface.present(placement.x, placement.y, w * placement.scale, H * placement.scale);
    if (!this.view.get().layerShown) {
      this.patch({ layerShown: true });
      this.deps.stop_sprite();
      this.debug(`dance layer shown: ${this.current_file}`);
    }
    if (this.box) this.edges = dance_edges(this.box, placement);
  }
}
