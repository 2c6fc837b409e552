import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { click, choose, elements, fire, has_text, press_key, text, type_into } from "../support/mini_dom";
import {
  BUILTIN_PETS,
  button,
  control,
  default_settings,
  dialogs,
  imported_pet,
  mount_settings,
  open_tab,
  saves,
  settle,
  toast_text,
  top_dialog,
  visible_panel,
  wait,
} from "./harness";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("start", () => {
  it.each([
    ["zh-CN", "Tovik Felba 设置", "外观", "♥♥♡♡♡ 150/500", "离升级还差 1 分"],
    ["en", "Tovik Felba Settings", "Appearance", "♥♥♡♡♡ 150/500", "1 pts to next star"],
  ])("in %s shows the title, tabs and the active pet's hearts", async (language, title, tab, hearts, next) => {
    const { root, shell } = await mount_settings({ settings: { language }, stars: 2, score: 149.5 });
    expect(shell.window.title).toBe(title);
    expect(text(root)).toContain(tab);
    expect(text(root)).toContain(hearts);
    expect(text(root)).toContain(next);
    expect(shell.args_of("get_intimacy")).toEqual([{ petId: "zestimor" }]);
    expect(shell.args_of("get_pet_manifest")).toEqual([{ id: "zestimor" }]);
  });

  it("asks for the account only while a session is stored", async () => {
    const signedOut = await mount_settings();
    expect(signedOut.shell.args_of("auth_me")).toEqual([]);
    const signedIn = await mount_settings({ settings: { accountToken: true, accountName: "Ann" } });
    expect(signedIn.shell.args_of("auth_me")).toEqual([{}]);
  });

  it("a failed start keeps the loading text until settings arrive", async () => {
    const { root, shell } = await mount_settings({
      prepare: (s) => s.refuse("get_settings", "settings store poisoned"),
    });
    expect(text(root)).toBe("加载中…");
    shell.deliver("settings-changed", { ...default_settings(), language: "en" });
    await settle();
    expect(text(root)).toContain("Appearance");
    expect(shell.args_of("get_all_pets").length).toBe(2);
  });
});

describe("saving", () => {
  it("dragging the size slider sends one set_settings 200 ms after the last move", async () => {
    const { root, shell } = await mount_settings();
    const size = control(root, "尺寸");
    for (const v of ["110", "130", "150"]) {
      type_into(size, v);
      await wait(100);
    }
    expect(saves(shell)).toEqual([]);
    expect(text(root)).toContain("150%");
    await wait(100);
    expect(saves(shell)).toEqual([{ ...default_settings(), scale: 1.5 }]);
  });

  it.each([
    ["Appearance", "透明度", "0", { opacityPct: 100 }],
    ["Behavior", "移动速度", "2.5", { walkingSpeedPx: 10 }],
  ])("the %s slider %s at %s stores %j", async (tab, label, value, patch) => {
    const { root, shell } = await mount_settings();
    const panel = tab === "Appearance" ? visible_panel(root) : await open_tab(root, "行为");
    type_into(control(panel, label), value);
    await wait(200);
    expect(saves(shell)).toEqual([{ ...default_settings(), ...patch }]);
  });

  it.each([
    ["启动间隔", { moyudunIntervalMin: 60 }, "60"],
    ["摸鱼时间", { moyudunDurationMin: 5 }, "5"],
  ])("slack-off slider %s", async (label, patch, value) => {
    const { root, shell } = await mount_settings();
    const panel = await open_tab(root, "行为");
    type_into(control(panel, label), value);
    await wait(200);
    expect(saves(shell).at(-1)).toMatchObject(patch);
  });

  it("the bubble style cells preview each skin; the terminal one with its prompt", async () => {
    const { root } = await mount_settings({ settings: { language: "en" } });
    const previews = elements(visible_panel(root)).filter((el) => el.getAttribute("class")?.startsWith("st-bubble-preview")).map((el) => [el.getAttribute("class"), el.textContent]);
    expect(previews).toEqual([
      ["st-bubble-preview skin-soft", "I'm here with you~"],
      ["st-bubble-preview skin-comic", "I'm here with you~"],
      ["st-bubble-preview skin-glass", "I'm here with you~"],
      ["st-bubble-preview skin-terminal", "› I'm here with you~"],
    ]);
  });

  it("switches and selects write their keys; the account fields go back as received", async () => {
    const { root, shell } = await mount_settings({ settings: { accountToken: true, accountName: "Ann" } });
    const panel = await open_tab(root, "高级");
    click(control(panel, "开机自启"));
    choose(control(panel, "语言"), "en");
    await wait(200);
    const sent = saves(shell);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toEqual({ ...default_settings(), accountToken: true, accountName: "Ann", autoStart: true, language: "en" });
    expect(shell.window.title).toBe("Tovik Felba Settings");
  });

  it("the font stepper moves within the list", async () => {
    const { root, shell } = await mount_settings({ settings: { bubbleFontSizePx: 15 } });
    click(control(root, "+"));
    await wait(200);
    expect(saves(shell).at(-1)?.bubbleFontSizePx).toBe(16);
  });

  it("a pending save goes out at once when the page is torn down", async () => {
    const m = await mount_settings();
    click(control(m.root, "⭐ 升级到5星后，精灵头顶出现颗金色星星"));
    await settle();
    await m.unmount();
    expect(saves(m.shell)).toEqual([{ ...default_settings(), starBadgeVisible: false }]);
  });
});

