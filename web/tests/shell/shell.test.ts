import { beforeEach, describe, expect, it, vi } from "vitest";
import { currentWindow, dialog, emit, invoke, listen, updater, use_transport } from "../../src/shell";
import { getVersion } from "../../src/shell/app";
import { FakeShell } from "../../src/shell/fake";
import { UPDATER_PROGRESS } from "../../src/shell/transport";
import { report_frontend_error } from "../../src/lib/errors";

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell("settings");
  use_transport(shell);
});

describe("commands", () => {
  it("passes name and arguments, returns the reply, rejects with the error text unchanged", async () => {
    shell.handle("get_pet_manifest", (a) => ({ id: a.id }));
    shell.handle("import_pet", () => {
      throw "DUPLICATE_PET";
    });
    await expect(invoke("get_pet_manifest", { id: "viza" })).resolves.toEqual({ id: "viza" });
    await expect(invoke("import_pet", { path: "/x" })).rejects.toBe("DUPLICATE_PET");
    expect(shell.args_of("get_pet_manifest")).toEqual([{ id: "viza" }]);
  });

  it("rejects an operation the capability refuses", async () => {
    shell.refuse("shell.window.set_title");
    await expect(currentWindow().setTitle("x")).rejects.toBe("shell.window.set_title not allowed");
  });
});

