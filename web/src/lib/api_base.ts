// Where the back end's local HTTP API listens: asked of the running program
// first, then found by probing its port range; pet images and dance clips use it.

import { invoke } from "../shell";
import { fetch_with_timeout, sleep, system_timers, type Timers } from "./timers";

export const API_HOST = "http://127.0.0.1:";
export const APP_IDENTIFIER = "zev.irirozedir.adu";
export const SNAPSHOT_TRIES = 5;
export const SNAPSHOT_RETRY_MS = 400;
export const PROBE_FIRST_PORT = 17631;
export const PROBE_LAST_PORT = 17641;
export const PROBE_TIMEOUT_MS = 800;

export interface ApiBaseDeps {
  invoke: (cmd: string) => Promise<unknown>;
  fetch: typeof fetch;
  timers: Timers;
}

function valid_port(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value > 0 && value <= 65535;
}

async function snapshot_port(deps: ApiBaseDeps): Promise<number | null> {
  try {
    const snapshot = (await deps.invoke("get_runtime_snapshot")) as { httpPort?: unknown } | null;
    return valid_port(snapshot?.httpPort) ? snapshot.httpPort : null;
  } catch {
    return null;
  }
}

async function probe(deps: ApiBaseDeps, port: number): Promise<number | null> {
  try {
    const response = await fetch_with_timeout(
      deps.fetch,
      deps.timers,
      `${API_HOST}${port}/api/status`,
      { method: "GET", cache: "no-store" },
      PROBE_TIMEOUT_MS,
    );
    if (!response.ok) return null;
    const status = (await response.json()) as { ok?: unknown; identifier?: unknown; port?: unknown } | null;
    if (status?.ok !== true || status.identifier !== APP_IDENTIFIER) return null;
    // The program may listen elsewhere than where it answered (a forwarded port).
    return valid_port(status.port) ? status.port : port;
  } catch {
    return null;
  }
}

/** A search with its own kept result; the pages use the one `discover_api_base` below. */
export function create_api_base_discovery(deps: ApiBaseDeps): () => Promise<string> {
  let kept: string | null = null;
  return async () => {
    if (kept !== null) return kept;
    for (let attempt = 1; attempt <= SNAPSHOT_TRIES; attempt++) {
      const port = await snapshot_port(deps);
      if (port !== null) return (kept = `${API_HOST}${port}`);
      if (attempt < SNAPSHOT_TRIES) await sleep(deps.timers, SNAPSHOT_RETRY_MS);
    }
    for (let port = PROBE_FIRST_PORT; port <= PROBE_LAST_PORT; port++) {
      const found = await probe(deps, port);
      if (found !== null) return (kept = `${API_HOST}${found}`);
    }
    // Not kept: the program may still be starting, so a later call searches again.
    return `${API_HOST}${PROBE_FIRST_PORT}`;
  };
}

export const discover_api_base = create_api_base_discovery({
  invoke: (cmd) => invoke(cmd),
  fetch: (input, init) => globalThis.fetch(input, init),
  timers: system_timers,
});
