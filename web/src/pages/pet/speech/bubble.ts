// The one speech bubble of the pet page: what it shows, where, and for how long.
// SpeechBubble.tsx draws this state; everything timed lives here.

import type { SpriteBox } from "../../../lib/sprite/sprite_player";
import { Observable, setting_num, setting_str, type SettingsJson, type Timers, type TimerId } from "../pet_host";

export const DEFAULT_TTL_MS = 4_000;
export const MIN_TTL_MS = 500;
export const LEAVE_MS = 160;
const SKINS = ["soft", "comic", "glass", "terminal"] as const;
export type BubbleSkin = (typeof SKINS)[number];

export interface BubbleState {
  id: number;
  text: string;
  anchorTop: number;
  below: boolean;
  leaving: boolean;
  entering: boolean;
  shiftX: number;
  skin: BubbleSkin;
  fontSizePx: number;
  maxWidthPx: number;
  gold: boolean;
  /** False for a bubble's first position, which takes no sliding transition. */
  slide: boolean;
}

export type { SpriteBox };

/** Where the pet is drawn, in the window's CSS pixels unless said otherwise. */
export interface BubbleGeometry {
  sprite_box(): SpriteBox;
  /** Top row of the current animation's hit region, in frame pixels. */
  region_top(): number | null;
  /** The lowest bottom row of all the pet's animations, in frame pixels. */
  lowest_bottom(): number | null;
  /** The drawn dancer's edges while a dance shows. */
  dance_edges(): { topCss: number; bottomCss: number } | null;
  /** The window's and the work area's top on the screen, in CSS pixels. */
  window_top_css(): number | null;
  work_top_css(): number | null;
  window_width(): number;
  /** The work area's left and right edge in the window's CSS pixels. */
  work_span_css(): { left: number; right: number } | null;
}

export interface ShowOptions {
  ttlMs?: number;
  gold?: boolean;
}

export interface BubbleDeps {
  timers: Timers;
  settings(): SettingsJson | null;
  geometry: BubbleGeometry;
  /** Runs `fn` at the next display frame. */
  next_frame(fn: () => void): void;
  /** Told of every bubble shown: the weekly count, the live line, the timed-line clock. */
  on_shown(text: string): void;
}

export function bubble_skin(value: string): BubbleSkin {
  return (SKINS as readonly string[]).includes(value) ? (value as BubbleSkin) : "soft";
}

export function content_top(g: BubbleGeometry): number {
  const edges = g.dance_edges();
  if (edges) return edges.topCss;
  const box = g.sprite_box();
  return box.dy + (box.size / 512) * (g.region_top() ?? 0);
}

/** Above the head, or below it when the pet stands near the top of the work area. */
export function place_bubble(g: BubbleGeometry): { anchorTop: number; below: boolean } {
  const top = content_top(g);
  const win = g.window_top_css();
  const work = g.work_top_css();
  if (win !== null && work !== null && win + top - work < 134) {
    const edges = g.dance_edges();
    const box = g.sprite_box();
    const lowest = g.lowest_bottom();
    const bottom = edges
      ? edges.bottomCss
      : lowest !== null
        ? box.dy + (box.size / 512) * (lowest + 1)
        : box.dy + box.size;
    return { anchorTop: bottom + 8, below: true };
  }
  return { anchorTop: top - 28, below: false };
}

/** The offset from the window's centre that keeps a bubble of this width on screen. */
export function bubble_shift(width: number, window_width: number, work: { left: number; right: number } | null): number {
  let lo = 8;
  let hi = window_width - 8;
  if (work) {
    lo = Math.max(lo, work.left + 8);
    hi = Math.min(hi, work.right - 8);
  }
  const centred_left = window_width / 2 - width / 2;
  if (width > hi - lo) return (lo + hi) / 2 - window_width / 2;
  const left = Math.min(Math.max(centred_left, lo), hi - width);
  return left - centred_left;
}

export class BubbleController {
  readonly state = new Observable<BubbleState | null>(null);
  private ids = 0;
  private fade: TimerId | null = null;
  private remove: TimerId | null = null;

  constructor(private readonly deps: BubbleDeps) {}

  show_bubble(text: string, options: ShowOptions = {}): void {
    const ttl = Math.max(MIN_TTL_MS, options.ttlMs ?? DEFAULT_TTL_MS);
    this.cancel_timers();
    const previous = this.state.get();
    const id = ++this.ids;
    const entering = previous === null;
    this.state.set({
      id,
      text,
      ...place_bubble(this.deps.geometry),
      leaving: false,
      entering,
      shiftX: previous?.shiftX ?? 0,
      ...this.style(),
      gold: options.gold === true,
      slide: false,
    });
    if (entering) {
      // Two frames: the first lays the bubble out transparent, the second lets it fade in.
      this.deps.next_frame(() => this.deps.next_frame(() => this.patch(id, { entering: false })));
    }
    this.deps.on_shown(text);
    this.fade = this.deps.timers.setTimeout(() => {
      this.fade = null;
      this.patch(id, { leaving: true });
      this.remove = this.deps.timers.setTimeout(() => {
        this.remove = null;
        if (this.state.get()?.id === id) this.state.set(null);
      }, LEAVE_MS);
    }, ttl);
  }

  hide_bubble(): void {
    this.cancel_timers();
    this.state.set(null);
  }

  /** The settings changed: skin, font and width apply to the bubble on screen at once. */
  restyle(): void {
    const s = this.state.get();
    if (s) this.state.set({ ...s, ...this.style() });
  }

  /** A new animation started: a bubble above the head rises with a higher head, never sinks. */
  on_region_change(): void {
    const s = this.state.get();
    if (!s || s.below) return;
    const top = content_top(this.deps.geometry) - 28;
    if (top < s.anchorTop) this.state.set({ ...s, anchorTop: top });
  }

  /** Called after each layout of the bubble with its measured width. */
  relayout(width: number): void {
    const s = this.state.get();
    if (!s) return;
    const g = this.deps.geometry;
    const shift = bubble_shift(width, g.window_width(), g.work_span_css());
    if (Math.abs(shift - s.shiftX) >= 0.5) this.state.set({ ...s, shiftX: shift });
    // Its first position is taken without sliding; later moves slide.
    if (!s.slide) this.deps.next_frame(() => this.patch(s.id, { slide: true }));
  }

  private style(): Pick<BubbleState, "skin" | "fontSizePx" | "maxWidthPx"> {
    const s = this.deps.settings();
    const max = setting_num(s, "bubbleMaxWidthPx", 292);
    return {
      skin: bubble_skin(setting_str(s, "bubbleStyle", "soft")),
      fontSizePx: setting_num(s, "bubbleFontSizePx", 14),
      maxWidthPx: Math.min(max, this.deps.geometry.window_width() - 24),
    };
  }

  private patch(id: number, change: Partial<BubbleState>): void {
    const s = this.state.get();
    if (!s || s.id !== id) return;
    const keys = Object.keys(change) as (keyof BubbleState)[];
    if (keys.every((k) => s[k] === change[k])) return;
    this.state.set({ ...s, ...change });
  }

  private cancel_timers(): void {
    if (this.fade !== null) this.deps.timers.clearTimeout(this.fade);
    if (this.remove !== null) this.deps.timers.clearTimeout(this.remove);
    this.fade = this.remove = null;
  }
}
