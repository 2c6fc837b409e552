import { h } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CursorHitContext } from "../../src/lib/hit_context";
import { use_transport } from "../../src/shell";
import { FakeShell } from "../../src/shell/fake";
import { shell_op } from "../../src/shell/transport";
import { OnboardingController, type OnboardingSettings } from "../../src/pages/onboarding/onboarding_controller";
import { dragged_position, onboarding_placement } from "../../src/pages/onboarding/onboarding_model";
import { OnboardingView } from "../../src/pages/onboarding/OnboardingPage";
import { mount, settle, type Mounted } from "../support/mini_dom";

function ctx(extra: Partial<CursorHitContext> = {}): CursorHitContext {
  return {
    cursorX: 0, cursorY: 0, windowX: 1400, windowY: 600, windowWidth: 320, windowHeight: 320,
    gatePressed: false, leftButtonDown: false, overDesktop: true, hooksBlind: false, petOverDesktop: true,
    workX: 0, workY: 0, workWidth: 1920, workHeight: 1040, scaleFactor: 1,
    ...extra,
  };
}

describe("guide placement", () => {
  it.each([
    // name, context, anchor, drawn card height, expected window
    ["pet in the lower right: left of the pet window, ending at the pet's centre", ctx(), { x: 1560, y: 760 }, 600, { x: 943, y: 144, width: 445, height: 616 }],
    ["pet in the upper left: right of the pet window, starting at its centre", ctx({ windowX: 100, windowY: 50 }), { x: 260, y: 210 }, 600, { x: 432, y: 210, width: 445, height: 616 }],
    ["a card taller than the work area is limited, then clamped 8 px inside", ctx({ windowX: 100, windowY: 50 }), { x: 260, y: 210 }, 2000, { x: 432, y: 8, width: 445, height: 1024 }],
    ["a work area 200 px tall still gives a 240 px limit", ctx({ windowX: 100, windowY: 0, workHeight: 200 }), { x: 260, y: 50 }, 600, { x: 432, y: 8, width: 445, height: 240 }],
    ["scale 2 doubles the window", ctx({ scaleFactor: 2, windowX: 100 }), { x: 260, y: 100 }, 300, { x: 432, y: 100, width: 890, height: 632 }],
  ])("%s", (_name, context, anchor, card, expected) => {
    expect(onboarding_placement(context, anchor, card)).toEqual(expected);
  });

  it.each([
    [{ x: -300, y: 500 }, { x: 4, y: 420 }],
    [{ x: 1800, y: -40 }, { x: 1471, y: 4 }],
    [{ x: 600, y: 200 }, { x: 600, y: 200 }],
  ])("dragged to %j snaps to %j", (at, to) => {
    expect(dragged_position(ctx(), at, 600)).toEqual(to);
  });
});

const PETS = [{ id: "viza", nameZh: "维扎", nameEn: "Viza", imported: false, dance: false }];

let shell: FakeShell;
let page: Mounted | undefined;
let warn: ReturnType<typeof vi.spyOn>;

async function setup(settings: Partial<OnboardingSettings> = {}) {
  shell = new FakeShell("pet-onboarding");
  shell
    .handle("get_cursor_hit_context", () => ctx())
    .handle("get_settings", () => ({ language: "zh-CN", activePetId: "viza", onboardingSeen: false, petNames: {}, petAvatars: {}, ...settings }))
    .handle("get_all_pets", () => PETS)
    .handle("get_runtime_snapshot", () => ({ httpPort: 17633 }))
    .handle("set_window_geometry", () => null)
    .handle("set_settings", () => null)
    .handle("log_frontend_error", () => null);
  use_transport(shell);
  page = mount(h(OnboardingView, { controller: new OnboardingController() }));
  await settle();
}

async function open_guide() {
  shell.deliver("open-onboarding", { x: 1560, y: 760 });
  await settle();
}

const shown = () => page!.root.find(".ob-card") !== null;

beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  page?.unmount();
  vi.useRealTimers();
  warn.mockRestore();
});

