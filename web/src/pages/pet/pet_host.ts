// What the speech, scene, intimacy, escape and dance parts of the pet page take
// from the page: time, chance, timers, storage and the settings as last received.
// Each part gets them injected so that tests drive time and chance themselves.

import type { StorageLike } from "../../lib/pet_share_state";
import type { Timers } from "../../lib/timers";

export type { StorageLike } from "../../lib/pet_share_state";
export type { Timers, TimerId } from "../../lib/timers";

/** Milliseconds since 1970; the local calendar is read from it with Date. */
export type Clock = () => number;
/** Uniform in [0, 1). */
export type Random = () => number;

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
export type Emit = (event: string, payload: unknown) => Promise<void>;

/** The settings JSON as the pages receive it; read through the getters below. */
export type SettingsJson = Record<string, unknown>;

export function setting_bool(s: SettingsJson | null, key: string, fallback: boolean): boolean {
  const v = s?.[key];
  return typeof v === "boolean" ? v : fallback;
}

export function setting_num(s: SettingsJson | null, key: string, fallback: number): number {
  const v = s?.[key];
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

export function setting_str(s: SettingsJson | null, key: string, fallback: string): string {
  const v = s?.[key];
  return typeof v === "string" ? v : fallback;
}

export function setting_list(s: SettingsJson | null, key: string): string[] {
  const v = s?.[key];
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

export interface BaseDeps {
  clock: Clock;
  random: Random;
  timers: Timers;
  storage: StorageLike | null;
}

/** Uniform index in [0, n). */
export function random_index(random: Random, n: number): number {
  return Math.min(n - 1, Math.floor(random() * n));
}

export function shuffled<T>(items: readonly T[], random: Random): T[] {
  const out = [...items];
  for (let i = out.length - 1; i > 0; i--) {
    const j = random_index(random, i + 1);
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}

/** A small observable for the overlay components: they re-render on each change. */
export class Observable<T> {
  private readonly listeners = new Set<(value: T) => void>();
  constructor(private value: T) {}
  get(): T {
    return this.value;
  }
  set(value: T): void {
    this.value = value;
    for (const l of [...this.listeners]) l(value);
  }
  subscribe(listener: (value: T) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
}
