// Timer functions passed in, so tests drive time instead of waiting for it.

export type TimerId = ReturnType<typeof globalThis.setTimeout>;

export interface Timers {
  setTimeout(fn: () => void, ms: number): TimerId;
  clearTimeout(id: TimerId): void;
  setInterval(fn: () => void, ms: number): TimerId;
  clearInterval(id: TimerId): void;
}

// Looked up at each call so that timers replaced after load (Vitest's fake timers) apply.
export const system_timers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (id) => globalThis.clearInterval(id),
};

export function sleep(timers: Timers, ms: number): Promise<void> {
  return new Promise((resolve) => timers.setTimeout(resolve, ms));
}

/** fetch with a time-out that aborts the request; the time-out rejects like a network failure. */
export async function fetch_with_timeout(
  fetcher: typeof fetch,
  timers: Timers,
  url: string,
  init: RequestInit,
  timeout_ms: number,
): Promise<Response> {
  const abort = new AbortController();
  let timer: TimerId | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = timers.setTimeout(() => {
      abort.abort();
      reject(new Error(`timed out after ${timeout_ms} ms`));
    }, timeout_ms);
  });
  try {
    return await Promise.race([fetcher(url, { ...init, signal: abort.signal }), expired]);
  } finally {
    if (timer !== undefined) timers.clearTimeout(timer);
  }
}
