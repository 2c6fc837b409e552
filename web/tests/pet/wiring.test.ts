// The speech, intimacy, escape, dance and stats parts run inside the real page core.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../src/shell/fake";
import { emit, invoke, listen, use_transport } from "../../src/shell";
import { STORAGE_KEYS } from "../../src/lib/storage_keys";
import { system_timers } from "../../src/lib/timers";
import { PetController } from "../../src/pages/pet/pet_controller";
import { create_life_modules, type LifeEnv, type LifeModules } from "../../src/pages/pet/life_modules";
import { RecordingContext, shell_pet_deps } from "./fixtures";
import { MemoryStorage } from "../support/memory_storage";

beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 0, 5, 12, 0, 0).getTime() }));
afterEach(() => vi.useRealTimers());

const FRAME = 64;
const PET_JSON = {
  frame: { width: FRAME, height: FRAME },
  sheet: { columns: 4 },
  animations: {
    idle: { row: 0, frames: 2, frameDurationsMs: [100, 100], loop: true },
    "dig-hole": { row: 1, frames: 2, frameDurationsMs: [300, 300] },
    jumping: { row: 2, frames: 2, frameDurationsMs: [100, 100], action: true },
  },
};

async function started(settings: Record<string, unknown>) {
  const shell = new FakeShell("pet");
  use_transport(shell);
  shell.handle("get_settings", () => settings);
  shell.handle("get_pet_manifest", (a) => ({ ...PET_JSON, id: a.id }));
  for (const cmd of ["set_pet_hit_band", "set_pet_hit_mask", "set_window_geometry", "frontend_dbg", "log_frontend_error", "set_dance_active"]) {
    shell.handle(cmd, () => null);
  }
  shell.handle("set_settings", (a) => void shell.deliver("settings-changed", a.settings));
  shell.handle("get_cursor_hit_context", () => ({
    cursorX: 5, cursorY: 5, windowX: 0, windowY: 0, windowWidth: 340, windowHeight: 400, scaleFactor: 1,
    workX: 0, workY: 0, workWidth: 1920, workHeight: 1040,
  }));
  shell.handle("get_identity_lines", () => ({ modes: { coasting: [{ id: "a", text: "摸鱼", text_en: "Coasting" }] } }));
  shell.handle("get_intimacy", (a) => ({ petId: a.petId, score: 500, stars: 5 }));
  shell.handle("add_intimacy", (a) => ({ petId: a.petId, score: 500, stars: 5, delta: 0 }));
  shell.handle("list_dances", () => [{ file: "dance-01.webm", durationMs: null, source: "builtin", lines: [] }]);
  shell.handle("get_foreground_app", () => null);
  const storage = new MemoryStorage();
  let escape_key: () => void = () => {};
  let modules: LifeModules | null = null;
  const env: LifeEnv = {
    invoke: (cmd, args) => invoke(cmd, args),
    emit: (event, payload) => emit(event, payload),
    listen: (event, handler) => listen(event, handler),
    storage,
    api_base: async () => "http://127.0.0.1:17631",
    check_update: async () => null,
    request_frame: (fn) => system_timers.setTimeout(fn, 16) as unknown as number,
    cancel_frame: (id) => system_timers.clearTimeout(id as never),
    on_escape_key: (fn) => ((escape_key = fn), () => (escape_key = () => {})),
    warn: () => {},
  };
  const ctx = new RecordingContext();
  // The cursor poll has set the pet's opacity of 85 %.
  const style = { opacity: "0.85", transition: "", visibility: "" };
  const canvas = { width: 0, height: 0, getContext: () => ctx, style };
  const controller = new PetController(
    shell_pet_deps({
      canvas: () => canvas,
      report_error: (context, error) => {
        throw new Error(`${context}: ${String(error)}`);
      },
      modules: (page) => (modules = create_life_modules(page, env)),
    }),
  );
  await controller.start();
  await vi.advanceTimersByTimeAsync(0);
  return { shell, controller, storage, style, parts: modules!.parts, escape_key: () => escape_key() };
}

const SETTINGS = { activePetId: "viza", scale: 1, bubbleMaxWidthPx: 292, roamMode: "fixed", onboardingSeen: true, language: "en", identity: "worker" };

