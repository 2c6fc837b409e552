// A fetch whose answers the test gives per address: a reply, a network failure,
// or no answer at all (then only the caller's time-out ends the request).

export type FakeAnswer =
  | { status: number; json?: unknown; text?: string }
  | { fail: string }
  | "hang";

export interface FakeFetch {
  fetch: typeof fetch;
  requests: { url: string; init: RequestInit | undefined }[];
}

export function fake_fetch(answer: (url: string, init: RequestInit | undefined) => FakeAnswer): FakeFetch {
  const requests: FakeFetch["requests"] = [];
  const fetcher = (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = String(input);
    requests.push({ url, init });
    const a = answer(url, init);
    if (a === "hang") {
      return new Promise((_, reject) => {
        init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      });
    }
    if ("fail" in a) return Promise.reject(new TypeError(a.fail));
    const body = a.json !== undefined ? JSON.stringify(a.json) : (a.text ?? "");
    return Promise.resolve(new Response(body, { status: a.status }));
  };
  return { fetch: fetcher as typeof fetch, requests };
}
