import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsController } from "../../src/pages/settings/settings_controller";
import type { IntimacyRecord } from "../../src/pages/settings/settings_types";
import { default_settings, fake_backend, saves, settle, wait, type MountOptions } from "./harness";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function started(opts: MountOptions = {}) {
  const { shell, backend, deps } = fake_backend(opts);
  const ctl = new SettingsController(deps);
  await ctl.mount();
  await settle();
  return { ctl, shell, backend, state: () => ctl.store.get() };
}

describe("the debounced save", () => {
  it("shows every change at once and sends the whole settings once, 200 ms after the last", async () => {
    const { ctl, shell, state } = await started();
    for (const scale of [1.1, 1.2, 1.5]) {
      ctl.patch({ scale });
      expect(state().settings?.scale).toBe(scale);
      await wait(150);
    }
    ctl.patch({ autoStart: true });
    await wait(199);
    expect(saves(shell)).toEqual([]);
    await wait(1);
    expect(saves(shell)).toEqual([{ ...default_settings(), scale: 1.5, autoStart: true }]);
  });

  it("a waiting save goes out on close, once, and nothing that arrives later is taken", async () => {
    const { ctl, shell, state } = await started();
    ctl.patch({ bossKeyEnabled: false });
    ctl.unmount();
    expect(saves(shell)).toEqual([{ ...default_settings(), bossKeyEnabled: false }]);
    shell.deliver("settings-changed", { ...default_settings(), language: "en" });
    await wait(1000);
    expect(saves(shell)).toHaveLength(1);
    expect(state().settings?.language).toBe("zh-CN");
  });

  it("a settings-changed during the wait keeps the unsaved key, takes the rest and follows the new pet", async () => {
    const { ctl, shell, state } = await started();
    ctl.set_pending_name({ petId: "zestimor", text: "Bo" });
    ctl.patch({ scale: 2 });
    shell.deliver("settings-changed", { ...default_settings(), scale: 1, language: "en", activePetId: "viza" });
    await settle();
    expect(state().settings).toMatchObject({ scale: 2, language: "en", activePetId: "viza" });
    expect(state().pendingName).toBeNull();
    expect(shell.args_of("get_intimacy").at(-1)).toEqual({ petId: "viza" });
    expect(shell.window.title).toBe("Tovik Felba Settings");
    await wait(200);
    expect(saves(shell)).toEqual([{ ...default_settings(), scale: 2, language: "en", activePetId: "viza" }]);
  });

  it("a failed save is a warning; the value stays and the next change saves again", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { ctl, shell, state } = await started({ prepare: (s) => s.refuse("set_settings", "write settings.json: disk full") });
    ctl.patch({ scale: 2 });
    await wait(200);
    expect(warn).toHaveBeenCalledWith("set_settings failed", "write settings.json: disk full");
    expect(state().settings?.scale).toBe(2);
    ctl.patch({ scale: 3 });
    await wait(200);
    expect(saves(shell).map((s) => s.scale)).toEqual([2, 3]);
  });
});

describe("the shown pet", () => {
  it("a late intimacy reply for a pet no longer shown is dropped", async () => {
    let answer_first: (record: IntimacyRecord) => void = () => {};
    const { shell, state } = await started({
      prepare: (s) =>
        s.handle("get_intimacy", (a) =>
          a.petId === "zestimor"
            ? new Promise<IntimacyRecord>((resolve) => (answer_first = resolve))
            : { petId: String(a.petId), score: 300, stars: 4 },
        ),
    });
    shell.deliver("settings-changed", { ...default_settings(), activePetId: "viza" });
    await settle();
    answer_first({ petId: "zestimor", score: 10, stars: 1 });
    await settle();
    expect(state().intimacy).toEqual({ petId: "viza", score: 300, stars: 4 });
  });
});
