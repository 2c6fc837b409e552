import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DOWNLOAD_START, next_progress, updater_failure_log, type ProgressEvent } from "../../src/pages/settings/about_form";
import { shell_op, UPDATER_PROGRESS } from "../../src/shell/transport";
import type { FakeShell } from "../../src/shell/fake";
import { click, elements, text, type MiniElement } from "../support/mini_dom";
import { button, control, mount_settings, open_tab, saves, settle, toast_text, wait } from "./harness";

const CHECK = shell_op("updater", "check");
const INSTALL = shell_op("updater", "download_and_install");
const UPDATE = { version: "1.1.0", currentVersion: "1.0.7", body: "Faster naps" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("download progress", () => {
  const run = (events: ProgressEvent[]) => events.reduce(next_progress, DOWNLOAD_START).percent;
  it.each([
    ["half of a known size", [{ event: "Started", data: { contentLength: 200 } }, { event: "Progress", data: { chunkLength: 100 } }], 50],
    ["all chunks before Finished stay at 99", [{ event: "Started", data: { contentLength: 200 } }, { event: "Progress", data: { chunkLength: 200 } }], 99],
    ["an unknown size stays at 0", [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 5000 } }], 0],
    ["Finished is 100", [{ event: "Started", data: {} }, { event: "Finished" }], 100],
  ] as [string, ProgressEvent[], number][])("%s", (_name, events, percent) => {
    expect(run(events)).toBe(percent);
  });

  it("logs the error text with its own properties", () => {
    const error = Object.assign(new Error("signature mismatch"), { code: 7 });
    const line = updater_failure_log("update check failed", error);
    expect(line.startsWith("[settings] update check failed: signature mismatch | debug={")).toBe(true);
    expect(JSON.parse(line.split(" | debug=")[1]!)).toMatchObject({ message: "signature mismatch", code: 7 });
    expect(updater_failure_log("downloadAndInstall failed", "offline")).toBe('[settings] downloadAndInstall failed: offline | debug="offline"');
  });
});

async function about(prepare: (shell: FakeShell) => void, language = "zh-CN") {
  const m = await mount_settings({ settings: { language }, prepare: (s) => prepare(s) });
  const panel = await open_tab(m.root, language === "en" ? "About" : "关于");
  return { ...m, panel };
}

function update_card(panel: MiniElement): MiniElement | undefined {
  return elements(panel).find((el) => el.getAttribute("data-role") === "update");
}

describe("update check", () => {
  it.each([
    ["zh-CN", UPDATE, "发现新版本 v1.1.0"],
    ["en", UPDATE, "New version v1.1.0 available"],
    ["zh-CN", null, "已是最新版本"],
    ["en", null, "You're up to date"],
  ])("in %s with %j says %j no sooner than 1 s after the press", async (language, reply, message) => {
    const { root, panel } = await about((s) => void s.handle(CHECK, () => reply), language);
    click(button(panel, language === "en" ? "Check for Updates" : "检查更新"));
    await wait(200);
    const checking = button(panel, language === "en" ? "Checking…" : "检查中…");
    expect(checking.hasAttribute("disabled")).toBe(true);
    expect(toast_text(root)).toBeNull();
    await wait(800);
    expect(toast_text(root)).toBe(message);
    expect(update_card(panel) !== undefined).toBe(reply !== null);
  });

  it("a failed check is logged and said", async () => {
    const { root, panel, shell } = await about((s) => void s.refuse(CHECK, "network: no route"));
    click(button(panel, "检查更新"));
    await wait(1000);
    expect(toast_text(root)).toBe("检查失败，请稍后重试");
    expect(shell.args_of("log_frontend_error")).toEqual([
      { msg: '[settings] update check failed: network: no route | debug="network: no route"' },
    ]);
    expect(button(panel, "检查更新").hasAttribute("disabled")).toBe(false);
  });
});

