// The program as built with its desktop transport, on a private Xvfb with the
// xcompmgr compositing manager (both started here and stopped by process id):
// the desktop module loads for --transport=desktop alone, the menu opens at the
// first right-click on the pet, the share window's page loads at its first
// show and its MP4 export leaves the web process alive, the dance hotkey makes
// the capybara dance on the pet window, and a circle drawn with the left Ctrl
// held is named a gesture. Times are printed for the record; nothing here
// waits on a timed goal.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { eventually, read_if_exists, start_program } from "./harness.mjs";

let xvfb = null;
let xcompmgr = null;
let display = "";

before(async () => {
  xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    xvfb.once("exit", () => reject(new Error("Xvfb ended")));
  });
  xcompmgr = spawn("xcompmgr", ["-n"], { env: { ...process.env, DISPLAY: display }, stdio: "ignore" });
});

after(() => {
  for (const child of [xcompmgr, xvfb]) if (child && child.exitCode === null) child.kill("SIGTERM");
});

function x(tool, ...args) {
  return execFileSync(tool, args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8" }).trim();
}

function visible_window(name) {
  try {
    return x("xdotool", "search", "--onlyvisible", "--name", `^${name}$`).split("\n")[0] || null;
  } catch {
    return null; // xdotool exits 1 when nothing matches
  }
}

/** Milliseconds since start at which the debug log saw `label` report alive, or null. */
function alive_at(debug_log, label) {
  const m = new RegExp(`^(\\d+) watchdog: ${label} alive$`, "m").exec(read_if_exists(debug_log));
  return m ? Number(m[1]) : null;
}

/** The program on this file's X server, seeing nothing of the desktop outside the test. */
function start(transport, settings = "") {
  return start_program({
    transport,
    settings,
    env: {
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent",
      WEBKIT_DISABLE_COMPOSITING_MODE: undefined,
      WAYLAND_DISPLAY: undefined,
    },
  });
}

test("the headless back end loads neither the GUI toolkit nor the web engine, nor the HTTP library before a request; the desktop one loads its module", async () => {
  const headless = await start("headless");
  try {
    const maps = headless.maps();
    assert.doesNotMatch(maps, /libgtk-3|libwebkit2gtk|tovikfelba-desktop\.so/);
    assert.doesNotMatch(maps, /libcurl/);
  } finally {
    await headless.stop();
  }
  const desktop = await start("desktop");
  try {
    const maps = desktop.maps();
    assert.match(maps, /tovikfelba-desktop\.so/);
    assert.match(maps, /libwebkit2gtk-4\.1/);
  } finally {
    await desktop.stop();
  }
});

test("the first right-click on the pet opens the menu; the share page loads when its window is first shown and lives through an MP4 export", async () => {
  // Click-through off, so that the pet page takes the right-click itself; the guide already seen.
  const program = await start("desktop", "clickThroughEnabled = false\nonboardingSeen = true\n");
  try {
    const pet = await eventually(() => visible_window("Tovik Felba"), { timeout_ms: 30_000, what: "the pet window" });
    // The menu's page loads at start with the pet, so that the first click finds it listening.
    await eventually(() => alive_at(program.debug_log, "pet-menu") !== null && alive_at(program.debug_log, "pet") !== null, {
      timeout_ms: 30_000,
      what: "the pet and menu pages",
    });
    assert.equal(alive_at(program.debug_log, "share"), null, "the share page waits for its window");
    // A moment for the pages to settle, as a user's first right-click would find them.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    // The middle of the sprite box of the pet's first layout.
    const clicked = Date.now();
    x("xdotool", "mousemove", "--window", pet, "170", "232", "click", "3");
    const menu = await eventually(() => visible_window("Tovik Felba 菜单"), { timeout_ms: 10_000, what: "the menu" });
    console.log(`first menu open: ${Date.now() - clicked} ms from the right-click to the menu window mapped`);

    // A user clicks the menu once it is drawn; until its page's picture is on
    // the screen the window lets presses through.
    await new Promise((resolve) => setTimeout(resolve, 500));
    // The share row of the default pet's menu (below its header, hearts, three flyout rows
    // and the escape row), in the menu window's own pixels.
    const opened = Date.now();
    x("xdotool", "mousemove", "--window", menu, "95", "265", "click", "1");
    await eventually(() => visible_window("分享这一刻") ?? visible_window("Share This Moment"), {
      timeout_ms: 10_000,
      what: "the share window",
    });
    const alive = await eventually(() => alive_at(program.debug_log, "share"), { timeout_ms: 30_000, what: "the share page" });
    console.log(`first share open: ${Date.now() - opened} ms from the click to the page reporting alive (at ${alive} ms)`);

    // The MP4 export asks the web view's encoders first: the web process lives on
    // (it answers, or says the encoder is missing), and no page has to be loaded again.
    const share = visible_window("分享这一刻") ?? visible_window("Share This Moment");
    await new Promise((resolve) => setTimeout(resolve, 1500));
    x("xdotool", "mousemove", "--window", share, "587", "726", "click", "1");
    await eventually(() => /fe: mp4 encoder (ready|missing)/.test(read_if_exists(program.debug_log)), {
      timeout_ms: 15_000,
      what: "the MP4 export's answer from the encoders",
    });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.doesNotMatch(program.output(), /ended unexpectedly/, "the web process ended on the MP4 export");
  } finally {
    await program.stop();
  }
});

/** The desktop transport past its guide, once the pet's window is shown and its page has reported. */
async function start_with_pet_page() {
  const program = await start("desktop", "onboardingSeen = true\n");
  try {
    await eventually(() => visible_window("Tovik Felba"), { timeout_ms: 30_000, what: "the pet window" });
    await eventually(() => alive_at(program.debug_log, "pet") !== null, { timeout_ms: 30_000, what: "the pet page" });
  } catch (error) {
    await program.stop();
    throw error;
  }
  return program;
}

test("the dance hotkey makes the capybara dance on the pet window", async () => {
  const program = await start_with_pet_page();
  try {
    await new Promise((resolve) => setTimeout(resolve, 2000));
    // Ctrl+D, through the X server as a keyboard's would come; again until the
    // page, still starting, has begun to listen.
    const shown = () => /fe: dance layer shown: dance-\d+\.webm/.test(read_if_exists(program.debug_log));
    for (let attempt = 0; attempt < 5 && !/fe: dance play ok/.test(read_if_exists(program.debug_log)); attempt += 1) {
      x("xdotool", "key", "ctrl+d");
      await eventually(() => /fe: dance play ok/.test(read_if_exists(program.debug_log)), { timeout_ms: 4_000 }).catch(() => {});
    }
    await eventually(shown, { timeout_ms: 20_000, what: "the dancer drawn on the pet's layer" });
  } finally {
    await program.stop();
  }
});

test("a circle drawn with the left Ctrl held is named a gesture", async () => {
  const program = await start_with_pet_page();
  try {
    // The gesture thread rests while the gate is up; the key's press through
    // the X server wakes it, and the circle's points are sampled from then on.
    const circle = [];
    for (let i = 0; i <= 44; i += 1) {
      const a = (i / 40) * 2 * Math.PI;
      circle.push("mousemove", String(Math.round(400 + 120 * Math.cos(a))), String(Math.round(300 + 120 * Math.sin(a))));
      circle.push("sleep", "0.025");
    }
    const named = () => /^\d+ emit\((hold|release)\): circle$/m.test(read_if_exists(program.debug_log));
    for (let attempt = 0; attempt < 3 && !named(); attempt += 1) {
      x("xdotool", "mousemove", "520", "300", "keydown", "Control_L", ...circle, "keyup", "Control_L");
      await eventually(named, { timeout_ms: 3_000 }).catch(() => {});
    }
    assert.ok(named(), "a circle in the debug log:\n" + read_if_exists(program.debug_log).split("\n").filter((l) => /gate|emit|classify/.test(l)).join("\n"));
  } finally {
    await program.stop();
  }
});
