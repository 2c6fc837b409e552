// The escape: the pet announces a break, plays its escape animation, fades away and
// leaves a trace with a countdown; when it runs out (or the trace is clicked) it
// comes back. While it is away most of the pet's other behaviour stands still.

import type { LinePair } from "../speech/lines_tables";
import { text_for_language } from "../speech/lines_tables";
import { Observable, random_index, setting_bool, setting_num, setting_str, type BaseDeps, type SettingsJson, type TimerId } from "../pet_host";
import type { SpriteBox } from "../../../lib/sprite/sprite_player";

export type EscapePhase = "idle" | "escaping" | "gone" | "returning";
export type ReturnReason = "timeout" | "click" | "escape";

export const AUTO_CHECK_MS = 15_000;
export const LEAVE_LINE_MS = 1_300;
export const ESCAPE_ANIM_DELAY_MS = 1_700;
export const MAX_FADE_MS = 700;
export const GONE_AFTER_END_MS = 100;
export const FADE_WITHOUT_ANIM_MS = 600;
export const GONE_WITHOUT_ANIM_MS = 700;
export const TRACE_FADE_MS = 600;
export const RETURN_SETTLE_MS = 600;
export const TRACE_WIDTH = 120;
export const TRACE_HEIGHT = (120 * 411) / 480;

const p = (text: string, textEn: string): LinePair => ({ text, textEn });

export const LEAVE_LINES: readonly LinePair[] = [
  p("摸鱼时间到，咱们先歇会儿✨", "Slacking time! Be right back! ✨"),
  p("摸鱼模式开启，我先溜啦！", "Slacking mode: ON. I'm outta here!"),
  p("该休息咯，暂时下线一下～", "Break time! Logging off for a bit~"),
  p("摸鱼时刻，悄悄开溜！", "Slacking hour—sneaking away!"),
  p("要休息啦，我先躲起来咯", "Break time! I'm going into hiding~"),
  p("歇一歇，我短暂消失一会儿！", "Quick break, vanishing for a moment!"),
  p("偷个小懒，拜拜咯～", "Taking a lazy little break. Bye~"),
  p("摸鱼时间，开溜！", "Slacking o'clock—gotta run!"),
  p("准备摸鱼，先行撤退！", "Preparing to slack. Tactical retreat!"),
  p("偷个懒，消失一下", "Taking a mini-vacation from existing"),
  p("工作放一边，摸鱼最重要！", "Work can wait. Slacking comes first!"),
  p("溜之大吉，我去摸鱼咯！", "I'm outta here—time to slack!"),
];

export const RETURN_LINES: readonly LinePair[] = [
  p("我回来啦！摸鱼结束✨", "I'm back! Slacking complete✨"),
  p("叮咚～我重新上线咯！", "Ding dong~ back online!"),
  p("休息完毕，我回来咯", "Rested and back!"),
  p("我又出现啦！", "Ta-da~ I'm back!"),
  p("偷懒结束，回来陪你啦！", "Done slacking, back to keep you company!"),
  p("咻～我回来咯！", "Whoosh~ I'm back!"),
  p("摸鱼完毕，火速归位！", "Slacking done, back to my post!"),
  p("短暂摸鱼结束，已就位！", "Mini-break over. Back in position!"),
  p("报告！我回来了！", "Reporting in! I'm back!"),
  p("我回来咯！", "I'm baaack!"),
  p("已回归！", "Returned and ready!"),
  p("我又来啦！", "Here I am again!"),
];

const AFTER_UFO = ["ufo-return", "ufo-land", "dig-hole", "stretch", "stand-up"];
const AFTER_OTHER = ["dig-return", "climb-out", "ufo-abduct", "stretch", "stand-up"];

/** Never the same row twice in a row. */
export class LinePicker {
  private last = -1;
  constructor(private readonly lines: readonly LinePair[]) {}
  pick(random: () => number): LinePair {
    let i = random_index(random, this.lines.length);
    if (i === this.last) i = (i + 1) % this.lines.length;
    this.last = i;
    return this.lines[i]!;
  }
}

