// The pet page's writing side of the week's counters and of the live state the
// share window mirrors. The share page reads both through lib/pet_share_state.

import {
  fresh_weekly_stats,
  read_weekly_stats,
  write_stored,
  type ShareLiveState,
  type StorageLike,
  type WeeklyStats,
} from "../../lib/pet_share_state";
import { week_key } from "../../lib/local_date";
import { STORAGE_KEYS } from "../../lib/storage_keys";
import type { Clock, TimerId, Timers } from "./pet_host";

const COMPANION_STEP_MS = 30_000;
export const LIVE_FLUSH_MS = 500;

export class WeeklyStatsWriter {
  private record: WeeklyStats;
  private pending_ms = 0;

  constructor(
    private readonly storage: StorageLike | null,
    private readonly clock: Clock,
  ) {
    this.record = read_weekly_stats(storage, clock());
  }

  current(): WeeklyStats {
    return { ...this.record, animCounts: { ...this.record.animCounts } };
  }

  count_line(): void {
    this.update((r) => void (r.lines += 1));
  }

  count_escape(): void {
    this.update((r) => void (r.escapes += 1));
  }

  count_animation(name: string): void {
    if (name === "") return;
    this.update((r) => void (r.animCounts[name] = (r.animCounts[name] ?? 0) + 1));
  }

  add_companion_time(ms: number): void {
    if (!(ms > 0)) return;
    this.pending_ms += ms;
    if (this.pending_ms < COMPANION_STEP_MS) return;
    const steps = Math.floor(this.pending_ms / COMPANION_STEP_MS);
    this.pending_ms -= steps * COMPANION_STEP_MS;
    this.update((r) => void (r.companionSec += steps * 30));
  }

  private update(change: (record: WeeklyStats) => void): void {
    const now = this.clock();
    if (this.record.weekKey !== week_key(now)) this.record = fresh_weekly_stats(now);
    change(this.record);
    write_stored(this.storage, STORAGE_KEYS.weekly, JSON.stringify(this.record));
  }
}

export class LiveStatePublisher {
  private state = { petId: "", animation: "idle", line: "", danceFile: "" };
  private timer: TimerId | null = null;
  private last_written = "";

  constructor(
    private readonly storage: StorageLike | null,
    private readonly clock: Clock,
    private readonly timers: Timers,
  ) {}

  set_live_pet(id: string): void {
    if (id === this.state.petId) return;
    this.state = { ...this.state, petId: id, line: "", danceFile: "" };
    this.schedule();
  }

  set_live_animation(name: string): void {
    this.change("animation", name);
  }

  set_live_line(text: string): void {
    this.change("line", text);
  }

  set_live_dance_file(file: string): void {
    this.change("danceFile", file);
  }

  dispose(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  private change(key: "animation" | "line" | "danceFile", value: string): void {
    if (this.state[key] === value) return;
    this.state = { ...this.state, [key]: value };
    this.schedule();
  }

  private schedule(): void {
    if (this.timer !== null) return;
    this.timer = this.timers.setTimeout(() => this.flush(), LIVE_FLUSH_MS);
  }

  private flush(): void {
    this.timer = null;
    const record: ShareLiveState = { ...this.state, at: this.clock() };
    const text = JSON.stringify(record);
    // The time alone never makes a write: compare without the trailing member.
    const form = text.slice(0, text.lastIndexOf(',"at":'));
    if (form === this.last_written) return;
    this.last_written = form;
    write_stored(this.storage, STORAGE_KEYS.shareLive, text);
  }
}
