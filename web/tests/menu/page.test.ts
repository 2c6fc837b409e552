import { h } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { use_transport } from "../../src/shell";
import { FakeShell } from "../../src/shell/fake";
import { shell_op } from "../../src/shell/transport";
import { MenuController } from "../../src/pages/menu/menu_controller";
import { MenuView } from "../../src/pages/menu/MenuPage";
import type { MenuSettings } from "../../src/pages/menu/menu_model";
import { mount, settle, type Mounted } from "../support/mini_dom";

const PETS = [
  { id: "zestimor", nameZh: "泽斯", nameEn: "Zest", imported: false, dance: false },
  { id: "capybara", nameZh: "卡皮", nameEn: "Capy", imported: false, dance: true },
];

function settings(extra: Partial<MenuSettings> = {}): MenuSettings {
  return {
    language: "zh-CN",
    activePetId: "zestimor",
    roamMode: "bottom-stroll",
    mouthMode: "salty",
    danceSound: false,
    hiddenBundledPetIds: [],
    petNames: {},
    petAvatars: {},
    opacityPct: 100,
    ...extra,
  };
}

let shell: FakeShell;
let page: Mounted;
let warn: ReturnType<typeof vi.spyOn>;

async function setup(s: MenuSettings = settings()) {
  shell = new FakeShell("pet-menu");
  let current = s;
  shell
    .handle("get_cursor_hit_context", () => ({
      cursorX: 300, cursorY: 200, windowX: 0, windowY: 0, windowWidth: 320, windowHeight: 320,
      gatePressed: false, leftButtonDown: false, overDesktop: true, hooksBlind: false, petOverDesktop: true,
      workX: 0, workY: 0, workWidth: 1920, workHeight: 1040, scaleFactor: 1,
    }))
    .handle("get_settings", () => current)
    .handle("get_all_pets", () => PETS)
    .handle("get_runtime_snapshot", () => ({ version: "1.0.7", identifier: "zev.irirozedir.adu", httpPort: 17633, uptimeSecs: 1 }))
    .handle("get_intimacy", (a) => ({ petId: a.petId, score: a.petId === "capybara" ? 420 : 61, stars: a.petId === "capybara" ? 5 : 2 }))
    .handle("set_settings", (a) => void (current = a.settings as MenuSettings))
    .handle("set_window_geometry", () => null)
    .handle("menu_z_order", () => null)
    .handle("frontend_dbg", () => null)
    .handle("log_frontend_error", () => null)
    .handle("open_share", () => null)
    .handle("open_settings", () => null)
    .handle("quit_app", () => null);
  use_transport(shell);
  page = mount(h(MenuView, { controller: new MenuController() }));
  await settle();
}

async function open_menu() {
  shell.deliver("pet-context-menu", {});
  await settle();
  // A card's drawn height: the browser would give one; the mini document has no layout.
  const card = page.root.find(".menu-card");
  if (card) card.offsetHeight = card.scrollHeight = 400;
  await settle();
}

const emitted = () => shell.emitted.map((e) => e.event);
const is_open = () => page.root.find(".menu-card") !== null;

beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  page.unmount();
  vi.useRealTimers();
  warn.mockRestore();
});