describe("life modules inside the page", () => {
  it("start: the identity lines, the pet's stars, the weekly count and the live pet", async () => {
    const s = await started(SETTINGS);
    expect(s.shell.args_of("get_identity_lines")).toEqual([{ id: "worker" }]);
    expect(s.shell.args_of("get_intimacy")).toEqual([{ petId: "viza" }]);
    expect(s.controller.modules.intimacy.stars()).toBe(5);
    await vi.advanceTimersByTimeAsync(500);
    expect(s.storage.json(STORAGE_KEYS.shareLive)).toMatchObject({ petId: "viza", animation: "idle" });
    expect(s.storage.json(STORAGE_KEYS.weekly)).toMatchObject({ animCounts: { idle: 1 } });
    expect(s.parts.intimacy.badge_shown(false, false)).toBe(true);
    s.controller.stop();
  });

  it("the menu's escape leaves with a line, digs, and the boss key ends it on the spot", async () => {
    const s = await started(SETTINGS);
    s.shell.deliver("menu-open", null);
    s.shell.deliver("menu-start-escape", null);
    expect(s.controller.modules.escape.phase()).toBe("escaping");
    expect(s.parts.bubble.state.get()!.text).toBe("Taking a lazy little break. Bye~");
    expect(s.storage.json(STORAGE_KEYS.weekly)).toMatchObject({ escapes: 1, lines: 1 });
    await vi.advanceTimersByTimeAsync(1_700);
    expect(s.controller.player()!.currentAnimation).toBe("dig-hole");
    // 600 ms of frames, seen at the player's next 40 ms tick, then 100 ms.
    await vi.advanceTimersByTimeAsync(800);
    expect(s.controller.modules.escape.phase()).toBe("gone");
    expect(s.controller.modules.escape.trace_rect()).not.toBeNull();
    s.shell.deliver("boss-key", { active: true });
    expect(s.controller.modules.escape.phase()).toBe("idle");
    expect(s.parts.escape.trace.get()).toBeNull();
    expect(s.parts.bubble.state.get()).toBeNull();
    s.controller.stop();
  });

  it("a clicked trace brings the pet back at its own opacity", async () => {
    const s = await started(SETTINGS);
    s.shell.deliver("menu-start-escape", null);
    await vi.advanceTimersByTimeAsync(2_500);
    expect(s.style).toMatchObject({ opacity: "0", visibility: "hidden" });
    s.controller.pointer.press();
    expect(s.controller.modules.escape.phase()).toBe("returning");
    await vi.advanceTimersByTimeAsync(600 + 600 + 600);
    expect(s.controller.modules.escape.phase()).toBe("idle");
    expect(s.style).toEqual({ opacity: "0.85", transition: "", visibility: "" });
    s.controller.stop();
  });

  it("the Escape key cancels a leave in progress", async () => {
    const s = await started(SETTINGS);
    s.shell.deliver("menu-start-escape", null);
    s.escape_key();
    expect(s.controller.modules.escape.phase()).toBe("idle");
    s.controller.stop();
  });

  it("a dance from the menu makes the capybara active and goes on through the pet change", async () => {
    const s = await started(SETTINGS);
    s.shell.deliver("menu-start-dance", null);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.shell.args_of("list_dances")).toEqual([{ pet: "capybara" }]);
    expect(s.shell.args_of("set_settings").at(-1)!.settings).toMatchObject({ activePetId: "capybara" });
    await vi.advanceTimersByTimeAsync(0);
    expect(s.shell.args_of("get_pet_manifest").at(-1)).toEqual({ id: "capybara" });
    expect(s.controller.modules.dance.dancing()).toBe(true);
    expect(s.controller.state.chainActive).toBe(true);
    expect(s.parts.dance.view.get().source).toBe("http://127.0.0.1:17631/api/dance/capybara/dance-01.webm");
    expect(s.shell.args_of("set_dance_active")).toEqual([{ active: true }]);
    s.shell.deliver("boss-key", { active: true });
    expect(s.controller.modules.dance.dancing()).toBe(false);
    s.controller.stop();
    expect(s.shell.args_of("set_dance_active").at(-1)).toEqual({ active: false });
  });

  it("the unlock scene, the import bubbles and a mouth-mode pick speak through the one bubble", async () => {
    const s = await started(SETTINGS);
    s.shell.deliver("system-unlocked", {});
    expect(s.parts.bubble.state.get()!.text).toBe("You're back! I missed you!");
    s.shell.deliver("site-import-result", { ok: false, error: "bad zip" });
    expect(s.parts.bubble.state.get()!.text).toBe("Couldn't add your buddy: bad zip");
    s.shell.deliver("menu-mode-picked", { kind: "mouth", id: "salty" });
    expect(s.parts.bubble.state.get()!.text).toBe("Coasting");
    s.controller.stop();
  });
});
