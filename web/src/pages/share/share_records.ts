// The two records the pet page keeps for this window in the shared browser
// storage: the week's counters and what the pet is doing right now. This page
// only reads them; a missing or unreadable record counts as empty.

import { STORAGE_KEYS } from "../../lib/storage_keys";

export interface StorageReader {
  getItem(key: string): string | null;
}

export interface WeeklyStats {
  weekKey: string;
  lines: number;
  companionSec: number;
  escapes: number;
  animCounts: Record<string, number>;
}

export interface ShareLiveState {
  petId: string;
  animation: string;
  line: string;
  danceFile: string;
  at: number;
}

function two(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

export function local_date_string(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getFullYear()).padStart(4, "0")}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** The local date of the Monday that begins the week holding `ms`. */
export function week_key(ms: number): string {
  const d = new Date(ms);
  const back = (d.getDay() + 6) % 7;
  // Calendar arithmetic, so a daylight-saving change inside the week keeps the day.
  return local_date_string(new Date(d.getFullYear(), d.getMonth(), d.getDate() - back, 12).getTime());
}

function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function number_or_zero(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function read_json(storage: StorageReader | null, key: string): unknown {
  if (!storage) return null;
  try {
    const text = storage.getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

export function fresh_weekly_stats(now: number): WeeklyStats {
  return { weekKey: week_key(now), lines: 0, companionSec: 0, escapes: 0, animCounts: {} };
}

/** The stored week when it is the current one, else a fresh record for the current week. */
export function read_weekly_stats(storage: StorageReader | null, now: number): WeeklyStats {
  const value = read_json(storage, STORAGE_KEYS.weekly);
  const current = week_key(now);
  if (!is_object(value) || value.weekKey !== current) return fresh_weekly_stats(now);
  const counts: Record<string, number> = {};
  if (is_object(value.animCounts)) {
    for (const [name, count] of Object.entries(value.animCounts)) counts[name] = number_or_zero(count);
  }
  return {
    weekKey: current,
    lines: number_or_zero(value.lines),
    companionSec: number_or_zero(value.companionSec),
    escapes: number_or_zero(value.escapes),
    animCounts: counts,
  };
}

export function read_live_state(storage: StorageReader | null): ShareLiveState | null {
  const value = read_json(storage, STORAGE_KEYS.shareLive);
  if (!is_object(value) || typeof value.petId !== "string" || typeof value.animation !== "string") return null;
  return {
    petId: value.petId,
    animation: value.animation,
    line: typeof value.line === "string" ? value.line : "",
    danceFile: typeof value.danceFile === "string" ? value.danceFile : "",
    at: typeof value.at === "number" ? value.at : 0,
  };
}
