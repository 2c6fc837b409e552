// The two records the pet page writes and the share page reads: the week's
// companionship counters and what the pet does right now.

import { week_key } from "./local_date";
import { STORAGE_KEYS } from "./storage_keys";

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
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

function is_object(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function number_or_zero(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** The stored text parsed, or null when missing, unreadable or storage throws. */
export function read_stored_json(storage: StorageLike | null, key: string): unknown {
  if (!storage) return null;
  try {
    const text = storage.getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

/** Writes without reporting: a full or switched-off storage only loses the record. */
export function write_stored(storage: StorageLike | null, key: string, text: string): void {
  try {
    storage?.setItem(key, text);
  } catch {
    // Nothing to tell the user; the in-memory copy keeps counting.
  }
}

export function fresh_weekly_stats(now: number): WeeklyStats {
  return { weekKey: week_key(now), lines: 0, companionSec: 0, escapes: 0, animCounts: {} };
}

/** The stored week when it is the current one, else a fresh record for the current week. */
export function read_weekly_stats(storage: StorageLike | null, now: number): WeeklyStats {
  const value = read_stored_json(storage, STORAGE_KEYS.weekly);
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

export function read_live_state(storage: StorageLike | null): ShareLiveState | null {
  const value = read_stored_json(storage, STORAGE_KEYS.shareLive);
  if (!is_object(value) || typeof value.petId !== "string" || typeof value.animation !== "string") return null;
  return {
    petId: value.petId,
    animation: value.animation,
    line: typeof value.line === "string" ? value.line : "",
    danceFile: typeof value.danceFile === "string" ? value.danceFile : "",
    at: typeof value.at === "number" ? value.at : 0,
  };
}