describe("opening", () => {
  it("shows the active pet's card beside the cursor, then tells the pet page", async () => {
    await setup();
    await open_menu();
    expect(page.root.get(".menu-name").textContent).toBe("泽斯");
    expect(page.root.get(".menu-hearts").textContent).toBe("♥♥♡♡♡61/500");
    expect(page.root.get("img.menu-avatar").getAttribute("src")).toBe("http://127.0.0.1:17633/api/pets/zestimor/avatar");
    expect(shell.args_of("get_intimacy")).toEqual([{ petId: "zestimor" }]);
    expect(shell.args_of("set_window_geometry").at(-1)).toMatchObject({ label: "pet-menu", x: 280, y: 180, width: 216 });
    expect(shell.window.visible && shell.window.focused).toBe(true);
    expect(shell.args_of("menu_z_order")).toEqual([{ open: true }]);
    expect(emitted()).toEqual(["menu-open"]);
    expect(shell.window.title).toBe("Tovik Felba 菜单");
  });

  it("data that cannot be read leaves the menu closed", async () => {
    await setup();
    shell.handle("get_all_pets", () => {
      throw "boom";
    });
    await open_menu();
    expect(is_open()).toBe(false);
    expect(shell.window.visible).toBe(false);
    expect(shell.args_of("frontend_dbg").map((a) => a.msg)).toContain("openMenu FAIL: boom");
    expect(warn).toHaveBeenCalledWith("menu open failed", "boom");
  });

  it("an opening overtaken by a newer one is dropped when its data comes late", async () => {
    await setup();
    const answers: (() => void)[] = [];
    shell.handle("get_all_pets", () => new Promise((resolve) => answers.push(() => resolve(PETS))));
    shell.deliver("pet-context-menu", {});
    await settle();
    shell.deliver("pet-context-menu", {});
    await settle();
    answers[1]!();
    await settle();
    expect(shell.args_of("set_window_geometry")).toHaveLength(1);
    shell.deliver("pet-menu-dismiss", {});
    await settle();
    answers[0]!(); // the first opening's data, after the menu was closed
    await settle();
    expect(is_open()).toBe(false);
    expect(shell.window.visible).toBe(false);
    expect(shell.args_of("set_window_geometry")).toHaveLength(1);
    expect(emitted()).toEqual(["menu-open", "menu-closed"]);
  });
});

describe("items by state", () => {
  it.each([
    ["Chinese", settings(), ["行为", "选择精灵", "嘴替模式", "摸鱼遁", "分享这一刻", "设置...", "退出全部"]],
    ["English", settings({ language: "en" }), ["Behavior", "Choose Pet", "Mouthpiece Mode", "Slack-Off Escape", "Share This Moment", "Settings...", "Quit"]],
    ["a dancing pet", settings({ activePetId: "capybara", language: "en" }), ["Behavior", "Choose Pet", "Mouthpiece Mode", "Slack-Off Escape", "Show Off", "Share This Moment", "Settings...", "Quit"]],
  ])("%s", async (_name, s, labels) => {
    await setup(s);
    await open_menu();
    expect(page.root.find_all(".menu-card .menu-label").map((l) => l.textContent)).toEqual(labels);
  });

  it("the English window title follows the language", async () => {
    await setup(settings({ language: "en" }));
    await open_menu();
    expect(shell.window.title).toBe("Tovik Felba Menu");
  });

  it.each([
    [false, "🔇", true],
    [true, "🔊", false],
  ])("sound button with danceSound %s shows %s, saves %s and leaves the menu open", async (on, icon, saved) => {
    await setup(settings({ activePetId: "capybara", danceSound: on }));
    await open_menu();
    const button = page.root.get("button.menu-sound");
    expect(button.textContent).toBe(icon);
    expect(button.getAttribute("title")).toBe("跳舞声音开/关");
    button.fire("pointerdown");
    button.click();
    await settle();
    expect(shell.args_of("set_settings").map((a) => (a.settings as MenuSettings).danceSound)).toEqual([saved]);
    expect(is_open()).toBe(true);
    expect(emitted()).not.toContain("menu-start-dance");
  });
});

