// Usage heartbeat of the pet window: one beat 8 s after start and one every 6 h,
// to the primary service host and, when that one is down, the secondary.

import { get_anon_id } from "./anon_id";
import { service_origins } from "./service_hosts";
import { fetch_with_timeout, system_timers, type Timers } from "./timers";

export const FIRST_BEAT_MS = 8_000;
export const BEAT_INTERVAL_MS = 21_600_000;
export const BEAT_TIMEOUT_MS = 10_000;
export const HEARTBEAT_PATH = "/api/stats/heartbeat";

export interface HeartbeatBody {
  anonId: string;
  version?: string;
  modeName?: string;
}

export function heartbeat_body(anon_id: string, version: string, mode_name: string): HeartbeatBody {
  const body: HeartbeatBody = { anonId: anon_id };
  if (version) body.version = version;
  if (mode_name) body.modeName = mode_name;
  return body;
}

/** What one attempt at one host gave. */
export type BeatOutcome = { kind: "ok" } | { kind: "status"; status: number } | { kind: "network"; error: unknown };

/**
 * The failover rule: a success ends the beat; a server fault (500 and above), a
 * network failure or a time-out goes on to the next host; any other failing
 * status ends the beat, since the next host would refuse the same request.
 */
export function after_attempt(outcome: BeatOutcome): "done" | "next" {
  if (outcome.kind === "ok") return "done";
  if (outcome.kind === "status") return outcome.status >= 500 ? "next" : "done";
  return "next";
}

export interface HeartbeatDeps {
  fetch: typeof fetch;
  timers: Timers;
  anon_id: () => string;
  load_version: () => Promise<string>;
  origins: () => string[];
  warn: (message: string, detail: unknown) => void;
}

async function attempt(deps: HeartbeatDeps, origin: string, body: string): Promise<BeatOutcome> {
  try {
    const response = await fetch_with_timeout(
      deps.fetch,
      deps.timers,
      `${origin}${HEARTBEAT_PATH}`,
      { method: "POST", headers: { "Content-Type": "application/json" }, body },
      BEAT_TIMEOUT_MS,
    );
    return response.ok ? { kind: "ok" } : { kind: "status", status: response.status };
  } catch (error) {
    return { kind: "network", error };
  }
}

/** One beat over the hosts in order; failures end up as one console warning. */
export async function send_beat(deps: HeartbeatDeps, body: HeartbeatBody): Promise<void> {
  const text = JSON.stringify(body);
  let last: BeatOutcome | null = null;
  for (const origin of deps.origins()) {
    last = await attempt(deps, origin, text);
    if (after_attempt(last) === "done") break;
  }
  if (!last || last.kind === "ok") return;
  deps.warn("heartbeat failed", last.kind === "status" ? last.status : last.error);
}

export function default_heartbeat_deps(): HeartbeatDeps {
  return {
    fetch: (input, init) => globalThis.fetch(input, init),
    timers: system_timers,
    anon_id: get_anon_id,
    load_version: () => import("../shell/app").then((app) => app.getVersion()),
    origins: service_origins,
    warn: (message, detail) => console.warn(message, detail),
  };
}

/** Starts the schedule; the returned function stops it (a beat under way still finishes). */
export function start_heartbeat(mode_name: () => string, deps: HeartbeatDeps = default_heartbeat_deps()): () => void {
  let version = "";
  new Promise<string>((resolve) => resolve(deps.load_version())).then(
    (v) => {
      version = typeof v === "string" ? v : "";
    },
    () => {
      version = "";
    },
  );

  const beat = async () => {
    try {
      const mode = mode_name();
      await send_beat(deps, heartbeat_body(deps.anon_id(), version, typeof mode === "string" ? mode : ""));
    } catch (error) {
      deps.warn("heartbeat failed", error);
    }
  };

  const first = deps.timers.setTimeout(() => void beat(), FIRST_BEAT_MS);
  const every = deps.timers.setInterval(() => void beat(), BEAT_INTERVAL_MS);
  return () => {
    deps.timers.clearTimeout(first);
    deps.timers.clearInterval(every);
  };
}
