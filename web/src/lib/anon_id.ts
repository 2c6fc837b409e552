// The installation's anonymous id, sent with the usage heartbeat.

import { page_storage, STORAGE_KEYS } from "./storage_keys";

export interface AnonIdDeps {
  /** Throws where the page may not use browser storage. */
  storage: () => Pick<Storage, "getItem" | "setItem">;
  random_bytes: (bytes: Uint8Array<ArrayBuffer>) => Uint8Array<ArrayBuffer>;
}

/** A random version-4 UUID: 36 characters, lower-case hexadecimal with hyphens. */
export function make_uuid_v4(random_bytes: AnonIdDeps["random_bytes"]): string {
  const b = random_bytes(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function create_anon_id_source(deps: AnonIdDeps): () => string {
  let in_memory: string | null = null;
  return () => {
    try {
      const storage = deps.storage();
      const stored = storage.getItem(STORAGE_KEYS.anonId);
      if (stored) return stored;
      const id = make_uuid_v4(deps.random_bytes);
      storage.setItem(STORAGE_KEYS.anonId, id);
      return id;
    } catch {
      // Without storage the id lasts for this page load only.
      if (in_memory === null) in_memory = make_uuid_v4(deps.random_bytes);
      return in_memory;
    }
  };
}

export const get_anon_id = create_anon_id_source({
  storage: () => {
    const storage = page_storage();
    if (!storage) throw new Error("browser storage unavailable");
    return storage;
  },
  random_bytes: (bytes) => globalThis.crypto.getRandomValues(bytes),
});
