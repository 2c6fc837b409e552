// The parts of a pet's pet.json the pet and share pages read, checked where the document
// enters: a pet whose sheet or animations cannot be read is not shown at all.

import { is_escape_animation } from "../escape";
import type { SheetGrid } from "../pet_images";

export interface AnimationDef {
  row: number;
  frames: number;
  frameDurationsMs?: number[];
  loop?: boolean;
  action?: boolean;
  escape?: boolean;
}

export interface PetManifest {
  id?: string;
  frame: { width: number; height: number };
  /** Rows only when the manifest gives them (a sheet is then decoded at the size it is drawn). */
  sheet: { columns: number; rows?: number };
  animations: Record<string, AnimationDef>;
}

/** A frame without its own time in the sheet's list shows this long. */
export const DEFAULT_FRAME_MS = 120;

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function positive_int(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value > 0;
}

/** Throws "manifest: {what}" when a field the player needs is missing or wrong. */
export function parse_manifest(value: unknown): PetManifest {
  const doc = record(value);
  if (!doc) throw new Error("manifest: not an object");
  const frame = record(doc.frame);
  if (!frame || !positive_int(frame.width) || !positive_int(frame.height)) throw new Error("manifest: bad frame size");
  const sheet = record(doc.sheet);
  if (!sheet || !positive_int(sheet.columns)) throw new Error("manifest: bad sheet columns");
  const animations = record(doc.animations);
  if (!animations) throw new Error("manifest: no animations");
  const parsed: Record<string, AnimationDef> = {};
  for (const [name, raw] of Object.entries(animations)) {
    const anim = record(raw);
    if (!anim || typeof anim.row !== "number" || !Number.isInteger(anim.row) || anim.row < 0 || !positive_int(anim.frames)) {
      throw new Error(`manifest: bad animation ${name}`);
    }
    const def: AnimationDef = { row: anim.row, frames: anim.frames };
    if (Array.isArray(anim.frameDurationsMs)) {
      def.frameDurationsMs = anim.frameDurationsMs.map((ms) => (typeof ms === "number" && Number.isFinite(ms) && ms >= 0 ? ms : NaN));
    }
    if (anim.loop === true) def.loop = true;
    if (anim.action === true) def.action = true;
    if (anim.escape === true) def.escape = true;
    parsed[name] = def;
  }
  if (Object.keys(parsed).length === 0) throw new Error("manifest: no animations");
  const result: PetManifest = {
    frame: { width: frame.width, height: frame.height },
    sheet: { columns: sheet.columns },
    animations: parsed,
  };
  if (positive_int(sheet.rows)) result.sheet.rows = sheet.rows;
  if (typeof doc.id === "string") result.id = doc.id;
  return result;
}

/** The sheet's cells as the manifest gives them. */
export function manifest_grid(manifest: PetManifest): SheetGrid {
  return { columns: manifest.sheet.columns, rows: manifest.sheet.rows, frame: manifest.frame };
}

export function has_animation(manifest: PetManifest | null | undefined, name: string): boolean {
  return !!manifest && Object.hasOwn(manifest.animations, name);
}

/** The frame's time; a missing (or unreadable) entry counts the default. */
export function frame_ms(anim: AnimationDef, index: number): number {
  const ms = anim.frameDurationsMs?.[index];
  return typeof ms === "number" && !Number.isNaN(ms) ? ms : DEFAULT_FRAME_MS;
}

/** How long one pass of the animation lasts in the player. */
export function animation_total_ms(anim: AnimationDef): number {
  let total = 0;
  for (let i = 0; i < anim.frames; i++) total += frame_ms(anim, i);
  return total;
}

/** The frame shown `elapsed` ms into the animation: the first whose running sum exceeds it. */
export function frame_at(anim: AnimationDef, elapsed: number): number {
  let sum = 0;
  for (let i = 0; i < anim.frames; i++) {
    sum += frame_ms(anim, i);
    if (sum > elapsed) return i;
  }
  return anim.frames - 1;
}

/**
 * A generous guess of one pass, used only to end chains that never finish: the
 * listed times (or 100 ms a frame without a list) plus the gap between plays.
 */
export function animation_play_estimate(manifest: PetManifest | null | undefined, name: string): number {
  if (!manifest || !has_animation(manifest, name)) return 1000;
  const anim = manifest.animations[name]!;
  const list = anim.frameDurationsMs;
  const base =
    list && list.length > 0 ? list.reduce((sum, ms) => sum + (Number.isNaN(ms) ? 0 : ms), 0) : anim.frames * 100;
  return base + 60;
}

/** Animations offered for self-play and random clicks: marked as actions, never an escape. */
export function action_animations(manifest: PetManifest | null | undefined): string[] {
  if (!manifest) return [];
  return Object.entries(manifest.animations)
    .filter(([name, anim]) => anim.action === true && !is_escape_animation(name, anim))
    .map(([name]) => name);
}
