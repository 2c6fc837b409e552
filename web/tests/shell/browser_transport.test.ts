import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BrowserTransport, type BrowserTransportDeps } from "../../src/shell/browser_transport";
import { SseParser } from "../../src/shell/sse_parser";
import type { ShellMessage } from "../../src/shell/transport";
import { system_timers } from "../../src/lib/timers";
import { fake_fetch, type FakeAnswer } from "../support/fake_fetch";

const boot = (label: string) => ({ transport: "browser" as const, label, token: `token-${label}`, base: "http://127.0.0.1:5000/" });

describe("SseParser", () => {
  it("joins data lines, names events, skips comments, and survives any chunking", () => {
    const text = ": hello\r\nevent: ready\r\ndata: {}\r\n\r\nevent: message\ndata: a\ndata:b\n\nid: 3\n\ndata: last\r\r\n";
    const expected = [
      { event: "ready", data: "{}" },
      { event: "message", data: "a\nb" },
      { event: "message", data: "last" },
    ];
    for (let size = 1; size <= text.length; size++) {
      const parser = new SseParser();
      const out = [];
      for (let i = 0; i < text.length; i += size) out.push(...parser.push(text.slice(i, i + size)));
      expect(out, `chunks of ${size}`).toEqual(expected);
    }
  });
});

describe("BrowserTransport calls", () => {
  function transport(answer: FakeAnswer) {
    const net = fake_fetch(() => answer);
    const deps: BrowserTransportDeps = { fetch: net.fetch, timers: system_timers, channel: null, locks: null };
    return { t: new BrowserTransport(boot("pet"), deps), net };
  }

  it("posts the command with the window's token and returns the value", async () => {
    const { t, net } = transport({ status: 200, json: { ok: true, value: { a: 1 } } });
    await expect(t.call("get_settings", { x: 1 })).resolves.toEqual({ a: 1 });
    const [request] = net.requests;
    expect(request!.url).toBe("http://127.0.0.1:5000/ipc/invoke");
    expect(request!.init?.method).toBe("POST");
    expect(request!.init?.headers).toMatchObject({ "X-Tovik-Token": "token-pet", "Content-Type": "application/json" });
    expect(JSON.parse(String(request!.init?.body))).toEqual({ cmd: "get_settings", args: { x: 1 } });
  });

  it.each<[string, FakeAnswer, unknown]>([
    ["a missing value as null", { status: 200, json: { ok: true } }, null],
  ])("returns %s", async (_, answer, value) => {
    await expect(transport(answer).t.call("c", {})).resolves.toEqual(value);
  });

  it.each<[string, FakeAnswer, string]>([
    ["the command's error unchanged", { status: 200, json: { ok: false, error: "pet window not found" } }, "pet window not found"],
    ["a refusal's text", { status: 403, json: { ok: false, error: "forbidden" } }, "forbidden"],
    ["a status without a reply", { status: 502, text: "<html>" }, "c: ipc http 502"],
    ["ok in a failing status", { status: 500, json: { ok: true, value: 1 } }, "c: ipc http 500"],
    ["an unreachable back end", { fail: "Failed to fetch" }, "c: ipc unreachable: Failed to fetch"],
  ])("rejects with %s", async (_, answer, text) => {
    await expect(transport(answer).t.call("c", {})).rejects.toBe(text);
  });
});

// Pages of one profile, with a shared BroadcastChannel and Web Lock.
class Bus {
  channels = new Set<{ onmessage: ((e: MessageEvent) => void) | null }>();
  holder: (() => void) | null = null;
  queue: (() => Promise<unknown>)[] = [];
  channel = () => {
    const self = {
      onmessage: null as ((e: MessageEvent) => void) | null,
      postMessage: (data: unknown) => {
        const copy = structuredClone(data);
        for (const other of this.channels) {
          if (other !== self) queueMicrotask(() => other.onmessage?.({ data: copy } as MessageEvent));
        }
      },
    };
    this.channels.add(self);
    return self;
  };
  locks = {
    request: (_: string, callback: () => Promise<unknown>) => {
      this.queue.push(callback);
      this.grant();
      return new Promise(() => {});
    },
  };
  private grant() {
    if (this.holder || this.queue.length === 0) return;
    const next = this.queue.shift()!;
    this.holder = () => {};
    void next();
  }
  /** The leader's page went away. */
  release() {
    this.holder = null;
    this.grant();
  }
}

