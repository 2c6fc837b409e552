import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { by_text, choose, click, has_text, text, type_into } from "./settings/mini_dom";
import { control, default_settings, mount_settings, open_tab, saves, settle, wait } from "./settings/harness";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("settings page start", () => {
  it("loads and shows the active pet", async () => {
    const { root, shell } = await mount_settings({ stars: 2, score: 149.5 });
    expect(text(root)).toContain("泽斯莫");
    expect(text(root)).toContain("♥♥♡♡♡ 150/500");
    expect(text(root)).toContain("离升级还差 1 分");
    expect(shell.window.title).toBe("Tovik Felba 设置");
  });
});
