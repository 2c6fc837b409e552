// The end-to-end harness: the real tovikfelba executable with the browser
// transport on a temporary base folder, and its windows' pages opened in
// Debian's chromium (found on PATH) through playwright-core.
import { spawn } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const web_require = createRequire(path.join(REPO, "web", "package.json"));
const { chromium } = web_require("playwright-core");

export const BASE_FOLDER_NAME = "zev.irirozedir.adu";
const WINDOW_LINE = /^\[tovik\] window (\S+) (visible|hidden) (http:\/\/127\.0\.0\.1:\d+\/\S+)$/;

export function find_chromium() {
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    if (!dir) continue;
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

/**
 * Starts the program on a data folder of its own. On the browser transport it
 * waits for the addresses of its six windows, on the others for the local API.
 * `settings` is written as its settings file first; `env` adds to or replaces
 * the program's environment (a variable given as undefined is removed).
 * Returns { root, base_dir, debug_log, pages: Map(label → {label, visible, url}), output(), maps(), stop() }.
 */
export async function start_program({ timeout_ms = 30_000, env = {}, transport = "browser", settings = "" } = {}) {
  const executable = process.env.TOVIK_EXE ?? path.join(REPO, "build", "src", "tovikfelba");
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "tovik-e2e-"));
  const app_data = path.join(root, "appdata");
  const temp = path.join(root, "tmp");
  // The debug log goes to the user's runtime folder, which must be private.
  const runtime = path.join(root, "runtime");
  const data = path.join(app_data, BASE_FOLDER_NAME, "data");
  fs.mkdirSync(data, { recursive: true });
  fs.mkdirSync(temp);
  fs.mkdirSync(runtime, { mode: 0o700 });
  if (settings) fs.writeFileSync(path.join(data, "settings.toml"), settings);
  const child_env = {
    ...process.env,
    APPDATA: app_data,
    TMPDIR: temp,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: path.join(root, "xdg-data"),
    XDG_CACHE_HOME: path.join(root, "xdg-cache"),
    TOVIK_DEBUG: "1",
    // The local API on a port the system picks, apart from any running copy.
    TOVIKFELBA_RUNTIME_PORT: "0",
    ...env,
  };
  for (const [name, value] of Object.entries(child_env)) if (value === undefined) delete child_env[name];
  const child = spawn(executable, [`--transport=${transport}`], { env: child_env, stdio: ["ignore", "pipe", "pipe"] });
  child.stdout.resume();
  let output = "";
  const ended = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const pages = new Map();
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`not started within ${timeout_ms} ms:\n${output}`)), timeout_ms);
      let pending = "";
      child.stderr.setEncoding("utf8");
      child.stderr.on("data", (chunk) => {
        output += chunk;
        pending += chunk;
        let end;
        while ((end = pending.indexOf("\n")) >= 0) {
          const line = pending.slice(0, end);
          pending = pending.slice(end + 1);
          const m = WINDOW_LINE.exec(line);
          if (m) pages.set(m[1], { label: m[1], visible: m[2] === "visible", url: m[3] });
          if (transport === "browser" ? pages.size === 6 : line.startsWith("[tovik] local HTTP API")) {
            clearTimeout(timer);
            resolve();
          }
        }
      });
      child.once("error", (error) => {
        clearTimeout(timer);
        reject(error);
      });
      void ended.then(({ code, signal }) => {
        clearTimeout(timer);
        reject(new Error(`program ended (${code ?? signal}) before it started:\n${output}`));
      });
    });
  } catch (error) {
    child.kill("SIGKILL");
    fs.rmSync(root, { recursive: true, force: true });
    throw error;
  }

  return {
    root,
    base_dir: path.join(app_data, BASE_FOLDER_NAME),
    debug_log: path.join(runtime, "tovikfelba-debug.log"),
    pages,
    output: () => output,
    maps: () => fs.readFileSync(`/proc/${child.pid}/maps`, "utf8"),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
        await ended;
        clearTimeout(timer);
      }
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

function is_loopback(url) {
  return url.protocol === "http:" && (url.hostname === "127.0.0.1" || url.hostname === "[::1]" || url.hostname === "localhost");
}

/** Headless chromium with a fresh profile under `root`; nothing beyond loopback is let through. */
export async function open_browser(root) {
  const executablePath = find_chromium();
  if (!executablePath) throw new Error("chromium not found on PATH (Debian package chromium)");
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    // Host names resolve to nothing: the pages' service hosts are never reached.
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
  ];
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  const context = await chromium.launchPersistentContext(path.join(root, "profile"), {
    executablePath,
    headless: true,
    args,
  });
  await context.route((url) => !is_loopback(url), (route) => route.abort());
  return context;
}

/**
 * The pages' own shell module (web/src/shell), built once by Vite as a script
 * that leaves `window.TovikShell`; evaluated in a page it talks to the server
 * with that page's injected token, as the page's own code does.
 */
let bundle = null;
export async function shell_bundle() {
  if (bundle) return bundle;
  const { build } = await import(pathToFileURL(web_require.resolve("vite")).href);
  const result = await build({
    configFile: path.join(REPO, "web", "vite.config.ts"),
    logLevel: "silent",
    build: {
      write: false,
      emptyOutDir: false,
      minify: false,
      lib: { entry: path.join(REPO, "web", "src", "shell", "index.ts"), formats: ["iife"], name: "TovikShell" },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  const chunk = outputs.find((o) => o.type === "chunk");
  if (!chunk) throw new Error("shell bundle: no script built");
  bundle = chunk.code;
  return bundle;
}

/** Waits until `probe()` gives a truthy value; the value. */
export async function eventually(probe, { timeout_ms = 15_000, what = "condition" } = {}) {
  const deadline = Date.now() + timeout_ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function read_if_exists(file) {
  try {
    return fs.readFileSync(file, "utf8");
  } catch {
    return "";
  }
}
