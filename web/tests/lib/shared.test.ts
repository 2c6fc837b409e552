import { describe, expect, it } from "vitest";
import { is_escape_animation } from "../../src/lib/escape";
import { page_language, pick_text } from "../../src/lib/language";
import { load_pet_spritesheet, pet_avatar_url } from "../../src/lib/pet_images";
import { STORAGE_KEYS } from "../../src/lib/storage_keys";
import { fake_fetch } from "../support/fake_fetch";

describe("language", () => {
  it.each([
    ["en", "en"],
    ["en-US", "en"],
    ["zh-CN", "zh"],
    ["", "zh"],
    [undefined, "zh"],
    ["EN", "zh"],
  ])("page_language(%s) is %s", (language, expected) => {
    expect(page_language(language)).toBe(expected);
  });

  it("pick_text takes English only for exactly en", () => {
    const text = { zh: "设置", en: "Settings" };
    expect(pick_text(text, "en")).toBe("Settings");
    expect(pick_text(text, "zh")).toBe("设置");
    expect(pick_text(text, "en-US")).toBe("设置");
  });
});

describe("pet pictures", () => {
  it("prefers the user's own avatar", () => {
    const base = "http://127.0.0.1:17631";
    expect(pet_avatar_url({ petAvatars: { viza: "data:image/png;base64,AA" } }, "viza", base)).toBe("data:image/png;base64,AA");
    expect(pet_avatar_url({ petAvatars: { viza: "" } }, "viza", base)).toBe(`${base}/api/pets/viza/avatar`);
    expect(pet_avatar_url({}, "nene", base)).toBe(`${base}/api/pets/nene/avatar`);
    expect(pet_avatar_url(null, "a/../b", base)).toBe(`${base}/api/pets/a%2F..%2Fb/avatar`);
  });

  it("loads the sprite sheet and names the failing status", async () => {
    const ok = fake_fetch(() => ({ status: 200, text: "RIFF" }));
    const decoded = { width: 1 } as ImageBitmap;
    const deps = { api_base: async () => "http://127.0.0.1:17640", fetch: ok.fetch, decode: async () => decoded };
    await expect(load_pet_spritesheet("viza", null, deps)).resolves.toBe(decoded);
    expect(ok.requests[0]!.url).toBe("http://127.0.0.1:17640/api/pets/viza/spritesheet");
    const missing = fake_fetch(() => ({ status: 404 }));
    await expect(load_pet_spritesheet("viza", null, { ...deps, fetch: missing.fetch })).rejects.toThrow("spritesheet http 404");
  });
});

describe("small rules", () => {
  it("escape animations by flag or by name", () => {
    expect(is_escape_animation("walk", { escape: true })).toBe(true);
    expect(is_escape_animation("dig-hole", undefined)).toBe(true);
    expect(is_escape_animation("ufo-abduct", { escape: false })).toBe(true);
    expect(is_escape_animation("walk", {})).toBe(false);
  });

  it("storage keys are unique and carry the pages' prefixes", () => {
    const keys = Object.values(STORAGE_KEYS);
    expect(new Set(keys).size).toBe(keys.length);
    for (const key of keys) expect(key === "tovik_anon_id" || key.startsWith("tovik.")).toBe(true);
  });
});