describe("opening", () => {
  it.each([
    ["zh-CN", {}, "维扎：你好呀 👋", "Tovik Felba 新手引导", "开始玩耍", "按住左 Ctrl，随时唤醒全部互动"],
    ["en", {}, "Hi there! I'm Viza 👋", "Tovik Felba Welcome", "Start Playing", "HoldLeft Ctrlto interact with me"],
    ["en", { petNames: { viza: "Vee" } }, "Hi there! I'm Vee 👋", "Tovik Felba Welcome", "Start Playing", "HoldLeft Ctrlto interact with me"],
  ])("in %s with %j the guide greets, titles its window and shows its steps", async (language, extra, hero, title, start, key) => {
    await setup({ language, ...extra });
    await open_guide();
    expect(page!.root.get(".ob-title").textContent).toBe(hero);
    expect(shell.window.title).toBe(title);
    expect(page!.root.get(".ob-start").textContent).toBe(start);
    expect(page!.root.get(".ob-key").textContent).toBe(key);
    expect(page!.root.find_all(".ob-feature")).toHaveLength(6);
    expect(page!.root.find_all(".ob-tip")).toHaveLength(3);
    expect(page!.root.get(".ob-feature b").textContent).toBe(language === "en" ? "Doviru" : "zu");
    expect(page!.root.get("img.ob-avatar").getAttribute("src")).toBe("http://127.0.0.1:17633/api/pets/viza/avatar");
    // No layout here: the drawn card is 0 px, so the window is the 16 px extra, ending at the pet's centre.
    expect(shell.args_of("set_window_geometry")).toEqual([{ label: "pet-onboarding", x: 943, y: 744, width: 445, height: 16 }]);
    expect(shell.window.visible && shell.window.focused).toBe(true);
  });

  it("data that cannot be read leaves the guide closed", async () => {
    await setup();
    shell.handle("get_all_pets", () => {
      throw "gone";
    });
    await open_guide();
    expect(shown()).toBe(false);
    expect(shell.window.visible).toBe(false);
    expect(warn).toHaveBeenCalledWith("onboarding open failed", "gone");
  });

  it("a language change from the settings window while open changes the guide's texts", async () => {
    await setup();
    await open_guide();
    shell.deliver("settings-changed", { language: "en", activePetId: "viza", onboardingSeen: false });
    await settle();
    expect(page!.root.get(".ob-start").textContent).toBe("Start Playing");
    expect(page!.root.get(".ob-tips-title").textContent).toBe("Tips");
  });

  it("a second opening clears the tick and places the window again", async () => {
    await setup();
    await open_guide();
    const box = page!.root.get("input");
    box.checked = true;
    box.fire("change");
    await open_guide();
    expect(page!.root.get("input").checked).toBe(false);
    expect(shell.args_of("set_window_geometry")).toHaveLength(2);
  });
});

describe("completion", () => {
  const ways: [string, () => void][] = [
    ["Start Playing", () => page!.root.get(".ob-start").click()],
    ["the close cross", () => page!.root.get("[aria-label=close]").click()],
    ["Escape", () => page!.doc.key("Escape")],
  ];

  it.each(ways.flatMap(([name, act]) => [[name, act, true] as const, [name, act, false] as const]))(
    "%s with the tick %s",
    async (_name, act, tick) => {
      await setup();
      await open_guide();
      if (tick) {
        const box = page!.root.get("input");
        box.checked = true;
        box.fire("change");
        await settle();
      }
      act();
      await settle();
      expect(shown()).toBe(false);
      expect(shell.window.visible).toBe(false);
      const saved = shell.args_of("set_settings").map((a) => a.settings as OnboardingSettings);
      expect(saved.map((s) => s.onboardingSeen)).toEqual(tick ? [true] : []);
      if (tick) expect(saved[0]!.language).toBe("zh-CN");
    },
  );

  it("the boss key hides the guide without storing the tick", async () => {
    await setup();
    await open_guide();
    const box = page!.root.get("input");
    box.checked = true;
    box.fire("change");
    shell.deliver("boss-key", { active: true });
    await settle();
    expect(shown()).toBe(false);
    expect(shell.window.visible).toBe(false);
    expect(shell.args_of("set_settings")).toEqual([]);
  });

  it.each([
    ["while its data is read", "get_all_pets"],
    ["while its window is being shown", shell_op("window", "show")],
  ])("the boss key %s keeps the guide away", async (_name, slow) => {
    await setup();
    let answer!: () => void;
    shell.handle(slow, () => new Promise((resolve) => (answer = () => {
      if (slow !== "get_all_pets") shell.window.visible = true;
      resolve(slow === "get_all_pets" ? PETS : null);
    })));
    await open_guide();
    shell.deliver("boss-key", { active: true });
    await settle();
    answer();
    await settle();
    expect(shown()).toBe(false);
    expect(shell.window.visible).toBe(false);
  });

  it("a failed save still closes the guide", async () => {
    await setup();
    shell.handle("set_settings", () => {
      throw "disk full";
    });
    await open_guide();
    const box = page!.root.get("input");
    box.checked = true;
    box.fire("change");
    page!.root.get(".ob-start").click();
    await settle();
    expect(shown()).toBe(false);
    expect(warn).toHaveBeenCalledWith("set_settings failed", "disk full");
  });
});

describe("dragging", () => {
  it("starts a window drag on the strip and snaps the window back 150 ms after release", async () => {
    vi.useFakeTimers();
    await setup();
    await open_guide();
    page!.root.get(".ob-drag").fire("pointerdown", { button: 0 });
    expect(shell.calls.map((c) => c.cmd)).toContain("shell.window.start_dragging");
    shell.window.position = { x: -300, y: 500 };
    page!.doc.body.fire("pointerup");
    await vi.advanceTimersByTimeAsync(149);
    expect(shell.window.position).toEqual({ x: -300, y: 500 });
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(shell.window.position).toEqual({ x: 4, y: 500 });
  });

  it("a release without a drag, or a drop inside the work area, moves nothing", async () => {
    vi.useFakeTimers();
    await setup();
    await open_guide();
    page!.doc.body.fire("pointerup");
    page!.root.get(".ob-drag").fire("pointerdown", { button: 0 });
    shell.window.position = { x: 600, y: 200 };
    page!.doc.body.fire("pointerup");
    await vi.advanceTimersByTimeAsync(200);
    expect(shell.args_of("shell.window.set_position")).toEqual([]);
  });
});