describe("what each item sends", () => {
  it.each([
    // item, commands called, events after "menu-open", closes
    ["escape", [], ["menu-start-escape", "menu-closed"], true],
    ["dance", [], ["menu-start-dance", "menu-closed"], true],
    ["share", ["open_share"], ["menu-closed"], true],
    ["settings", ["open_settings"], ["menu-closed"], true],
    ["quit", ["quit_app"], [], false],
  ])("%s", async (item, commands, events, closes) => {
    await setup(settings({ activePetId: "capybara" }));
    await open_menu();
    const before = shell.calls.length;
    page.root.get(`[data-item=${item}]`).click();
    await settle();
    const called = shell.calls.slice(before).map((c) => c.cmd);
    for (const cmd of commands) expect(called).toContain(cmd);
    expect(emitted().slice(1)).toEqual(events);
    expect(is_open()).toBe(!closes);
    if (closes) {
      expect(shell.window.visible).toBe(false);
      expect(shell.args_of("menu_z_order").at(-1)).toEqual({ open: false });
    }
  });

  it.each([
    ["roam", "window-top", "roamMode", { kind: "roam", id: "window-top" }],
    ["mouth", "hype", "mouthMode", { kind: "mouth", id: "hype" }],
    ["pet", "capybara", "activePetId", null],
    ["roam", "bottom-stroll", "roamMode", { kind: "roam", id: "bottom-stroll" }], // already checked: the same
  ])("flyout %s entry %s sets %s, then closes", async (kind, id, key, picked) => {
    await setup();
    await open_menu();
    page.root.get(`[data-flyout=${kind}]`).fire("mouseenter");
    await settle();
    expect(shell.args_of("set_window_geometry").at(-1)).toMatchObject({ width: 390 });
    page.root.get(`[data-entry=${id}]`).click();
    await settle();
    const saved = shell.args_of("set_settings").map((a) => a.settings as MenuSettings);
    expect(saved).toHaveLength(1);
    expect(saved[0]![key]).toBe(id);
    expect(saved[0]!.opacityPct).toBe(100); // the rest of the settings goes back unchanged
    const modes = shell.emitted.filter((e) => e.event === "menu-mode-picked").map((e) => e.payload);
    expect(modes).toEqual(picked ? [picked] : []);
    expect(emitted().at(-1)).toBe("menu-closed");
  });

  it("a checked entry shows its tick; pointing at a plain row closes the flyout", async () => {
    await setup();
    await open_menu();
    page.root.get("[data-flyout=mouth]").fire("mouseenter");
    await settle();
    const ticked = page.root.find_all(".menu-flyout .menu-row").filter((r) => r.get(".menu-check").textContent === "✓");
    expect(ticked.map((r) => r.getAttribute("data-entry"))).toEqual(["salty"]);
    page.root.get("[data-item=share]").fire("mouseenter");
    await settle();
    expect(page.root.find(".menu-flyout")).toBeNull();
  });
});

describe("dismissal", () => {
  it.each([
    ["the Escape key", async () => page.doc.key("Escape")],
    ["pet-menu-dismiss", async () => shell.deliver("pet-menu-dismiss", {})],
    ["the boss key", async () => shell.deliver("boss-key", { active: true })],
    ["a press on the transparent margin", async () => page.root.get(".menu-root").fire("pointerdown")],
    ["focus lost for 400 ms", async () => {
      shell.set_focused(false);
      await vi.advanceTimersByTimeAsync(399);
      expect(is_open()).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
    }],
    ["the window hidden behind its back", async () => {
      shell.window.visible = false;
      await vi.advanceTimersByTimeAsync(500);
    }],
  ])("%s closes the menu", async (_name, act) => {
    vi.useFakeTimers();
    await setup();
    await open_menu();
    await act();
    await settle();
    expect(is_open()).toBe(false);
    expect(shell.window.visible).toBe(false);
    expect(emitted().at(-1)).toBe("menu-closed");
  });

  it.each([
    ["the boss key released", async () => shell.deliver("boss-key", { active: false })],
    ["a press inside the card", async () => page.root.get(".menu-hearts").fire("pointerdown")],
    ["focus lost and regained within 400 ms", async () => {
      shell.set_focused(false);
      await vi.advanceTimersByTimeAsync(200);
      shell.set_focused(true);
      await vi.advanceTimersByTimeAsync(1000);
    }],
  ])("%s keeps it open", async (_name, act) => {
    vi.useFakeTimers();
    await setup();
    await open_menu();
    await act();
    await settle();
    expect(is_open()).toBe(true);
    expect(emitted()).not.toContain("menu-closed");
  });
});