describe("events", () => {
  it("delivers payloads to every subscription until it is ended", async () => {
    const a = vi.fn();
    const b = vi.fn();
    const stop_a = await listen("settings-changed", a);
    await listen("settings-changed", b);
    shell.deliver("settings-changed", { language: "en" });
    stop_a();
    stop_a();
    shell.deliver("settings-changed", { language: "zh-CN" });
    shell.deliver("other", 1);
    expect(a.mock.calls).toEqual([[{ language: "en" }]]);
    expect(b.mock.calls).toEqual([[{ language: "en" }], [{ language: "zh-CN" }]]);
  });

  it("emit reaches the back end and this page's own listeners", async () => {
    const seen = vi.fn();
    await listen("intimacy-changed", seen);
    await emit("intimacy-changed", { petId: "viza", score: 12 });
    expect(shell.emitted).toEqual([{ event: "intimacy-changed", payload: { petId: "viza", score: 12 } }]);
    expect(seen).toHaveBeenCalledWith({ petId: "viza", score: 12 });
  });

  it("a throwing listener does not keep the event from the next one", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    await listen("menu-open", () => {
      throw new Error("boom");
    });
    await listen("menu-open", after);
    shell.deliver("menu-open", null);
    expect(after).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it("notices for another window are not delivered", async () => {
    const focus = vi.fn();
    await currentWindow().onFocusChanged(focus);
    shell.deliver("shell:focus-changed", true, "pet");
    shell.set_focused(true);
    shell.set_focused(false);
    expect(focus.mock.calls).toEqual([[true], [false]]);
  });

  it("a failed subscription rejects with the text and leaves no listener behind", async () => {
    shell.connect_error = "events: refused";
    const handler = vi.fn();
    await expect(listen("x", handler)).rejects.toBe("events: refused");
    shell.connect_error = null;
    await listen("y", () => {});
    shell.deliver("x", 1);
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("window", () => {
  it("knows its label at once and carries the operations", async () => {
    const w = currentWindow();
    expect(w.label).toBe("settings");
    await w.show();
    await w.setTitle("Tovik Felba Settings");
    await w.setSize({ width: 510, height: 860 });
    await w.setPosition({ x: 10.4, y: -20.6 });
    await w.setIgnoreCursorEvents(true);
    shell.window.scale = 1.5;
    expect(await w.isVisible()).toBe(true);
    expect(await w.outerPosition()).toEqual({ x: 10, y: -21 });
    expect(await w.scaleFactor()).toBe(1.5);
    expect(shell.window).toMatchObject({ title: "Tovik Felba Settings", size: { width: 510, height: 860 }, ignore_cursor: true });
  });

  it("refuses bad arguments before sending and malformed replies after", async () => {
    const w = currentWindow();
    await expect(w.setSize({ width: 0, height: 10 })).rejects.toMatch(/set_size/);
    await expect(w.setPosition({ x: Number.NaN, y: 0 })).rejects.toMatch(/set_position/);
    expect(shell.args_of("shell.window.set_size")).toEqual([]);
    shell.handle("shell.window.scale_factor", () => "2");
    shell.handle("shell.window.is_visible", () => 1);
    await expect(w.scaleFactor()).rejects.toBe("shell.window.scale_factor: unexpected reply");
    await expect(w.isVisible()).rejects.toBe("shell.window.is_visible: unexpected reply");
  });
});

describe("dialogs, updater, application", () => {
  it("dialogs give the path, null on cancel, and refuse other replies", async () => {
    shell.handle("shell.dialog.save", (a) => (a.defaultPath === "cancel" ? null : `/home/u/${String(a.defaultPath)}`));
    shell.handle("shell.dialog.open", () => 42);
    await expect(dialog.save({ defaultPath: "card.gif" })).resolves.toBe("/home/u/card.gif");
    await expect(dialog.save({ defaultPath: "cancel" })).resolves.toBeNull();
    await expect(dialog.open({ filters: [{ name: "Pet", extensions: ["tovik-skin"] }] })).rejects.toMatch(/unexpected reply/);
  });

  it("reports this install's progress only, and stops listening afterwards", async () => {
    shell.handle("shell.updater.check", () => ({ version: "1.0.8", currentVersion: "1.0.7", body: "notes" }));
    shell.handle("shell.updater.download_and_install", (a) => {
      const send = (payload: unknown) => shell.deliver(UPDATER_PROGRESS, payload, "settings");
      send({ id: a.id, event: "Started", data: { contentLength: 300 } });
      send({ id: "someone-else", event: "Progress", data: { chunkLength: 999 } });
      send({ id: a.id, event: "Progress", data: { chunkLength: 100 } });
      send({ id: a.id, event: "Progress", data: {} });
      send({ id: a.id, event: "Finished" });
    });
    const update = await updater.check();
    expect(update).toMatchObject({ version: "1.0.8", currentVersion: "1.0.7", body: "notes" });
    const events: unknown[] = [];
    await update!.downloadAndInstall((e) => events.push(e));
    expect(events).toEqual([
      { event: "Started", data: { contentLength: 300 } },
      { event: "Progress", data: { chunkLength: 100 } },
      { event: "Finished" },
    ]);
    shell.deliver(UPDATER_PROGRESS, { id: shell.args_of("shell.updater.download_and_install")[0]!.id, event: "Finished" }, "settings");
    expect(events).toHaveLength(3);
  });

  it("no update is null; a failed check rejects with its text", async () => {
    shell.handle("shell.updater.check", () => null);
    await expect(updater.check()).resolves.toBeNull();
    shell.handle("shell.updater.check", () => {
      throw "check failed: no endpoint answered";
    });
    await expect(updater.check()).rejects.toBe("check failed: no endpoint answered");
  });

  it("reads the version", async () => {
    await expect(getVersion()).resolves.toBe("1.0.7");
  });
});

describe("report_frontend_error", () => {
  it("logs to the console and the back end with the label, and swallows a failed log", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    shell.handle("log_frontend_error", () => {
      throw "log failed";
    });
    report_frontend_error("event subscribe failed", new Error("no stream"));
    await Promise.resolve();
    expect(shell.args_of("log_frontend_error")).toEqual([{ msg: "[settings] event subscribe failed: Error: no stream" }]);
    expect(error).toHaveBeenCalledWith("event subscribe failed", expect.any(Error));
    error.mockRestore();
  });
});

describe("emit names", () => {
  it.each([[""], ["has space"], ["shell:focus-changed"], ["x".repeat(129)]])("refuses %j before sending", async (name) => {
    await expect(emit(name, 1)).rejects.toMatch(/event name/);
    expect(shell.args_of("shell.event.emit")).toEqual([]);
  });
});
