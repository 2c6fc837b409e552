import { describe, expect, it } from "vitest";
import { create_anon_id_source, make_uuid_v4 } from "../../src/lib/anon_id";

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function counter_bytes() {
  let n = 0;
  return (bytes: Uint8Array<ArrayBuffer>) => bytes.map(() => n++ & 0xff);
}

function memory_storage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

describe("make_uuid_v4", () => {
  it("sets the version and variant bits whatever the random bytes", () => {
    expect(make_uuid_v4((b) => b.fill(0xff))).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    expect(make_uuid_v4((b) => b.fill(0))).toBe("00000000-0000-4000-8000-000000000000");
    expect(make_uuid_v4(counter_bytes())).toMatch(UUID_V4);
  });
});

describe("get_anon_id", () => {
  it("returns the stored id", () => {
    const storage = memory_storage({ tovik_anon_id: "kept-id" });
    expect(create_anon_id_source({ storage: () => storage, random_bytes: counter_bytes() })()).toBe("kept-id");
  });

  it("makes, stores and then reuses an id when none or an empty one is stored", () => {
    const storage = memory_storage({ tovik_anon_id: "" });
    const get = create_anon_id_source({ storage: () => storage, random_bytes: counter_bytes() });
    const id = get();
    expect(id).toMatch(UUID_V4);
    expect(storage.data.get("tovik_anon_id")).toBe(id);
    expect(get()).toBe(id);
  });

  it.each([
    ["reaching the storage throws", () => {
      throw new DOMException("denied", "SecurityError");
    }],
    ["reading throws", () => ({ getItem: () => { throw new Error("no"); }, setItem: () => {} })],
    ["writing throws", () => ({ getItem: () => null, setItem: () => { throw new Error("quota"); } })],
  ])("keeps one id in memory for the page load when %s", (_, storage) => {
    const first_load = create_anon_id_source({ storage, random_bytes: counter_bytes() });
    const id = first_load();
    expect(id).toMatch(UUID_V4);
    expect(first_load()).toBe(id);
    // a reload makes a new one
    const second_load = create_anon_id_source({ storage, random_bytes: (b) => b.fill(7) });
    expect(second_load()).not.toBe(id);
  });
});