export function format_countdown(seconds: number): string {
  const s = Math.max(0, Math.trunc(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
}

export interface AnimationInfo {
  frames?: number;
  frameDurationsMs?: number[];
  loop?: boolean;
  escape?: boolean;
}

/** One pass of the animation as the escape times it. */
export function escape_play_ms(anim: AnimationInfo): number {
  const list = anim.frameDurationsMs ?? [];
  return list.length > 0 ? list.reduce((a, b) => a + b, 0) : (anim.frames ?? 0) * 120;
}

export function pick_escape_animation(animations: Readonly<Record<string, AnimationInfo>> | null): string {
  if (!animations) return "";
  // The manifest comes with its keys in byte order; sorting keeps that whatever the transport did.
  const flagged = Object.keys(animations)
    .sort()
    .find((name) => animations[name]?.escape === true);
  if (flagged !== undefined) return flagged;
  if ("dig-hole" in animations) return "dig-hole";
  if ("ufo-abduct" in animations) return "ufo-abduct";
  return "";
}

export function pick_return_animation(escape_anim: string, has: (name: string) => boolean): string | null {
  return (escape_anim === "ufo-abduct" ? AFTER_UFO : AFTER_OTHER).find(has) ?? null;
}

export interface HitBand {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The trace's press rectangle in physical pixels relative to the window, and where it is drawn. */
export function trace_layout(band: HitBand | null, scale: number, box: SpriteBox, window_width: number) {
  const f = scale;
  const cb = band ? (band.y + band.height) / f : box.dy + box.size;
  const cx = band ? (band.x + band.width / 2) / f : window_width / 2;
  const h = TRACE_HEIGHT;
  return {
    cx,
    cb,
    rect: {
      x: Math.round((cx - 60) * f),
      y: Math.round((cb - h - 22) * f),
      width: Math.max(1, Math.round(120 * f)),
      height: Math.max(1, Math.round((h + 22) * f)),
    },
  };
}

export interface TraceView {
  cx: number;
  bottom: number;
  remainSec: number;
  leaving: boolean;
}

/** The sprite canvas as the escape handles it. */
export interface EscapeCanvas {
  /** Drops any transition, opacity and visibility the escape left on it. */
  clear_styles(): void;
  clear_transition(): void;
  /** Fades the opacity to `opacity` over `ms` with an ease. */
  fade_to(opacity: number, ms: number): void;
  set_opacity(opacity: number): void;
  set_visible(visible: boolean): void;
}

export interface EscapeDeps extends BaseDeps {
  settings(): SettingsJson | null;
  boss_hidden(): boolean;
  dragging(): boolean;
  menu_open(): boolean;
  page_visible(): boolean;
  dance: { dancing(): boolean; switching(): boolean; stop(play_idle: boolean): void };
  sprite: {
    animations(): Readonly<Record<string, AnimationInfo>> | null;
    has(name: string): boolean;
    /** Plays once; `on_finished` when a non-looping animation ends. */
    play(name: string, on_finished?: () => void): void;
    stop_chain(): void;
    behaviour_to_idle(): void;
  };
  canvas: EscapeCanvas;
  /** The pet's hit band as last sent, the scale factor, the sprite box and the window width (CSS px). */
  layout(): { band: HitBand | null; scale: number; box: SpriteBox; window_width: number; window_height: number };
  show_bubble(text: string, options: { ttlMs: number }): void;
  hide_bubble(): void;
  count_escape(): void;
}

export class EscapeController {
  readonly trace = new Observable<TraceView | null>(null);
  private phase_value: EscapePhase = "idle";
  private timers: TimerId[] = [];
  private countdown: TimerId | null = null;
  private escape_anim = "";
  private remain = 0;
  private rect: HitBand | null = null;
  private last_escape_at: number;
  private readonly leave = new LinePicker(LEAVE_LINES);
  private readonly back = new LinePicker(RETURN_LINES);

  constructor(private readonly deps: EscapeDeps) {
    this.last_escape_at = deps.clock();
  }

  phase(): EscapePhase {
    return this.phase_value;
  }

  /** The trace's press rectangle while the pet is gone. */
  trace_rect(): HitBand | null {
    return this.rect;
  }

  private later(fn: () => void, ms: number): void {
    this.timers.push(this.deps.timers.setTimeout(fn, ms));
  }

  private clear_timers(): void {
    for (const t of this.timers.splice(0)) this.deps.timers.clearTimeout(t);
    if (this.countdown !== null) this.deps.timers.clearInterval(this.countdown);
    this.countdown = null;
  }

  private language(): string {
    return setting_str(this.deps.settings(), "language", "zh-CN");
  }

  /** Every 15 s: the automatic break, once its interval has passed since the last start. */
  auto_check(): void {
    const s = this.deps.settings();
    if (!setting_bool(s, "moyudunAutoEnabled", true)) return;
    if (this.deps.clock() - this.last_escape_at >= setting_num(s, "moyudunIntervalMin", 45) * 60_000) this.start_escape(false);
  }

  start_escape(forced = false): boolean {
    const d = this.deps;
    if (this.phase_value !== "idle" || d.boss_hidden() || d.dragging() || (d.menu_open() && !forced) || !d.page_visible()) {
      return false;
    }
    if (d.dance.dancing()) d.dance.stop(false);
    this.last_escape_at = d.clock();
    this.phase_value = "escaping";
    d.canvas.clear_styles();
    d.sprite.stop_chain();
    d.sprite.behaviour_to_idle();
    d.sprite.play("idle");
    this.escape_anim = pick_escape_animation(d.sprite.animations());
    d.show_bubble(text_for_language(this.leave.pick(d.random), this.language()), { ttlMs: LEAVE_LINE_MS });
    d.count_escape();
    this.later(() => this.play_escape(), ESCAPE_ANIM_DELAY_MS);
    return true;
  }

  private play_escape(): void {
    if (this.phase_value !== "escaping") return;
    const d = this.deps;
    const anim = this.escape_anim === "" ? undefined : d.sprite.animations()?.[this.escape_anim];
    if (!anim || !d.sprite.has(this.escape_anim)) {
      d.canvas.fade_to(0, FADE_WITHOUT_ANIM_MS);
      this.later(() => this.enter_gone(), GONE_WITHOUT_ANIM_MS);
      return;
    }
    const total = escape_play_ms(anim);
    const fade = Math.min(MAX_FADE_MS, total);
    this.later(() => d.canvas.fade_to(0, fade), Math.max(0, total - fade));
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      this.later(() => this.enter_gone(), GONE_AFTER_END_MS);
    };
    d.sprite.play(this.escape_anim, end);
    // A looping animation never reports its end: one pass of its frames bounds it.
    if (anim.loop === true) this.later(end, total);
  }

  enter_gone(): void {
    if (this.phase_value !== "escaping") return;
    const d = this.deps;
    this.phase_value = "gone";
    d.canvas.set_visible(false);
    const l = d.layout();
    const t = trace_layout(l.band, l.scale, l.box, l.window_width);
    this.rect = t.rect;
    this.remain = Math.max(1, setting_num(d.settings(), "moyudunDurationMin", 1) * 60);
    this.trace.set({ cx: t.cx, bottom: l.window_height - t.cb, remainSec: this.remain, leaving: false });
    this.countdown = d.timers.setInterval(() => {
      this.remain -= 1;
      const view = this.trace.get();
      if (view) this.trace.set({ ...view, remainSec: Math.max(0, this.remain) });
      if (this.remain <= 0) this.return_from_escape("timeout");
    }, 1_000);
  }

  return_from_escape(reason: ReturnReason): void {
    if (this.phase_value !== "gone") return;
    const d = this.deps;
    this.phase_value = "returning";
    if (this.countdown !== null) d.timers.clearInterval(this.countdown);
    this.countdown = null;
    this.rect = null;
    const view = this.trace.get();
    if (view) this.trace.set({ ...view, leaving: true });
    this.later(() => {
      this.trace.set(null);
      d.canvas.set_visible(true);
      const anim = pick_return_animation(this.escape_anim, (n) => d.sprite.has(n));
      if (anim !== null) {
        d.canvas.set_opacity(1);
        let ended = false;
        const end = () => {
          if (ended) return;
          ended = true;
          d.sprite.play("idle");
          this.finish(reason);
        };
        d.sprite.play(anim, end);
        const info = d.sprite.animations()?.[anim];
        if (info?.loop === true) this.later(end, escape_play_ms(info));
      } else {
        d.sprite.play("idle");
        d.canvas.fade_to(1, TRACE_FADE_MS);
        this.later(() => {
          d.canvas.clear_transition();
          this.finish(reason);
        }, TRACE_FADE_MS);
      }
    }, TRACE_FADE_MS);
  }

  private finish(reason: ReturnReason): void {
    this.later(() => {
      if (this.phase_value !== "returning") return;
      this.phase_value = "idle";
      this.deps.canvas.clear_transition();
      if (reason === "escape" || this.deps.boss_hidden()) return;
      const ttl = 2_000 + 500 * this.deps.random();
      this.deps.show_bubble(text_for_language(this.back.pick(this.deps.random), this.language()), { ttlMs: ttl });
    }, RETURN_SETTLE_MS);
  }

  /** The Escape key during the leave, or a change of the active pet. */
  cancel_escape(): void {
    const d = this.deps;
    this.clear_timers();
    this.trace.set(null);
    this.rect = null;
    const busy = d.dance.dancing() || d.dance.switching();
    if (!busy) d.canvas.clear_styles();
    d.hide_bubble();
    this.phase_value = "idle";
    d.sprite.behaviour_to_idle();
    if (!busy) d.sprite.play("idle");
  }

  on_escape_key(): void {
    if (this.phase_value === "escaping") this.cancel_escape();
    else if (this.phase_value === "gone") this.return_from_escape("escape");
  }

  /** A left press on the pet window while the pet is away brings it back. */
  on_press_while_gone(): void {
    this.return_from_escape("click");
  }

  /** The boss key hides the pet: the break ends on the spot, without animation or line. */
  reset_escape_for_boss(): void {
    if (this.phase_value === "idle") return;
    this.clear_timers();
    this.trace.set(null);
    this.rect = null;
    this.deps.canvas.clear_styles();
    this.phase_value = "idle";
  }

  dispose(): void {
    this.clear_timers();
  }
}
