// The page side of the browser transport: commands and shell operations as
// POST /ipc/invoke, messages from the back end as a Server-Sent Events stream.
// The wire format is in PROTOCOL.md.
//
// A browser keeps at most six HTTP/1.1 connections per origin and profile, and
// every window of the program shares one origin. With one stream per window the
// command calls would starve, so the pages of one profile elect a leader (a Web
// Lock, released when its page goes away); only the leader holds the stream and
// it relays every message to the other pages over a BroadcastChannel.

import { error_text, type ShellBootstrap, type ShellMessage, type Transport } from "./transport";
import { SseParser } from "./sse_parser";
import { system_timers, type Timers } from "../lib/timers";

export const TOKEN_HEADER = "X-Tovik-Token";
export const RELAY_NAME = "tovik-ipc-events";
const RECONNECT_FIRST_MS = 500;
const RECONNECT_MAX_MS = 8_000;

interface ChannelLike {
  postMessage(message: unknown): void;
  onmessage: ((event: MessageEvent) => void) | null;
}

interface LocksLike {
  request(name: string, callback: () => Promise<unknown>): Promise<unknown>;
}

export interface BrowserTransportDeps {
  fetch: typeof fetch;
  timers: Timers;
  /** null when the platform has no BroadcastChannel: the page then holds its own stream. */
  channel: (() => ChannelLike) | null;
  locks: LocksLike | null;
}

type Relay = { kind: "message"; message: ShellMessage } | { kind: "ready" } | { kind: "ready?" };

export function default_browser_deps(): BrowserTransportDeps {
  const g = globalThis as typeof globalThis & { navigator?: { locks?: LocksLike } };
  return {
    fetch: (input, init) => globalThis.fetch(input, init),
    timers: system_timers,
    channel: typeof BroadcastChannel === "function" ? () => new BroadcastChannel(RELAY_NAME) : null,
    locks: g.navigator?.locks ?? null,
  };
}

/** Checks one message of the stream or the relay; anything else is dropped. */
export function parse_message(value: unknown): ShellMessage | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.event !== "string" || v.event === "") return null;
  if (v.target !== undefined && v.target !== null && typeof v.target !== "string") return null;
  const message: ShellMessage = { event: v.event, payload: v.payload ?? null };
  if (typeof v.target === "string") message.target = v.target;
  return message;
}

export class BrowserTransport implements Transport {
  readonly label: string;
  private readonly token: string;
  private readonly base: string;
  private readonly deps: BrowserTransportDeps;
  private sink: ((message: ShellMessage) => void) | null = null;
  private connected: Promise<void> | null = null;
  private mark_ready: () => void = () => {};
  private channel: ChannelLike | null = null;
  private leader = false;
  private stream_ready = false;
  private reconnect_ms = RECONNECT_FIRST_MS;

  constructor(boot: ShellBootstrap, deps: BrowserTransportDeps = default_browser_deps()) {
    this.label = boot.label;
    this.token = boot.token;
    this.base = (boot.base ?? "").replace(/\/+$/, "");
    this.deps = deps;
  }

  async call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    let response: Response;
    try {
      response = await this.deps.fetch(`${this.base}/ipc/invoke`, {
        method: "POST",
        headers: { "Content-Type": "application/json", [TOKEN_HEADER]: this.token },
        body: JSON.stringify({ cmd, args }),
        cache: "no-store",
      });
    } catch (error) {
      throw `${cmd}: ipc unreachable: ${error_text(error)}`;
    }
    let reply: unknown;
    try {
      reply = JSON.parse(await response.text());
    } catch {
      throw `${cmd}: ipc http ${response.status}`;
    }
    const r = (typeof reply === "object" && reply !== null ? reply : {}) as Record<string, unknown>;
    if (response.ok && r.ok === true) return r.value ?? null;
    // The back end's own error text reaches the page unchanged.
    if (r.ok === false && typeof r.error === "string") throw r.error;
    throw `${cmd}: ipc http ${response.status}`;
  }

  connect(sink: (message: ShellMessage) => void): Promise<void> {
    if (this.connected) return this.connected;
    this.sink = sink;
    this.connected = new Promise<void>((resolve) => {
      this.mark_ready = resolve;
    });
    const { channel, locks } = this.deps;
    if (channel && locks) {
      this.channel = channel();
      this.channel.onmessage = (event) => this.on_relay(event.data as Relay);
      void locks.request(RELAY_NAME, () => {
        this.lead();
        // Held for the page's life; the browser releases it when the page goes away.
        return new Promise<never>(() => {});
      });
      // A leader that is already streaming answers at once; one still connecting
      // announces "ready" when it is.
      this.channel.postMessage({ kind: "ready?" } satisfies Relay);
    } else {
      this.lead();
    }
    return this.connected;
  }

  private on_relay(relay: Relay): void {
    if (typeof relay !== "object" || relay === null) return;
    if (relay.kind === "message") {
      const message = parse_message(relay.message);
      if (message && !this.leader) this.sink?.(message);
    } else if (relay.kind === "ready") {
      this.mark_ready();
    } else if (relay.kind === "ready?") {
      if (this.leader && this.stream_ready) this.channel?.postMessage({ kind: "ready" } satisfies Relay);
    }
  }

  private lead(): void {
    this.leader = true;
    void this.stream();
  }

  private async stream(): Promise<void> {
    try {
      const response = await this.deps.fetch(`${this.base}/ipc/events`, {
        headers: { Accept: "text/event-stream", [TOKEN_HEADER]: this.token },
        cache: "no-store",
      });
      if (!response.ok || !response.body) throw new Error(`events http ${response.status}`);
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      const parser = new SseParser();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        for (const item of parser.push(decoder.decode(value, { stream: true }))) this.on_stream(item.event, item.data);
      }
    } catch {
      // Falls through to the reconnect: the back end may be starting or restarting.
    }
    this.stream_ready = false;
    const wait = this.reconnect_ms;
    this.reconnect_ms = Math.min(this.reconnect_ms * 2, RECONNECT_MAX_MS);
    this.deps.timers.setTimeout(() => void this.stream(), wait);
  }

  private on_stream(kind: string, data: string): void {
    if (kind === "ready") {
      this.stream_ready = true;
      this.reconnect_ms = RECONNECT_FIRST_MS;
      this.mark_ready();
      this.channel?.postMessage({ kind: "ready" } satisfies Relay);
      return;
    }
    if (kind !== "message") return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(data);
    } catch {
      return;
    }
    const message = parse_message(parsed);
    if (!message) return;
    this.sink?.(message);
    this.channel?.postMessage({ kind: "message", message } satisfies Relay);
  }
}
