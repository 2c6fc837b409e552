// One frame of a share card, 600 × 900: the gradient, the body of the card kind,
// the pet (from its sheet or a dance clip), the fitted line, the optional
// recommendation capsule and the watermark. The same state and time always give
// the same picture, so the preview and every exported frame agree.

import type { PageLanguage } from "../../lib/language";
import { sheet_frame_size } from "../../lib/pet_images";
import type { SpriteContext } from "../../lib/sprite/sprite_player";
import { animation_total_ms, frame_at, manifest_grid, type PetManifest } from "../../lib/sprite/manifest";
import type { WeeklyStats } from "../../lib/pet_share_state";
import { fill_placeholders } from "../../lib/placeholders";
import { action_label, CAPSULE, CARD_TEXTS, MONTHS_EN, WATERMARK, WEEKDAYS } from "./texts";

export const CARD_WIDTH = 600;
export const CARD_HEIGHT = 900;
const FAMILY = '"Microsoft YaHei", "Segoe UI", sans-serif';
const QUOTE_FAMILY = 'Georgia, "Times New Roman", serif';
export const ELLIPSIS = "…";

/** The part of a 2D context the card is drawn with. */
export interface CardContext extends Pick<SpriteContext, "drawImage"> {
  font: string;
  fillStyle: unknown;
  strokeStyle: unknown;
  lineWidth: number;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
  globalAlpha: number;
  shadowColor: string;
  shadowBlur: number;
  shadowOffsetX: number;
  shadowOffsetY: number;
  imageSmoothingEnabled: boolean;
  imageSmoothingQuality: ImageSmoothingQuality;
  save(): void;
  restore(): void;
  clearRect(x: number, y: number, w: number, h: number): void;
  fillRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  arcTo(x1: number, y1: number, x2: number, y2: number, r: number): void;
  closePath(): void;
  fill(): void;
  stroke(): void;
  measureText(text: string): { width: number };
  fillText(text: string, x: number, y: number): void;
  createLinearGradient(x0: number, y0: number, x1: number, y1: number): { addColorStop(offset: number, color: string): void };
}

export type CardKind = "mood" | "quote" | "weekly";
export const CARD_KINDS: readonly CardKind[] = ["mood", "quote", "weekly"];

export type TemplateId = "sage" | "apricot" | "cream" | "forest";

export interface ShareTemplate {
  id: TemplateId;
  name: { zh: string; en: string };
  from: string;
  to: string;
  text: string;
  sub: string;
  watermark: string;
  cellBg: string;
  cellInk: string;
  bubbleBg: string;
  bubbleInk: string;
}

export const TEMPLATES: readonly ShareTemplate[] = [
  {
    id: "sage",
    name: { zh: "灰绿", en: "Sage" },
    from: "#E8F0EA",
    to: "#D3E2D8",
    text: "#3B3733",
    sub: "#5E6B62",
    watermark: "rgba(59,55,51,0.55)",
    cellBg: "rgba(255,255,255,0.82)",
    cellInk: "#3B3733",
    bubbleBg: "#FFFFFF",
    bubbleInk: "#3B3733",
  },
  {
    id: "apricot",
    name: { zh: "杏子", en: "Apricot" },
    from: "#FBEAE2",
    to: "#F5D9CC",
    text: "#4A3A32",
    sub: "#7A6156",
    watermark: "rgba(74,58,50,0.55)",
    cellBg: "rgba(255,255,255,0.82)",
    cellInk: "#4A3A32",
    bubbleBg: "#FFFFFF",
    bubbleInk: "#4A3A32",
  },
  {
    id: "cream",
    name: { zh: "米白", en: "Cream" },
    from: "#FAF7F2",
    to: "#F0EAE0",
    text: "#3B3733",
    sub: "#6B6560",
    watermark: "rgba(59,55,51,0.5)",
    cellBg: "rgba(255,255,255,0.82)",
    cellInk: "#3B3733",
    bubbleBg: "#FFFFFF",
    bubbleInk: "#3B3733",
  },
  {
    id: "forest",
    name: { zh: "森林", en: "Forest" },
    from: "#2E5245",
    to: "#24453A",
    text: "#F5F1E8",
    sub: "rgba(245,241,232,0.72)",
    watermark: "rgba(245,241,232,0.55)",
    cellBg: "rgba(255,255,255,0.82)",
    cellInk: "#3B3733",
    bubbleBg: "#F5F1E8",
    bubbleInk: "#2E5245",
  },
];