describe("a close that races the opening", () => {
  const closers: [string, () => void][] = [
    ["Escape", () => page.doc.key("Escape")],
    ["the boss key", () => shell.deliver("boss-key", { active: true })],
    ["pet-menu-dismiss", () => shell.deliver("pet-menu-dismiss", {})],
  ];

  it.each(closers)("%s while the placed menu is being shown is not undone", async (_name, close) => {
    await setup();
    let shown!: () => void;
    // The back end carries out the show after the close's hide.
    shell.handle(shell_op("window", "show"), () => new Promise<void>((resolve) => (shown = () => {
      shell.window.visible = true;
      resolve();
    })));
    await open_menu();
    close();
    await settle();
    shown();
    await settle();
    expect(is_open()).toBe(false);
    expect(shell.window.visible).toBe(false);
    expect(shell.args_of("menu_z_order").at(-1)).toEqual({ open: false });
    expect(emitted()).not.toContain("menu-open");
    expect(emitted().at(-1)).toBe("menu-closed");
  });

  it.each(closers)("%s during the first opening's data phase keeps the menu away", async (_name, close) => {
    await setup();
    let answer!: () => void;
    shell.handle("get_all_pets", () => new Promise((resolve) => (answer = () => resolve(PETS))));
    shell.deliver("pet-context-menu", {});
    await settle();
    close();
    await settle();
    answer();
    await settle();
    const card = page.root.find(".menu-card");
    if (card) card.offsetHeight = card.scrollHeight = 400;
    await settle();
    expect(is_open()).toBe(false);
    expect(shell.window.visible).toBe(false);
    expect(shell.args_of("set_window_geometry")).toEqual([]);
    expect(emitted()).toEqual([]);
  });

  it("menu-open and menu-closed reach the pages in the order they were sent", async () => {
    await setup();
    const sends: (() => void)[] = [];
    const emit = shell_op("event", "emit");
    shell.handle(emit, (a) => new Promise<void>((resolve) => sends.push(() => {
      shell.emitted.push({ event: String(a.event), payload: a.payload });
      resolve();
    })));
    await open_menu();
    shell.deliver("pet-menu-dismiss", {});
    await settle();
    // Only the first is on its way; the second waits for it.
    expect(sends).toHaveLength(1);
    sends[0]!();
    await settle();
    sends[1]!();
    await settle();
    expect(emitted()).toEqual(["menu-open", "menu-closed"]);
  });
});

describe("while open", () => {
  it("the visibility poll leaves a menu alone while it is still being shown", async () => {
    vi.useFakeTimers();
    await setup();
    let placed!: () => void;
    shell.handle("set_window_geometry", () => new Promise<void>((resolve) => (placed = resolve)));
    await open_menu();
    await vi.advanceTimersByTimeAsync(1_500); // hidden, but the show is under way
    expect(is_open()).toBe(true);
    placed();
    await settle();
    expect(shell.window.visible).toBe(true);
    expect(emitted()).toEqual(["menu-open"]);
  });

  it("another active pet from the settings window updates the name and hearts", async () => {
    await setup();
    await open_menu();
    shell.deliver("settings-changed", settings({ activePetId: "capybara", language: "en" }));
    await settle();
    expect(page.root.get(".menu-name").textContent).toBe("Capy");
    expect(page.root.get(".menu-hearts").textContent).toBe("♥♥♥♥♥420/500");
  });

  it("intimacy of the active pet replaces the hearts; another pet's is ignored", async () => {
    await setup();
    await open_menu();
    shell.deliver("intimacy-changed", { petId: "capybara", score: 10, stars: 1 });
    await settle();
    expect(page.root.get(".menu-hearts .score").textContent).toBe("61/500");
    shell.deliver("intimacy-changed", { petId: "zestimor", score: 99.4, stars: 3 });
    await settle();
    expect(page.root.get(".menu-hearts").textContent).toBe("♥♥♥♡♡99/500");
  });
});
