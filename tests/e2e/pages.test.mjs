// The real pages in Chromium against the real back end.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import path from "node:path";
import { after, before, test } from "node:test";

import { eventually, open_browser, read_if_exists, shell_bundle, start_program } from "./harness.mjs";

let program;
let context;
const pages = new Map(); // label → { page, response }

before(async () => {
  program = await start_program();
  context = await open_browser(program.root);
  for (const [label, window] of program.pages) {
    const page = await context.newPage();
    const response = await page.goto(window.url, { waitUntil: "load" });
    pages.set(label, { page, response });
  }
});

after(async () => {
  await context?.close();
  await program?.stop();
});

async function with_shell(label) {
  const { page } = pages.get(label);
  if (!(await page.evaluate(() => typeof window.TovikShell === "object"))) await page.evaluate(await shell_bundle());
  return page;
}

test("every window's page is served; only the pet window is visible at start", () => {
  assert.deepEqual([...program.pages.keys()], ["pet", "settings", "pet-menu", "pet-onboarding", "share", "login"]);
  assert.deepEqual(
    [...program.pages.values()].filter((w) => w.visible).map((w) => w.label),
    ["pet"],
  );
  for (const [label, { response }] of pages) assert.equal(response.status(), 200, label);
});

test("the pet page reports alive and the back end records it", async () => {
  await eventually(() => read_if_exists(program.debug_log).includes("watchdog: pet alive"), {
    what: `"pet alive" in the debug log:\n${read_if_exists(program.debug_log)}`,
  });
  // Every opened page reports with its own label.
  for (const label of program.pages.keys()) {
    await eventually(() => read_if_exists(program.debug_log).includes(`watchdog: ${label} alive`), { what: `${label} alive` });
  }
});

test("the served page carries the policy header with the start-up script's hash", async () => {
  const { page, response } = pages.get("pet");
  const policy = response.headers()["content-security-policy"];
  assert.ok(policy, "no content security policy header");
  assert.match(policy, /^default-src 'self'; /);
  assert.match(policy, /frame-ancestors 'none'/);
  const scripts = await page.evaluate(() => [...document.querySelectorAll("script:not([src])")].map((s) => s.textContent));
  assert.ok(scripts.length > 0, "no start-up script in the page");
  assert.ok(scripts[0].startsWith("window.__TOVIK_SHELL__="));
  const script_src = policy.split("; ").find((d) => d.startsWith("script-src"));
  for (const script of scripts) {
    const hash = createHash("sha256").update(script, "utf8").digest("base64");
    assert.ok(script_src.includes(`'sha256-${hash}'`), `${script_src} lacks the hash of ${script}`);
  }
  // The start-up script ran under that policy: the page knows its window and transport.
  const boot = await page.evaluate(() => ({ ...window.__TOVIK_SHELL__ }));
  assert.equal(boot.transport, "browser");
  assert.equal(boot.label, "pet");
  assert.match(boot.token, /^[0-9a-f]{64}$/);
  assert.equal(await page.evaluate(() => document.body.getAttribute("data-window")), "pet");
});

test("an uncaught error lands in frontend-errors.log with its window's label", async () => {
  const { page } = pages.get("pet");
  await page.evaluate(() => {
    setTimeout(() => {
      throw new Error("e2e boom");
    }, 0);
  });
  const log = path.join(program.base_dir, "data", "frontend-errors.log");
  const text = await eventually(() => {
    const content = read_if_exists(log);
    return content.includes("e2e boom") ? content : null;
  }, { what: "the error in frontend-errors.log" });
  assert.match(text, /^\[\d+\] \[pet\] error: (Uncaught )?Error: e2e boom @.*:\d+$/m);
});

test("pages go only to the browser that opened the printed addresses", async () => {
  const address = new URL(program.pages.get("settings").url);
  assert.ok(address.searchParams.get("tovik-key"), "the printed address carries the page key");
  address.searchParams.delete("tovik-key");
  // Another local process that only knows the port gets no page, so no token.
  const plain = await fetch(address);
  assert.equal(plain.status, 403);
  assert.doesNotMatch(await plain.text(), /__TOVIK_SHELL__/);
  // The browser keeps the key in a cookie its scripts cannot read.
  const { page } = pages.get("pet");
  const seen = await page.evaluate(async (target) => {
    const response = await fetch(target);
    return { status: response.status, cookie: document.cookie };
  }, address.pathname + address.search);
  assert.deepEqual(seen, { status: 200, cookie: "" });
});

test("a command call without the window's token is refused", async () => {
  const { page } = pages.get("settings");
  const refused = await page.evaluate(async () => {
    const response = await fetch("/ipc/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ cmd: "get_settings", args: {} }),
    });
    return { status: response.status, body: await response.json() };
  });
  assert.deepEqual(refused, { status: 403, body: { ok: false, error: "forbidden" } });
  // The same call with the page's own token is answered.
  const page_with_shell = await with_shell("settings");
  const settings = await page_with_shell.evaluate(() => window.TovikShell.invoke("get_settings"));
  assert.equal(typeof settings, "object");
  assert.ok("language" in settings);
});

test("a shell operation outside the capability rejects in the page", async () => {
  const page = await with_shell("pet");
  const outcome = await page.evaluate(() =>
    window.TovikShell.invoke("shell.window.set_always_on_top", { alwaysOnTop: false }).then(
      (value) => ({ resolved: value }),
      (error) => ({ rejected: error }),
    ),
  );
  assert.deepEqual(outcome, { rejected: "shell.window.set_always_on_top not allowed" });
  // A granted one is answered.
  assert.equal(await page.evaluate(() => window.TovikShell.currentWindow().isVisible()), true);
});

test("an event emitted by the back end reaches every open page", async () => {
  const labels = [...program.pages.keys()];
  for (const label of labels) {
    const page = await with_shell(label);
    await page.evaluate(async () => {
      window.__seen = [];
      await window.TovikShell.listen("settings-changed", (payload) => window.__seen.push(payload));
    });
  }
  // Saving the settings makes the back end tell every page.
  const settings_page = pages.get("settings").page;
  const sent = await settings_page.evaluate(async () => {
    const current = await window.TovikShell.invoke("get_settings");
    const language = current.language === "en" ? "zh-CN" : "en";
    await window.TovikShell.invoke("set_settings", { settings: { ...current, language } });
    return language;
  });
  for (const label of labels) {
    const { page } = pages.get(label);
    const seen = await eventually(() => page.evaluate(() => (window.__seen.length > 0 ? window.__seen : null)), {
      what: `settings-changed in the ${label} page`,
    });
    assert.equal(seen[0].language, sent, label);
  }
});