export const DEFAULT_TEMPLATES: Readonly<Record<CardKind, TemplateId>> = { mood: "sage", quote: "apricot", weekly: "forest" };

export function is_template_id(value: unknown): value is TemplateId {
  return TEMPLATES.some((t) => t.id === value);
}

export function template_of(id: TemplateId): ShareTemplate {
  return TEMPLATES.find((t) => t.id === id) ?? TEMPLATES[0]!;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface ShareSprite {
  manifest: PetManifest;
  bitmap: CanvasImageSource;
}

/** Draws the current dance frame into the rectangle. */
export type DanceDraw = (ctx: CardContext, rect: Rect) => void;

export interface ShareRenderState {
  card: CardKind;
  tpl: TemplateId;
  lang: PageLanguage;
  sprite: ShareSprite | null;
  animId: string;
  danceDraw: DanceDraw | null;
  line: string;
  promo: boolean;
  weekly: WeeklyStats;
  weekN: number;
  weekRange: string;
  stars: number;
  bestAnimId: string | null;
  /** The wall clock (ms since 1970) that dates the mood card. */
  today: number;
}

/** The opaque box of an animation over all its frames, or null when none qualifies. */
export type OpaqueBoxSource = (sprite: ShareSprite, animation: string) => Box | null;

export function card_font(weight: number | "bold", px: number, family = FAMILY): string {
  return `${weight} ${px}px ${family}`;
}

// ---------------------------------------------------------------------------
// Text

const WORD_CHAR = /[\p{Script=Latin}0-9'’&.,!?()"+/:%$-]/u;
const BLANK = /\s/u;

/** Words, runs of blanks and single other characters (Chinese may break anywhere). */
export function tokenize(paragraph: string): string[] {
  const tokens: string[] = [];
  let run = "";
  let kind: "word" | "blank" | null = null;
  for (const ch of paragraph) {
    const k = WORD_CHAR.test(ch) ? "word" : BLANK.test(ch) ? "blank" : null;
    if (k !== null && k === kind) {
      run += ch;
      continue;
    }
    if (run !== "") tokens.push(run);
    run = ch;
    kind = k;
    if (k === null) {
      tokens.push(run);
      run = "";
    }
  }
  if (run !== "") tokens.push(run);
  return tokens;
}

function non_blank_count(token: string): number {
  let n = 0;
  for (const ch of token) if (!BLANK.test(ch)) n++;
  return n;
}

/** The lines of the text at the context's current font, none wider than `max_width` where it can be helped. */
export function wrap_text_lines(ctx: Pick<CardContext, "measureText">, text: string, max_width: number): string[] {
  const lines: string[] = [];
  const width = (s: string) => ctx.measureText(s).width;
  for (const paragraph of text.split("\n")) {
    if (paragraph === "") continue;
    let line = "";
    const add = (piece: string) => {
      if (line !== "" && width(line + piece) > max_width) {
        lines.push(line.trimEnd());
        line = piece.trimStart();
      } else {
        line += piece;
      }
    };
    for (const token of tokenize(paragraph)) {
      if (width(token) > max_width && non_blank_count(token) > 1) {
        for (const ch of token) add(ch);
      } else {
        add(token);
      }
    }
    const last = line.trimEnd();
    if (last !== "") lines.push(last);
  }
  return lines;
}

export interface FittedText {
  px: number;
  lines: string[];
}

/** Shrinks bold text until it fits in `max_lines`, then cuts what is left with "…". */
export function fit_text_lines(
  ctx: Pick<CardContext, "measureText" | "font">,
  text: string,
  max_width: number,
  max_lines: number,
  start_px: number,
  min_px: number,
): FittedText {
  let size = start_px;
  let lines: string[];
  for (;;) {
    ctx.font = card_font("bold", size);
    lines = wrap_text_lines(ctx, text, max_width);
    if (lines.length <= max_lines || size <= min_px) break;
    size = Math.max(min_px, Math.floor(size * 0.9));
  }
  if (lines.length > max_lines) {
    const kept = lines.slice(0, max_lines);
    const chars = Array.from(kept[max_lines - 1]!);
    while (chars.length > 0 && ctx.measureText(chars.join("") + ELLIPSIS).width > max_width) chars.pop();
    kept[max_lines - 1] = chars.join("") + ELLIPSIS;
    lines = kept;
  }
  return { px: Math.max(size, min_px), lines };
}

// ---------------------------------------------------------------------------
// Dates and numbers

/** "1h 2m" / "0 min", "1 小时 2 分" / "0 分钟". */
export function format_companion_time(seconds: number, lang: PageLanguage): string {
  const m = Math.floor(seconds / 60);
  const h = Math.floor(m / 60);
  if (lang === "en") return h > 0 ? `${h}h ${m % 60}m` : `${m} min`;
  return h > 0 ? `${h} 小时 ${m % 60} 分` : `${m} 分钟`;
}

/** ISO 8601 week number of a local calendar date. */
export function iso_week_number(year: number, month: number, day: number): number {
  // Calendar arithmetic in UTC, where days are all 24 hours long.
  const date = new Date(Date.UTC(year, month, day));
  const weekday = (date.getUTCDay() + 6) % 7;
  date.setUTCDate(date.getUTCDate() - weekday + 3);
  const first_thursday = new Date(Date.UTC(date.getUTCFullYear(), 0, 4));
  const first_weekday = (first_thursday.getUTCDay() + 6) % 7;
  first_thursday.setUTCDate(first_thursday.getUTCDate() - first_weekday + 3);
  return 1 + Math.round((date.getTime() - first_thursday.getTime()) / (7 * 86_400_000));
}

function parse_local_date(key: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const date = new Date(y, mo, d);
  if (date.getFullYear() !== y || date.getMonth() !== mo || date.getDate() !== d) return null;
  return date;
}

/** The week's number and its date range as the weekly card titles them. */
export function week_title_parts(week_key: string, today: number, lang: PageLanguage): { n: number; range: string } {
  const parsed = parse_local_date(week_key);
  const now = new Date(today);
  const start = parsed ?? new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 6);
  const n = iso_week_number(start.getFullYear(), start.getMonth(), start.getDate());
  const [m1, d1, m2, d2] = [start.getMonth(), start.getDate(), end.getMonth(), end.getDate()];
  let range: string;
  if (lang === "en") {
    range = m1 === m2 ? `${MONTHS_EN[m1]} ${d1}–${d2}` : `${MONTHS_EN[m1]} ${d1} – ${MONTHS_EN[m2]} ${d2}`;
  } else {
    range = `${m1 + 1}.${d1} – ${m2 + 1}.${d2}`;
  }
  return { n, range };
}

/** The mood card's date line for a moment. */
export function mood_date_line(today: number, lang: PageLanguage): string {
  const d = new Date(today);
  const date = lang === "en" ? `${MONTHS_EN[d.getMonth()]} ${d.getDate()}` : `${d.getMonth() + 1}月${d.getDate()}日`;
  return fill_placeholders(CARD_TEXTS.moodDate[lang], { date, weekday: WEEKDAYS[lang][d.getDay()]! });
}

// ---------------------------------------------------------------------------
// Geometry

export const MOOD_PET_RECT: Rect = { x: 114, y: 139, w: Math.min(CARD_WIDTH * 0.62, 470), h: 425 };

export function quote_pet_rect(promo: boolean): Rect {
  const bottom = promo ? 772 : 822;
  return { x: 195, y: bottom - 210, w: 210, h: 210 };
}

export const WEEKLY_EMPTY_PET_RECT: Rect = { x: 210, y: 440, w: 180, h: 190 };
export const BEST_MOMENT_PET_RECT: Rect = { x: 66, y: 512, w: 250, h: 202 };
export const WEEKLY_CELLS: readonly { x: number; y: number }[] = [
  { x: 60, y: 140 },
  { x: 308, y: 140 },
  { x: 60, y: 296 },
  { x: 308, y: 296 },
];
export const CELL_W = 232;
export const CELL_H = 140;

/** Where a picture of `box_w` × `box_h` lands in the rectangle. */
export function place_in_rect(
  box_w: number,
  box_h: number,
  rect: Rect,
  align: "bottom" | "center",
  enlarge: boolean,
): Rect {
  let scale = Math.min(rect.w / box_w, rect.h / box_h);
  if (!enlarge) scale = Math.min(scale, 1);
  const w = box_w * scale;
  const h = box_h * scale;
  const x = rect.x + (rect.w - w) / 2;
  const y = align === "bottom" ? rect.y + rect.h - h : rect.y + (rect.h - h) / 2;
  return { x, y, w, h };
}

/** The frame shown t ms into the animation, looping. */
export function frame_index_at(manifest: PetManifest, animation: string, t: number): number {
  const anim = manifest.animations[animation];
  if (!anim) return 0;
  const total = animation_total_ms(anim);
  if (!(total > 0)) return 0;
  const r = ((t % total) + total) % total;
  return frame_at(anim, r);
}

export interface BubbleLayout {
  px: number;
  lines: string[];
  lineHeight: number;
  left: number;
  top: number;
  width: number;
  height: number;
  /** Baselines of the lines. */
  ys: number[];
}

export const BUBBLE_BOTTOM = 770;

/** The mood card's line bubble; the font is left at the fitted bold size. */
export function mood_bubble_layout(ctx: Pick<CardContext, "measureText" | "font">, line: string): BubbleLayout {
  const { px, lines } = fit_text_lines(ctx, line, 360, 4, 24, 15.6);
  const lineHeight = Math.round(px * 1.5);
  const widest = lines.reduce((w, l) => Math.max(w, ctx.measureText(l).width), 0);
  const width = Math.min(432, Math.ceil(Math.max(60, widest)) + 72);
  const height = lines.length * lineHeight + 36;
  const left = (CARD_WIDTH - width) / 2;
  const top = BUBBLE_BOTTOM - height;
  const ys = lines.map((_, i) => top + height / 2 - ((lines.length - 1) * lineHeight) / 2 + i * lineHeight + 8);
  return { px, lines, lineHeight, left, top, width, height, ys };
}

export interface QuoteLayout {
  px: number;
  lines: string[];
  lineHeight: number;
  ys: number[];
}

export function quote_text_layout(ctx: Pick<CardContext, "measureText" | "font">, line: string): QuoteLayout {
  const text = line.trim() === "" ? ELLIPSIS : line.trim();
  const { px, lines } = fit_text_lines(ctx, text, 470, 5, 44, 26);
  const lineHeight = Math.round(px * 1.55);
  const first = 250 + Math.max(0, (360 - lines.length * lineHeight) / 2);
  return { px, lines, lineHeight, ys: lines.map((_, k) => first + k * lineHeight + px) };
}

export interface CapsuleLayout {
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
}

export function capsule_layout(ctx: Pick<CardContext, "measureText" | "font">, lang: PageLanguage): CapsuleLayout {
  const text = CAPSULE[lang];
  ctx.font = card_font(500, 20);
  const width = Math.ceil(ctx.measureText(text).width) + 48;
  return { text, left: (CARD_WIDTH - width) / 2, top: 792, width, height: 44 };
}

/** The animation with the highest count above 0; the first met wins a tie. */
export function best_moment(counts: Record<string, number>): string | null {
  let best: string | null = null;
  let top = 0;
  for (const [name, count] of Object.entries(counts)) {
    if (typeof count === "number" && count > top) {
      best = name;
      top = count;
    }
  }
  return best;
}

/** The weekly card's four cells: value and label. */
export function weekly_cells(state: Pick<ShareRenderState, "weekly" | "stars" | "lang">): { value: string; label: string }[] {
  const { weekly, lang } = state;
  const t = CARD_TEXTS;
  const count = (n: number, unit: { zh: string; en: string }) => (lang === "en" ? String(n) : fill_placeholders(unit.zh, { n }));
  return [
    { value: count(weekly.lines, t.countUnit), label: t.lines[lang] },
    { value: format_companion_time(weekly.companionSec, lang), label: t.companion[lang] },
    { value: count(weekly.escapes, t.escapeUnit), label: t.escapes[lang] },
    { value: fill_placeholders(t.intimacyValue[lang], { n: state.stars }), label: t.intimacy[lang] },
  ];
}

// ---------------------------------------------------------------------------
// Drawing

function rounded_rect(ctx: CardContext, x: number, y: number, w: number, h: number, r: number): void {
  const radius = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.arcTo(x + w, y, x + w, y + h, radius);
  ctx.arcTo(x + w, y + h, x, y + h, radius);
  ctx.arcTo(x, y + h, x, y, radius);
  ctx.arcTo(x, y, x + w, y, radius);
  ctx.closePath();
}

function text_at(ctx: CardContext, text: string, x: number, y: number, font: string, color: string, align: CanvasTextAlign = "center"): void {
  ctx.font = font;
  ctx.fillStyle = color;
  ctx.textAlign = align;
  ctx.fillText(text, x, y);
}

/** Paints the animation's frame at time t into the rectangle; nothing without a sprite or the animation. */
export function draw_pet_frame(
  ctx: CardContext,
  sprite: ShareSprite | null,
  animation: string,
  t: number,
  rect: Rect,
  align: "bottom" | "center",
  enlarge: boolean,
  boxes: OpaqueBoxSource,
): void {
  if (!sprite || !Object.hasOwn(sprite.manifest.animations, animation)) return;
  const { manifest } = sprite;
  const anim = manifest.animations[animation]!;
  const index = frame_index_at(manifest, animation, t);
  const fw = manifest.frame.width;
  const fh = manifest.frame.height;
  const box = boxes(sprite, animation) ?? { left: 0, top: 0, right: fw - 1, bottom: fh - 1 };
  const bw = box.right - box.left + 1;
  const bh = box.bottom - box.top + 1;
  const dest = place_in_rect(bw, bh, rect, align, enlarge);
  // Boxes are in the manifest's frame pixels; a sheet decoded smaller has smaller cells.
  const cell = sheet_frame_size(sprite.bitmap, manifest_grid(manifest));
  const kx = cell.width / fw;
  const ky = cell.height / fh;
  const sx = ((index % manifest.sheet.columns) * fw + box.left) * kx;
  const sy = (anim.row * fh + box.top) * ky;
  ctx.save();
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.drawImage(sprite.bitmap, sx, sy, bw * kx, bh * ky, dest.x, dest.y, dest.w, dest.h);
  ctx.restore();
}

function draw_card_pet(ctx: CardContext, state: ShareRenderState, t: number, rect: Rect, boxes: OpaqueBoxSource): void {
  if (state.danceDraw) state.danceDraw(ctx, rect);
  else draw_pet_frame(ctx, state.sprite, state.animId, t, rect, "bottom", false, boxes);
}

function draw_mood(ctx: CardContext, state: ShareRenderState, tpl: ShareTemplate, t: number, boxes: OpaqueBoxSource): void {
  ctx.textBaseline = "alphabetic";
  text_at(ctx, mood_date_line(state.today, state.lang), 300, 78, card_font(500, 22), tpl.sub);
  draw_card_pet(ctx, state, t, MOOD_PET_RECT, boxes);
  const line = state.line.trim();
  if (line === "") return;
  const b = mood_bubble_layout(ctx, line);
  ctx.save();
  ctx.fillStyle = tpl.bubbleBg;
  ctx.shadowColor = "rgba(59,55,51,0.1)";
  ctx.shadowBlur = 12;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 3;
  rounded_rect(ctx, b.left, b.top, b.width, b.height, 22);
  ctx.fill();
  ctx.restore();
  ctx.fillStyle = tpl.bubbleBg;
  ctx.beginPath();
  ctx.moveTo(289, b.top - 1);
  ctx.lineTo(300, b.top - 16);
  ctx.lineTo(311, b.top - 1);
  ctx.closePath();
  ctx.fill();
  b.lines.forEach((l, i) => text_at(ctx, l, 300, b.ys[i]!, card_font(600, b.px), tpl.bubbleInk));
}

function draw_quote(ctx: CardContext, state: ShareRenderState, tpl: ShareTemplate, t: number, boxes: OpaqueBoxSource): void {
  ctx.textBaseline = "alphabetic";
  text_at(ctx, "❝", 58, 218, card_font("bold", 150, QUOTE_FAMILY), tpl.sub, "left");
  const q = quote_text_layout(ctx, state.line);
  q.lines.forEach((l, k) => text_at(ctx, l, 300, q.ys[k]!, card_font("bold", q.px), tpl.text));
  draw_card_pet(ctx, state, t, quote_pet_rect(state.promo), boxes);
}

function draw_weekly(ctx: CardContext, state: ShareRenderState, tpl: ShareTemplate, t: number, boxes: OpaqueBoxSource): void {
  ctx.textBaseline = "alphabetic";
  const title = fill_placeholders(CARD_TEXTS.weeklyTitle[state.lang], { n: state.weekN, range: state.weekRange });
  text_at(ctx, title, 300, 92, card_font("bold", 30), tpl.text);
  const { weekly } = state;
  if (weekly.lines === 0 && weekly.companionSec === 0 && weekly.escapes === 0) {
    ctx.font = card_font(500, 20);
    const lines = wrap_text_lines(ctx, CARD_TEXTS.weeklyEmpty[state.lang], 420);
    lines.forEach((l, i) => text_at(ctx, l, 300, 380 + i * 32, card_font(500, 20), tpl.sub));
    draw_pet_frame(ctx, state.sprite, state.animId, t, WEEKLY_EMPTY_PET_RECT, "bottom", false, boxes);
    return;
  }
  weekly_cells(state).forEach((cell, i) => {
    const { x, y } = WEEKLY_CELLS[i]!;
    ctx.fillStyle = tpl.cellBg;
    rounded_rect(ctx, x, y, CELL_W, CELL_H, 16);
    ctx.fill();
    text_at(ctx, cell.value, x + CELL_W / 2, y + 62, card_font("bold", 32), tpl.cellInk);
    ctx.save();
    ctx.globalAlpha = 0.7;
    text_at(ctx, cell.label, x + CELL_W / 2, y + 100, card_font(500, 16), tpl.cellInk);
    ctx.restore();
  });
  const best = state.bestAnimId;
  if (!best) return;
  text_at(ctx, CARD_TEXTS.bestMoment[state.lang], 60, 492, card_font(600, 18), tpl.sub, "left");
  ctx.fillStyle = tpl.cellBg;
  rounded_rect(ctx, 60, 508, 480, 210, 16);
  ctx.fill();
  draw_pet_frame(ctx, state.sprite, best, t, BEST_MOMENT_PET_RECT, "center", true, boxes);
  text_at(ctx, action_label(best, state.lang), 425, 608, card_font("bold", 26), tpl.cellInk);
  const count = weekly.animCounts[best] ?? 0;
  const times = state.lang === "en" ? `×${count}` : fill_placeholders(CARD_TEXTS.escapeUnit.zh, { n: count });
  ctx.save();
  ctx.globalAlpha = 0.7;
  text_at(ctx, times, 425, 644, card_font(500, 17), tpl.cellInk);
  ctx.restore();
}

function draw_footer(ctx: CardContext, state: ShareRenderState, tpl: ShareTemplate): void {
  if (state.promo) {
    const c = capsule_layout(ctx, state.lang);
    rounded_rect(ctx, c.left, c.top, c.width, c.height, 22);
    ctx.fillStyle = "rgba(250,247,242,0.85)";
    ctx.fill();
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = "rgba(255,255,255,0.65)";
    ctx.stroke();
    text_at(ctx, c.text, 300, 821, card_font(500, 20), "#2E5245");
  }
  text_at(ctx, WATERMARK, 300, 878, card_font(600, 20), tpl.watermark);
}

/** Paints the whole card for the state at time t (ms). */
export function draw_share_card(ctx: CardContext, state: ShareRenderState, t: number, boxes: OpaqueBoxSource): void {
  const tpl = template_of(state.tpl);
  ctx.save();
  ctx.clearRect(0, 0, CARD_WIDTH, CARD_HEIGHT);
  const gradient = ctx.createLinearGradient(0, 0, 0, CARD_HEIGHT);
  gradient.addColorStop(0, tpl.from);
  gradient.addColorStop(1, tpl.to);
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, CARD_WIDTH, CARD_HEIGHT);
  if (state.card === "mood") draw_mood(ctx, state, tpl, t, boxes);
  else if (state.card === "quote") draw_quote(ctx, state, tpl, t, boxes);
  else draw_weekly(ctx, state, tpl, t, boxes);
  draw_footer(ctx, state, tpl);
  ctx.restore();
}

/** Opaque boxes computed once per manifest id and animation for the page's life. */
export function cached_boxes(compute: (sprite: ShareSprite, animation: string) => Box | null): OpaqueBoxSource {
  const cache = new Map<string, Box | null>();
  const ids = new WeakMap<object, string>();
  let anonymous = 0;
  return (sprite, animation) => {
    // A manifest without an id still gets a key of its own.
    let id = sprite.manifest.id;
    if (id === undefined) {
      id = ids.get(sprite.manifest);
      if (id === undefined) ids.set(sprite.manifest, (id = `#${++anonymous}`));
    }
    const key = `${id}\u0000${animation}`;
    if (!cache.has(key)) cache.set(key, compute(sprite, animation));
    return cache.get(key) ?? null;
  };
}