describe("install", () => {
  function progress(shell: FakeShell, id: unknown, event: string, data?: object) {
    shell.deliver(UPDATER_PROGRESS, { id, event, data }, "settings");
  }

  async function found(install: (shell: FakeShell, a: Record<string, unknown>) => unknown, language = "zh-CN") {
    let shellRef: FakeShell | null = null;
    const m = await about((s) => {
      shellRef = s;
      s.handle(CHECK, () => UPDATE);
      s.handle(INSTALL, (a) => install(shellRef!, a));
      s.handle("restart_app", () => new Promise(() => {}));
    }, language);
    click(button(m.panel, language === "en" ? "Check for Updates" : "检查更新"));
    await wait(1000);
    return m;
  }

  it("shows the changelog, the progress capped before Finished, then the restart", async () => {
    let finish: () => void = () => {};
    const { panel, shell } = await found(
      (s, a) =>
        new Promise<void>((resolve) => {
          progress(s, a.id, "Started", { contentLength: 1000 });
          progress(s, a.id, "Progress", { chunkLength: 400 });
          progress(s, a.id, "Progress", { chunkLength: 600 });
          finish = () => {
            progress(s, a.id, "Finished");
            resolve();
          };
        }),
    );
    const card = update_card(panel)!;
    expect(text(card)).toContain("更新内容");
    expect(text(card)).toContain("Faster naps");
    click(button(card, "立即更新"));
    await settle();
    expect(button(card, "正在下载 99%").hasAttribute("disabled")).toBe(true);
    finish();
    await settle();
    click(button(update_card(panel)!, "重启生效"));
    await settle();
    expect(shell.args_of("restart_app")).toEqual([{}]);
  });

  it("a download of unknown size shows 0 % until it finishes", async () => {
    let finish: () => void = () => {};
    const { panel } = await found(
      (s, a) =>
        new Promise<void>((resolve) => {
          progress(s, a.id, "Started", {});
          progress(s, a.id, "Progress", { chunkLength: 4096 });
          finish = resolve;
        }),
      "en",
    );
    click(button(update_card(panel)!, "Update Now"));
    await settle();
    expect(text(update_card(panel)!)).toContain("Downloading 0%");
    finish();
    await settle();
    expect(text(update_card(panel)!)).toContain("Restart to Apply");
  });

  it("a failed installation is logged and said, and can be tried again", async () => {
    const { root, panel, shell } = await found(() => {
      throw "installer: signature invalid";
    });
    click(button(update_card(panel)!, "立即更新"));
    await settle();
    expect(toast_text(root)).toBe("更新失败，请稍后重试");
    expect(shell.args_of("log_frontend_error").at(-1)).toEqual({
      msg: '[settings] downloadAndInstall failed: installer: signature invalid | debug="installer: signature invalid"',
    });
    expect(button(update_card(panel)!, "立即更新").hasAttribute("disabled")).toBe(false);
  });
});

describe("about tab", () => {
  it("shows the program's version and writes the automatic-check switch", async () => {
    const { panel, shell } = await about(() => {});
    expect(text(panel)).toContain("Tovik Felba v1.0.7");
    click(control(panel, "自动检查更新"));
    await wait(200);
    expect(saves(shell)[0]?.autoUpdateChecks).toBe(false);
  });

  it("Share This Moment opens the share window", async () => {
    const { panel, shell } = await about((s) => void s.handle("open_share", () => null), "en");
    click(button(panel, "Share This Moment"));
    await settle();
    expect(shell.args_of("open_share")).toEqual([{}]);
  });

  it.each([
    ["zh-CN", () => ({ added: 3, total: 9, version: "7" }), "新增 3 支动画"],
    ["en", () => ({ added: 3, total: 9, version: "7" }), "3 new clips added"],
    ["zh-CN", () => ({ added: 0, total: 9, version: "7" }), "已是最新"],
    ["en", () => ({ added: 0, total: 9, version: "7" }), "Already up to date"],
    ["zh-CN", () => { throw "dance sync: server: HTTP 502"; }, "检查失败，请稍后重试"],
    ["en", () => { throw "dance sync: server: HTTP 502"; }, "Sync failed — please try again later"],
  ])("the dance library check in %s says its result", async (language, answer, message) => {
    const { root, panel, shell } = await about((s) => void s.handle("sync_dance_library", answer), language);
    click(button(panel, language === "en" ? "Check for New Clips" : "检查新「露一手」"));
    await settle();
    expect(toast_text(root)).toBe(message);
    expect(shell.args_of("sync_dance_library")).toHaveLength(1);
    expect(button(panel, language === "en" ? "Check for New Clips" : "检查新「露一手」").hasAttribute("disabled")).toBe(false);
  });
});
