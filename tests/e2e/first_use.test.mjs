// The pages as a new user meets them: a fresh base folder, the default language,
// the guide after start, the menu from a right click, readable glyphs, dialog buttons.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { eventually, open_browser, read_if_exists, shell_bundle, start_program } from "./harness.mjs";

let program;
let context;
const pages = new Map(); // label → page

before(async () => {
  program = await start_program();
  context = await open_browser(program.root);
  // Every other page listens before the pet page starts: its guide request goes out a second after start.
  const labels = [...program.pages.keys()].filter((label) => label !== "pet");
  for (const label of [...labels, "pet"]) {
    const page = await context.newPage();
    await page.setViewportSize(viewport(label));
    await page.goto(program.pages.get(label).url, { waitUntil: "load" });
    pages.set(label, page);
    if (label !== "pet") {
      await eventually(() => read_if_exists(program.debug_log).includes(`watchdog: ${label} alive`), { what: `${label} alive` });
    }
  }
});

after(async () => {
  if (process.env.TOVIK_E2E_SHOTS) await screenshots(process.env.TOVIK_E2E_SHOTS);
  await context?.close();
  await program?.stop();
});

/** The windows' own sizes, so layouts are seen as in the program. */
function viewport(label) {
  return (
    {
      pet: { width: 340, height: 400 },
      settings: { width: 510, height: 860 },
      "pet-menu": { width: 390, height: 560 },
      "pet-onboarding": { width: 445, height: 760 },
      share: { width: 800, height: 890 },
      login: { width: 400, height: 680 },
    }[label] ?? { width: 800, height: 600 }
  );
}

async function with_shell(label) {
  const page = pages.get(label);
  if (!(await page.evaluate(() => typeof window.TovikShell === "object"))) await page.evaluate(await shell_bundle());
  return page;
}

const debug_log = () => read_if_exists(program.debug_log);

test("the guide opens by itself after start on a fresh base folder", async () => {
  const guide = pages.get("pet-onboarding");
  await guide.waitForSelector(".ob-card", { timeout: 15_000 });
  assert.equal(await guide.textContent(".ob-start"), "开始玩耍");
  const shell = await with_shell("pet-onboarding");
  await eventually(() => shell.evaluate(() => window.TovikShell.currentWindow().isVisible()), { what: "the guide's window shown" });
  // Closed again, so it does not cover what comes next.
  await guide.click(".ob-start");
  await eventually(async () => !(await shell.evaluate(() => window.TovikShell.currentWindow().isVisible())), { what: "the guide hidden" });
});

test("a right click on the pet opens the menu: measured, placed and shown", async () => {
  // With click-through off the pet page itself sends the menu event on a right click.
  const settings = await with_shell("settings");
  await settings.evaluate(async () => {
    const current = await window.TovikShell.invoke("get_settings");
    await window.TovikShell.invoke("set_settings", { settings: { ...current, clickThroughEnabled: false } });
  });
  const pet = pages.get("pet");
  const menu = await with_shell("pet-menu");
  await menu.evaluate(async () => {
    window.__menu_events = [];
    await window.TovikShell.listen("menu-open", () => window.__menu_events.push("menu-open"));
    await window.TovikShell.listen("menu-closed", () => window.__menu_events.push("menu-closed"));
  });
  await eventually(() => pet.evaluate(() => document.querySelector(".pet-root") !== null), { what: "the pet drawn" });
  await pet.click(".pet-root", { button: "right", position: { x: 170, y: 232 } });

  await menu.waitForSelector(".menu-card", { timeout: 10_000 });
  await eventually(() => /menu measure \d+ \d+ \d+ \d+/.test(debug_log()), { what: "menu measure in the debug log" });
  const geom = await eventually(() => /menu geom (-?\d+) (-?\d+) (\d+) (\d+)/.exec(debug_log()), { what: "menu geom in the debug log" });
  assert.equal(Number(geom[3]), 216); // the card and its margins, no flyout
  assert.ok(Number(geom[4]) > 160, `menu height ${geom[4]}`);
  await eventually(() => menu.evaluate(() => window.TovikShell.currentWindow().isVisible()), { what: "the menu's window shown" });
  await eventually(() => menu.evaluate(() => window.__menu_events.includes("menu-open")), { what: "menu-open" });
  const labels = await menu.$$eval(".menu-card .menu-label", (els) => els.map((el) => el.textContent));
  assert.deepEqual(labels.slice(0, 3), ["行为", "选择精灵", "嘴替模式"]);

  await menu.keyboard.press("Escape");
  await eventually(async () => !(await menu.evaluate(() => window.TovikShell.currentWindow().isVisible())), { what: "the menu hidden" });
  await eventually(() => menu.evaluate(() => window.__menu_events.at(-1) === "menu-closed"), { what: "menu-closed last" });
});

