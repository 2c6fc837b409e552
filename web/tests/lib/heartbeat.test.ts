import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  after_attempt,
  heartbeat_body,
  start_heartbeat,
  type HeartbeatDeps,
} from "../../src/lib/heartbeat";
import { system_timers } from "../../src/lib/timers";
import { fake_fetch, type FakeAnswer } from "../support/fake_fetch";

const PRIMARY = "https://primary.test";
const SECONDARY = "https://secondary.test";

function setup(answers: { primary: FakeAnswer; secondary?: FakeAnswer }, extra: Partial<HeartbeatDeps> = {}) {
  const net = fake_fetch((url) =>
    url.startsWith(PRIMARY) ? answers.primary : (answers.secondary ?? { status: 200 }),
  );
  const warn = vi.fn();
  const deps: HeartbeatDeps = {
    fetch: net.fetch,
    timers: system_timers,
    anon_id: () => "anon-1",
    load_version: async () => "1.0.7",
    origins: () => [PRIMARY, SECONDARY],
    warn,
    ...extra,
  };
  return { net, warn, deps, hosts: () => net.requests.map((r) => new URL(r.url).origin) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("heartbeat failover", () => {
  it.each([
    [200, "done"],
    [204, "done"],
    [404, "done"],
    [400, "done"],
    [429, "done"],
    [499, "done"],
    [500, "next"],
    [503, "next"],
  ] as const)("status %i is %s", (status, step) => {
    const outcome = status < 300 ? ({ kind: "ok" } as const) : ({ kind: "status", status } as const);
    expect(after_attempt(outcome)).toBe(step);
  });

  it.each<[string, FakeAnswer, FakeAnswer | undefined, string[], unknown[] | null]>([
    ["primary success", { status: 200 }, undefined, [PRIMARY], null],
    ["primary 404 ends the beat", { status: 404 }, undefined, [PRIMARY], ["heartbeat failed", 404]],
    ["primary 503 moves on", { status: 503 }, { status: 200 }, [PRIMARY, SECONDARY], null],
    ["network failure moves on", { fail: "dns" }, { status: 200 }, [PRIMARY, SECONDARY], null],
    ["both 503", { status: 503 }, { status: 502 }, [PRIMARY, SECONDARY], ["heartbeat failed", 502]],
    ["503 then 401", { status: 503 }, { status: 401 }, [PRIMARY, SECONDARY], ["heartbeat failed", 401]],
  ])("%s", async (_, primary, secondary, hosts, warning) => {
    const s = setup({ primary, ...(secondary ? { secondary } : {}) });
    start_heartbeat(() => "", s.deps);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(s.hosts()).toEqual(hosts);
    if (warning) expect(s.warn).toHaveBeenCalledWith(...warning);
    else expect(s.warn).not.toHaveBeenCalled();
  });

  it("moves on after a primary that does not answer within 10 s", async () => {
    const s = setup({ primary: "hang", secondary: { status: 200 } });
    start_heartbeat(() => "", s.deps);
    await vi.advanceTimersByTimeAsync(8_000 + 9_999);
    expect(s.hosts()).toEqual([PRIMARY]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.hosts()).toEqual([PRIMARY, SECONDARY]);
    expect(s.warn).not.toHaveBeenCalled();
  });

  it("warns with the error when the last host gives no status", async () => {
    const s = setup({ primary: { status: 500 }, secondary: { fail: "refused" } });
    start_heartbeat(() => "", s.deps);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(s.warn).toHaveBeenCalledTimes(1);
    expect(s.warn.mock.calls[0]![0]).toBe("heartbeat failed");
    expect(String(s.warn.mock.calls[0]![1])).toContain("refused");
  });
});

describe("heartbeat schedule", () => {
  it("beats 8 s after start and every 6 h from the start, and stops", async () => {
    const s = setup({ primary: { status: 200 } });
    const stop = start_heartbeat(() => "", s.deps);
    await vi.advanceTimersByTimeAsync(7_999);
    expect(s.net.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.net.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(21_600_000 - 8_000);
    expect(s.net.requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(s.net.requests).toHaveLength(3);
    stop();
    await vi.advanceTimersByTimeAsync(3 * 21_600_000);
    expect(s.net.requests).toHaveLength(3);
  });

  it("stopping before the first beat sends nothing", async () => {
    const s = setup({ primary: { status: 200 } });
    start_heartbeat(() => "", s.deps)();
    await vi.advanceTimersByTimeAsync(2 * 21_600_000);
    expect(s.net.requests).toHaveLength(0);
  });

  it("posts JSON with the version once known and the mode name when set", async () => {
    let mode = "";
    const s = setup({ primary: { status: 200 } }, { load_version: () => Promise.reject(new Error("refused")) });
    start_heartbeat(() => mode, s.deps);
    await vi.advanceTimersByTimeAsync(8_000);
    mode = "quiet";
    await vi.advanceTimersByTimeAsync(21_600_000);
    const [first, second] = s.net.requests;
    expect(first!.url).toBe(`${PRIMARY}/api/stats/heartbeat`);
    expect(first!.init?.method).toBe("POST");
    expect(first!.init?.headers).toEqual({ "Content-Type": "application/json" });
    expect(JSON.parse(String(first!.init?.body))).toEqual({ anonId: "anon-1" });
    expect(JSON.parse(String(second!.init?.body))).toEqual({ anonId: "anon-1", modeName: "quiet" });
  });

  it("a beat sent before the version arrives goes without it", async () => {
    let arrive: (v: string) => void = () => {};
    const s = setup({ primary: { status: 200 } }, { load_version: () => new Promise((r) => (arrive = r)) });
    start_heartbeat(() => "", s.deps);
    await vi.advanceTimersByTimeAsync(8_000);
    arrive("1.0.7");
    await vi.advanceTimersByTimeAsync(21_600_000);
    const bodies = s.net.requests.map((r) => JSON.parse(String(r.init?.body)));
    expect(bodies).toEqual([{ anonId: "anon-1" }, { anonId: "anon-1", version: "1.0.7" }]);
  });

  it("a failing mode function costs the beat, not the schedule", async () => {
    const s = setup({ primary: { status: 200 } });
    start_heartbeat(() => {
      throw new Error("no settings");
    }, s.deps);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(s.net.requests).toHaveLength(0);
    expect(s.warn).toHaveBeenCalledWith("heartbeat failed", expect.any(Error));
  });

  it("the body carries the version and mode only when not empty", () => {
    expect(heartbeat_body("a", "", "")).toEqual({ anonId: "a" });
    expect(heartbeat_body("a", "1.0.7", "chatty")).toEqual({ anonId: "a", version: "1.0.7", modeName: "chatty" });
  });
});
