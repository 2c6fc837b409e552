import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { create_api_base_discovery } from "../../src/lib/api_base";
import { system_timers } from "../../src/lib/timers";
import { fake_fetch, type FakeAnswer } from "../support/fake_fetch";

const ID = "zev.irirozedir.adu";
const status_of = (url: string) => Number(/:(\d+)\/api\/status$/.exec(url)?.[1]);

function setup(snapshots: (() => unknown)[], answer: (port: number) => FakeAnswer = () => ({ fail: "refused" })) {
  let tries = 0;
  const invoke = vi.fn(async (cmd: string) => {
    expect(cmd).toBe("get_runtime_snapshot");
    const next = snapshots[Math.min(tries++, snapshots.length - 1)]!;
    return next();
  });
  const net = fake_fetch((url) => answer(status_of(url)));
  const discover = create_api_base_discovery({ invoke, fetch: net.fetch, timers: system_timers });
  return { invoke, net, discover, probed: () => net.requests.map((r) => status_of(r.url)) };
}

const port = (httpPort: unknown) => () => ({ version: "1.0.7", identifier: ID, httpPort, uptimeSecs: 3 });
const broken = () => {
  throw "not ready";
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("discover_api_base", () => {
  it("takes the snapshot's port at once and keeps it", async () => {
    const s = setup([port(17700)]);
    await expect(s.discover()).resolves.toBe("http://127.0.0.1:17700");
    await expect(s.discover()).resolves.toBe("http://127.0.0.1:17700");
    expect(s.invoke).toHaveBeenCalledTimes(1);
    expect(s.net.requests).toHaveLength(0);
  });

  it("counts failed calls as tries and waits 400 ms between them", async () => {
    const s = setup([broken, port(0), port(17650)]);
    const result = s.discover();
    await vi.advanceTimersByTimeAsync(799);
    expect(s.invoke).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBe("http://127.0.0.1:17650");
    expect(s.invoke).toHaveBeenCalledTimes(3);
  });

  it("tries the snapshot five times with four waits before probing, then probes in rising order", async () => {
    const s = setup([port(0)]);
    let done = false;
    const result = s.discover().then((v) => ((done = true), v));
    // tries at 0, 400, 800, 1200 and 1600 ms; no wait after the last
    await vi.advanceTimersByTimeAsync(1599);
    expect(s.invoke).toHaveBeenCalledTimes(4);
    expect(s.net.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBe("http://127.0.0.1:17631");
    expect(done).toBe(true);
    expect(s.invoke).toHaveBeenCalledTimes(5);
    expect(s.probed()).toEqual([17631, 17632, 17633, 17634, 17635, 17636, 17637, 17638, 17639, 17640, 17641]);
  });

  it("skips a server with another identifier and takes the port the reply names", async () => {
    const s = setup([port(0)], (p) => {
      if (p === 17631) return { status: 200, json: { ok: true, identifier: "someone.else", port: 17631 } };
      if (p === 17632) return { status: 200, json: { ok: true, identifier: ID, port: 17635 } };
      return { status: 200, json: { ok: true, identifier: ID } };
    });
    const result = s.discover();
    await vi.advanceTimersByTimeAsync(1600);
    await expect(result).resolves.toBe("http://127.0.0.1:17635");
    expect(s.probed()).toEqual([17631, 17632]);
  });

  it.each<[string, FakeAnswer]>([
    ["a failing status", { status: 503, json: { ok: true, identifier: ID } }],
    ["ok not true", { status: 200, json: { ok: "yes", identifier: ID } }],
    ["bad JSON", { status: 200, text: "{ok:" }],
    ["a refused connection", { fail: "connection refused" }],
  ])("moves past %s to the next port, and uses the probed port when the reply names none", async (_, bad) => {
    const s = setup([port(0)], (p) => (p < 17634 ? bad : { status: 200, json: { ok: true, identifier: ID, port: "x" } }));
    const result = s.discover();
    await vi.advanceTimersByTimeAsync(1600);
    await expect(result).resolves.toBe("http://127.0.0.1:17634");
  });

  it("gives up on a silent port after 800 ms", async () => {
    const s = setup([port(0)], (p) => (p === 17631 ? "hang" : { status: 200, json: { ok: true, identifier: ID } }));
    const result = s.discover();
    await vi.advanceTimersByTimeAsync(1600 + 799);
    expect(s.probed()).toEqual([17631]);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBe("http://127.0.0.1:17632");
  });

  it("falls back to 17631 without keeping it, so the next call searches again", async () => {
    const s = setup([port(0), port(0), port(0), port(0), port(0), port(17777)]);
    const first = s.discover();
    await vi.advanceTimersByTimeAsync(1600);
    await expect(first).resolves.toBe("http://127.0.0.1:17631");
    await expect(s.discover()).resolves.toBe("http://127.0.0.1:17777");
    expect(s.invoke).toHaveBeenCalledTimes(6);
  });

  it.each([[-1], [65536], [1.5], ["17631"], [null]])("refuses the snapshot port %s", async (bad) => {
    const s = setup([port(bad), port(17640)]);
    const result = s.discover();
    await vi.advanceTimersByTimeAsync(400);
    await expect(result).resolves.toBe("http://127.0.0.1:17640");
  });
});