describe("settings-changed from elsewhere", () => {
  it("replaces what the page shows, in the new language", async () => {
    const { root, shell } = await mount_settings();
    shell.deliver("settings-changed", { ...default_settings(), language: "en", scale: 2 });
    await settle();
    expect(text(root)).toContain("Appearance");
    expect(text(root)).toContain("200%");
    expect(saves(shell)).toEqual([]);
  });

  it("another active pet drops the typed name and loads that pet", async () => {
    const { root, shell } = await mount_settings();
    type_into(control(root, "精灵名字"), "半截");
    await settle();
    shell.deliver("settings-changed", { ...default_settings(), activePetId: "viza" });
    await wait(600);
    expect(shell.args_of("get_intimacy").at(-1)).toEqual({ petId: "viza" });
    expect(text(root)).toContain("三花猫ViZa");
    expect(saves(shell)).toEqual([]);
  });

  it("an active pet missing from the list asks for the pets again", async () => {
    const { root, shell, backend } = await mount_settings();
    backend.pets = [...BUILTIN_PETS, imported_pet("mochi", "麻薯")];
    shell.deliver("settings-changed", { ...default_settings(), activePetId: "mochi" });
    await settle();
    expect(shell.args_of("get_all_pets")).toHaveLength(2);
    expect(text(root)).toContain("麻薯");
  });

  it("intimacy-changed counts only for the shown pet", async () => {
    const { root, shell } = await mount_settings();
    shell.deliver("intimacy-changed", { petId: "viza", score: 400, stars: 4 });
    await settle();
    expect(text(root)).toContain("0/500");
    shell.deliver("intimacy-changed", { petId: "zestimor", score: 320, stars: 4 });
    await settle();
    expect(text(root)).toContain("♥♥♥♥♡ 320/500");
  });
});