function event_stream() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const encoder = new TextEncoder();
  return {
    response: new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" } }),
    send: (text: string) => controller.enqueue(encoder.encode(text)),
    end: () => controller.close(),
  };
}

describe("BrowserTransport events", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("one page of the profile holds the stream and relays every message to the others", async () => {
    const bus = new Bus();
    const streams: ReturnType<typeof event_stream>[] = [];
    const requests: { url: string; token: unknown }[] = [];
    const fetcher = (async (url: string, init?: RequestInit) => {
      requests.push({ url: String(url), token: (init?.headers as Record<string, string>)["X-Tovik-Token"] });
      const s = event_stream();
      streams.push(s);
      return s.response;
    }) as typeof fetch;
    const deps = (): BrowserTransportDeps => ({ fetch: fetcher, timers: system_timers, channel: bus.channel, locks: bus.locks });
    const pet = new BrowserTransport(boot("pet"), deps());
    const menu = new BrowserTransport(boot("pet-menu"), deps());
    const got = { pet: [] as ShellMessage[], menu: [] as ShellMessage[] };

    let pet_ready = false;
    let menu_ready = false;
    void pet.connect((m) => got.pet.push(m)).then(() => (pet_ready = true));
    void menu.connect((m) => got.menu.push(m)).then(() => (menu_ready = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(requests).toEqual([{ url: "http://127.0.0.1:5000/ipc/events", token: "token-pet" }]);
    expect(pet_ready || menu_ready).toBe(false);

    streams[0]!.send('event: ready\ndata: {"label":"pet"}\n\n');
    await vi.advanceTimersByTimeAsync(0);
    expect([pet_ready, menu_ready]).toEqual([true, true]);

    streams[0]!.send('event: message\ndata: {"event":"settings-changed","payload":{"a":1}}\n\n');
    streams[0]!.send('event: message\ndata: {"event":"shell:focus-changed","payload":true,"target":"pet-menu"}\n\n');
    streams[0]!.send("event: message\ndata: not json\n\n");
    await vi.advanceTimersByTimeAsync(0);
    const expected = [
      { event: "settings-changed", payload: { a: 1 } },
      { event: "shell:focus-changed", payload: true, target: "pet-menu" },
    ];
    expect(got.pet).toEqual(expected);
    expect(got.menu).toEqual(expected);

    // A page that comes later is told at once that the stream is up.
    const share = new BrowserTransport(boot("share"), deps());
    let share_ready = false;
    void share.connect(() => {}).then(() => (share_ready = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(share_ready).toBe(true);
    expect(requests).toHaveLength(1);

    // When the leader's page goes away, the next page takes the stream over.
    bus.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(requests[1]).toEqual({ url: "http://127.0.0.1:5000/ipc/events", token: "token-pet-menu" });
  });

  it("reconnects a dropped stream, waiting longer each time", async () => {
    let calls = 0;
    const fetcher = (async () => {
      calls++;
      if (calls === 1) {
        const s = event_stream();
        s.end();
        return s.response;
      }
      throw new TypeError("Failed to fetch");
    }) as unknown as typeof fetch;
    const t = new BrowserTransport(boot("pet"), { fetch: fetcher, timers: system_timers, channel: null, locks: null });
    void t.connect(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toBe(2);
    await vi.advanceTimersByTimeAsync(999);
    expect(calls).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(3);
  });
});