test("Chinese text and emoji draw with real glyphs, not missing-glyph boxes", async () => {
  const pet = pages.get("pet");
  const seen = await pet.evaluate(() => {
    // The pet's speech bubble's own fonts.
    const probe = document.createElement("div");
    probe.className = "pet-bubble skin-soft";
    document.body.appendChild(probe);
    const font = getComputedStyle(probe).fontFamily;
    probe.remove();
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 64;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    const draw = (text) => {
      ctx.clearRect(0, 0, 64, 64);
      ctx.font = `48px ${font}`;
      ctx.textBaseline = "middle";
      ctx.fillStyle = "#000";
      ctx.fillText(text, 4, 32);
      return ctx.getImageData(0, 0, 64, 64).data;
    };
    const same = (a, b) => a.every((v, i) => v === b[i]);
    // A private-use code point: no font has it, so it draws as the missing-glyph box.
    const box = draw("\uE000");
    const chinese = ["你", "好", "呀"].map(draw);
    const emoji = draw("🐾");
    let coloured = 0;
    for (let i = 0; i < emoji.length; i += 4) {
      const [r, g, b, a] = [emoji[i], emoji[i + 1], emoji[i + 2], emoji[i + 3]];
      if (a > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 40) coloured++;
    }
    return {
      font,
      chinese_as_box: chinese.map((c) => same(c, box)),
      chinese_alike: same(chinese[0], chinese[1]) || same(chinese[1], chinese[2]),
      emoji_as_box: same(emoji, box),
      coloured,
    };
  });
  assert.deepEqual(seen.chinese_as_box, [false, false, false], `Chinese drawn as missing-glyph boxes in ${seen.font}`);
  assert.equal(seen.chinese_alike, false, "different Chinese characters drawn alike");
  assert.equal(seen.emoji_as_box, false, "emoji drawn as a missing-glyph box");
  assert.ok(seen.coloured > 20, `emoji drawn without colour (${seen.coloured} coloured pixels)`);
});

test("the settings dialogs' confirm buttons keep their colours", async () => {
  const settings = pages.get("settings");
  await settings.getByRole("tab", { name: "关于", exact: true }).click();
  await settings.getByRole("button", { name: /^(编辑档案|编写档案)$/ }).click();
  const save = settings.locator(".st-dialog-buttons button", { hasText: "保存" });
  await save.waitFor();
  const colours = (locator) => locator.evaluate((el) => ({ background: getComputedStyle(el).backgroundColor, color: getComputedStyle(el).color }));
  assert.deepEqual(await colours(save), { background: "rgb(46, 125, 91)", color: "rgb(255, 255, 255)" });
  // The destructive confirmation of the same dialog row look.
  const danger = await settings.evaluate(() => {
    const row = document.querySelector(".st-dialog-buttons");
    const button = document.createElement("button");
    button.className = "st-danger";
    button.textContent = "移除";
    row.appendChild(button);
    const style = getComputedStyle(button);
    const seen = { background: style.backgroundColor, color: style.color };
    button.remove();
    return seen;
  });
  assert.deepEqual(danger, { background: "rgb(217, 142, 115)", color: "rgb(255, 255, 255)" });
  // The plain buttons of the row stay white pills.
  const plain = settings.locator(".st-dialog-buttons button:not(.st-primary):not(.st-danger)").first();
  assert.equal((await colours(plain)).background, "rgb(255, 255, 255)");
  await settings.keyboard.press("Escape");
});

/** Every page in both languages, for a person to look at (TOVIK_E2E_SHOTS=folder). */
async function screenshots(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const settings = await with_shell("settings");
  for (const language of ["zh-CN", "en"]) {
    await settings.evaluate(async (language) => {
      const current = await window.TovikShell.invoke("get_settings");
      await window.TovikShell.invoke("set_settings", { settings: { ...current, language } });
    }, language);
    await new Promise((resolve) => setTimeout(resolve, 600));
    const menu = pages.get("pet-menu");
    await menu.evaluate(() => window.TovikShell.emit("pet-context-menu", {}));
    await menu.waitForSelector(".menu-card").catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 600));
    for (const [label, page] of pages) {
      await page.screenshot({ path: path.join(folder, `${label}-${language}.png`) });
    }
    await menu.keyboard.press("Escape");
  }
}