describe("pet card and name", () => {
  it("Switch Pet writes the next visible pet", async () => {
    const { root, shell } = await mount_settings({ settings: { activePetId: "capybara", hiddenBundledPetIds: ["xiaojue"] } });
    click(button(root, "切换精灵"));
    await wait(200);
    expect(saves(shell)[0]?.activePetId).toBe("nene");
  });

  it("typing keeps 24 characters and saves the trimmed name 500 ms later", async () => {
    const { root, shell } = await mount_settings();
    const field = control(root, "精灵名字");
    type_into(field, ` ${"喵".repeat(29)}`);
    await settle();
    expect(text(root)).toContain("24/24");
    await wait(499);
    expect(saves(shell)).toEqual([]);
    await wait(201);
    expect(saves(shell)[0]?.petNames).toEqual({ zestimor: "喵".repeat(23) });
  });

  it("clearing the name removes the entry and shows the catalogue name again", async () => {
    const { root, shell } = await mount_settings({ settings: { petNames: { zestimor: "阿泽" } } });
    type_into(control(root, "精灵名字"), "");
    await wait(700);
    expect(saves(shell)[0]?.petNames).toEqual({});
    expect(text(root)).toContain("泽斯莫");
  });
});

describe("reset", () => {
  it.each([
    [2900, 1],
    [3100, 0],
  ])("two presses %i ms apart reset %i times", async (gap, resets) => {
    const { root, shell } = await mount_settings();
    const panel = await open_tab(root, "高级");
    click(button(panel, "恢复全部默认设置"));
    await settle();
    expect(text(panel)).toContain("再点一次确认（3s 内）");
    await wait(gap);
    click(button(panel, gap < 3000 ? "再点一次确认（3s 内）" : "恢复全部默认设置"));
    await settle();
    expect(shell.args_of("reset_settings")).toHaveLength(resets);
    expect(toast_text(root)).toBe(resets ? "已恢复默认设置" : null);
  });

  it("says done only once the back end answered; a refused reset says nothing", async () => {
    const { root, shell } = await mount_settings();
    let answer!: (fail: boolean) => void;
    shell.handle("reset_settings", () => new Promise((resolve, reject) => (answer = (fail) => (fail ? reject("write settings.toml: disk full") : resolve(null)))));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const panel = await open_tab(root, "高级");
    const twice = async () => {
      click(button(panel, "恢复全部默认设置"));
      await settle();
      click(button(panel, "再点一次确认（3s 内）"));
      await settle();
    };
    await twice();
    expect(toast_text(root)).toBeNull();
    answer(true);
    await settle();
    expect(toast_text(root)).toBeNull();
    expect(warn).toHaveBeenCalledWith("reset_settings failed", "write settings.toml: disk full");
    await twice();
    answer(false);
    await settle();
    expect(toast_text(root)).toBe("已恢复默认设置");
    warn.mockRestore();
  });

  it("the toast goes after 2600 ms", async () => {
    const { root } = await mount_settings({ settings: { language: "en" } });
    const panel = await open_tab(root, "Advanced");
    click(button(panel, "Reset All to Defaults"));
    await settle();
    click(button(panel, "Click again to confirm (3s)"));
    await settle();
    expect(toast_text(root)).toBe("Settings reset to defaults");
    await wait(2600);
    expect(toast_text(root)).toBeNull();
  });
});

describe("behaviour tab", () => {
  it("heart-hands is offered from two stars; the pool shows every action until one is stored", async () => {
    const one = await mount_settings({ stars: 1 });
    const panel1 = await open_tab(one.root, "行为");
    expect(has_text(panel1, "比心")).toBe(false);
    const two = await mount_settings({ stars: 2 });
    const panel2 = await open_tab(two.root, "行为");
    expect(has_text(panel2, "比心")).toBe(true);
    const box = control(panel2, "waving");
    expect(box.checked).toBe(true);
    box.checked = false;
    box.dispatchEvent(new (await import("../support/mini_dom")).MiniEvent("change"));
    await wait(200);
    expect(saves(two.shell)[0]?.clickActionPools).toEqual({ zestimor: ["heart-hands", "jumping"] });
  });

  it("a stored value no option carries stays until one is picked", async () => {
    const { root, shell } = await mount_settings({ settings: { idleThresholdMs: 50000 } });
    const panel = await open_tab(root, "行为");
    expect(control(panel, "自娱自乐 1").value).toBe("50000");
    choose(control(panel, "自娱自乐 1"), "90000");
    await wait(200);
    expect(saves(shell)[0]?.idleThresholdMs).toBe(90000);
  });
});

