import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { read_live_state, read_weekly_stats } from "../../src/lib/pet_share_state";
import { week_key } from "../../src/lib/local_date";
import { STORAGE_KEYS } from "../../src/lib/storage_keys";
import { system_timers } from "../../src/lib/timers";
import { LiveStatePublisher, WeeklyStatsWriter } from "../../src/pages/pet/weekly_stats";
import { MemoryStorage } from "../support/memory_storage";
import { local } from "./fixtures";

let storage: MemoryStorage;
beforeEach(() => {
  vi.useFakeTimers();
  storage = new MemoryStorage();
});
afterEach(() => vi.useRealTimers());

describe("week key", () => {
  it.each([
    [local(2024, 3, 11), "2024-03-11"], // Monday
    [local(2024, 3, 17, 23, 59), "2024-03-11"], // Sunday night
    [local(2024, 3, 18, 0, 0), "2024-03-18"],
    [local(2024, 1, 3), "2024-01-01"],
    [local(2023, 1, 1), "2022-12-26"], // a Sunday: the Monday lies in the year before
  ])("%s is in the week of %s", (ms, key) => {
    expect(week_key(ms)).toBe(key);
  });
});

describe("weekly stats", () => {
  it("counts lines, escapes and animations and rolls over on Monday", () => {
    vi.setSystemTime(local(2024, 3, 17, 23, 59));
    const w = new WeeklyStatsWriter(storage, Date.now);
    w.count_line();
    w.count_escape();
    for (let i = 0; i < 3; i++) w.count_animation("waving");
    w.count_animation("idle");
    w.count_animation("");
    expect(storage.json(STORAGE_KEYS.weekly)).toEqual({
      weekKey: "2024-03-11",
      lines: 1,
      companionSec: 0,
      escapes: 1,
      animCounts: { waving: 3, idle: 1 },
    });
    vi.setSystemTime(local(2024, 3, 18, 0, 1));
    expect(read_weekly_stats(storage, Date.now()).lines).toBe(0);
    w.count_line();
    expect(storage.json(STORAGE_KEYS.weekly)).toEqual({
      weekKey: "2024-03-18",
      lines: 1,
      companionSec: 0,
      escapes: 0,
      animCounts: {},
    });
  });

  it("adds companion time in whole 30 s steps and keeps the rest in memory", () => {
    vi.setSystemTime(local(2024, 3, 12));
    const w = new WeeklyStatsWriter(storage, Date.now);
    w.add_companion_time(20_000);
    expect(storage.getItem(STORAGE_KEYS.weekly)).toBeNull();
    w.add_companion_time(45_000);
    expect(w.current().companionSec).toBe(60);
    w.add_companion_time(24_000);
    expect(w.current().companionSec).toBe(60);
    w.add_companion_time(1_000);
    expect(w.current().companionSec).toBe(90);
  });

  it("continues this week's record and reads bad records as empty", () => {
    vi.setSystemTime(local(2024, 3, 13));
    storage.setItem(STORAGE_KEYS.weekly, JSON.stringify({ weekKey: "2024-03-11", lines: 4, escapes: "x", animCounts: [1] }));
    const w = new WeeklyStatsWriter(storage, Date.now);
    w.count_line();
    expect(w.current()).toMatchObject({ lines: 5, escapes: 0, animCounts: {} });
    storage.setItem(STORAGE_KEYS.weekly, "{not json");
    expect(read_weekly_stats(storage, Date.now())).toEqual({ weekKey: "2024-03-11", lines: 0, companionSec: 0, escapes: 0, animCounts: {} });
    const broken = { getItem: () => { throw new Error("off"); }, setItem: () => { throw new Error("off"); }, removeItem: () => {} };
    const counting = new WeeklyStatsWriter(broken, Date.now);
    counting.count_line();
    expect(counting.current().lines).toBe(1);
  });
});

describe("live state", () => {
  it("writes once per 500 ms, never for a change back or for the time alone", () => {
    vi.setSystemTime(1_000);
    const live = new LiveStatePublisher(storage, Date.now, system_timers);
    let writes = 0;
    const set = storage.setItem.bind(storage);
    storage.setItem = (k, v) => (writes++, set(k, v));

    live.set_live_pet("viza");
    live.set_live_line("hello");
    vi.advanceTimersByTime(499);
    expect(writes).toBe(0);
    vi.advanceTimersByTime(1);
    expect(read_live_state(storage)).toEqual({ petId: "viza", animation: "idle", line: "hello", danceFile: "", at: 1_500 });
    expect(writes).toBe(1);

    live.set_live_line("hello");
    live.set_live_animation("waving");
    live.set_live_animation("idle");
    vi.advanceTimersByTime(1_000);
    expect(writes).toBe(1);

    live.set_live_dance_file("dance-01.webm");
    vi.advanceTimersByTime(500);
    live.set_live_pet("capybara");
    vi.advanceTimersByTime(500);
    expect(read_live_state(storage)).toMatchObject({ petId: "capybara", line: "", danceFile: "" });
    expect(writes).toBe(3);
  });

  it("reads what the share page can use", () => {
    storage.setItem(STORAGE_KEYS.shareLive, JSON.stringify({ petId: "viza", animation: 3 }));
    expect(read_live_state(storage)).toBeNull();
    storage.setItem(STORAGE_KEYS.shareLive, JSON.stringify({ petId: "viza", animation: "idle", line: 5, at: "x" }));
    expect(read_live_state(storage)).toEqual({ petId: "viza", animation: "idle", line: "", danceFile: "", at: 0 });
  });
});
