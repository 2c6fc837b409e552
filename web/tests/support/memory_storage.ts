// The page's storage held in a map, so tests can seed it and read back what the
// page kept without a browser.

import type { StorageLike } from "../../src/lib/pet_share_state";

export class MemoryStorage implements StorageLike {
  readonly map = new Map<string, string>();
  getItem(key: string): string | null {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    // A browser's storage keeps text only.
    this.map.set(key, String(value));
  }
  removeItem(key: string): void {
    this.map.delete(key);
  }
  /** The stored JSON read back, or null when the key is not stored. */
  json(key: string): unknown {
    const text = this.getItem(key);
    return text === null ? null : JSON.parse(text);
  }
}