describe("dialogs", () => {
  it("Escape closes only the dialog on top", async () => {
    const { root, doc } = await mount_settings({ pets: [...BUILTIN_PETS, imported_pet("mochi", "麻薯")], settings: { activePetId: "mochi" } });
    click(button(root, "移除"));
    await settle();
    const list = dialogs(root)[0]!;
    click(button(list, "移除"));
    await settle();
    expect(dialogs(root)).toHaveLength(2);
    press_key(doc, "Escape");
    await settle();
    expect(dialogs(root)).toHaveLength(1);
    press_key(doc, "Escape");
    await settle();
    expect(dialogs(root)).toHaveLength(0);
  });
});

describe("pet selector", () => {
  it("lists the visible pets and writes the chosen one; a press outside closes it", async () => {
    const { root, doc, shell } = await mount_settings({ settings: { hiddenBundledPetIds: ["nene"], petNames: { viza: "花花" } } });
    click(button(root, "泽斯莫 ▾"));
    await settle();
    const options = () => elements(root).filter((el) => el.getAttribute("role") === "option");
    expect(options().map((o) => text(o))).toEqual(["泽斯莫", "花花", "zu", "小觉"]);
    fire(doc.body, "pointerdown");
    await settle();
    expect(options()).toHaveLength(0);
    click(button(root, "泽斯莫 ▾"));
    await settle();
    click(options()[1]!);
    await wait(200);
    expect(saves(shell)[0]?.activePetId).toBe("viza");
    expect(options()).toHaveLength(0);
  });
});

describe("local API check", () => {
  it("looks for the API again when its status does not answer, and uses a new address", async () => {
    const bases = ["http://127.0.0.1:17631", "http://127.0.0.1:17631", "http://127.0.0.1:17635"];
    const asked: string[] = [];
    const { root } = await mount_settings({
      deps: {
        api_base: () => Promise.resolve(bases.shift() ?? "http://127.0.0.1:17635"),
        fetch: ((url: string) => {
          asked.push(url);
          return url.includes("17635") ? Promise.resolve(new Response("{}")) : Promise.reject(new TypeError("refused"));
        }) as unknown as typeof fetch,
      },
    });
    expect(asked).toEqual(["http://127.0.0.1:17631/api/status"]);
    await wait(1999);
    expect(asked).toHaveLength(1);
    await wait(1);
    expect(asked).toEqual([
      "http://127.0.0.1:17631/api/status",
      "http://127.0.0.1:17631/api/status",
      "http://127.0.0.1:17635/api/status",
    ]);
    const avatar = elements(root).find((el) => el.localName === "img" && String(el.getAttribute("src")).includes("/avatar"));
    expect(avatar?.getAttribute("src")).toBe("http://127.0.0.1:17635/api/pets/zestimor/avatar");
    await wait(10_000);
    expect(asked).toHaveLength(3);
  });
});

describe("events", () => {
  it("a failed subscription is reported to the error log", async () => {
    const { shell } = await mount_settings({ prepare: (s) => void (s.connect_error = "events: closed") });
    expect(shell.args_of("log_frontend_error")).toEqual([{ msg: "[settings] event subscribe failed: events: closed" }]);
  });

  it("a press on the overlay outside the box closes the dialog", async () => {
    const { root } = await mount_settings({ pets: [...BUILTIN_PETS, imported_pet("mochi", "麻薯")], settings: { activePetId: "mochi" } });
    click(button(root, "移除"));
    await settle();
    fire(top_dialog(root), "pointerdown");
    await settle();
    expect(dialogs(root)).toHaveLength(1);
    fire(top_dialog(root).parentNode!, "pointerdown");
    await settle();
    expect(dialogs(root)).toHaveLength(0);
  });
});
