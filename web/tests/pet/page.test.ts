import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../src/shell/fake";
import { use_transport } from "../../src/shell";
import { PetController } from "../../src/pages/pet/pet_controller";
import type { PetModules } from "../../src/pages/pet/seams";
import { recording_modules, RecordingContext, shell_pet_deps } from "./fixtures";

beforeEach(() => vi.useFakeTimers({ now: new Date(2026, 0, 5, 10, 0, 0).getTime() }));
afterEach(() => vi.useRealTimers());

const FRAME = 64;
const PET_JSON = {
  id: "viza",
  frame: { width: FRAME, height: FRAME },
  sheet: { columns: 4, rows: 3 },
  animations: {
    idle: { row: 0, frames: 2, frameDurationsMs: [100, 100], loop: true },
    stretch: { row: 1, frames: 2, frameDurationsMs: [100, 100] },
    waving: { row: 2, frames: 2, frameDurationsMs: [100, 100], action: true },
  },
};

function setup(settings: Record<string, unknown> | null, options: { broken?: string[] } = {}) {
  const shell = new FakeShell("pet");
  use_transport(shell);
  shell.window.scale = 1;
  if (settings) shell.handle("get_settings", () => settings);
  else shell.refuse("get_settings", "boom");
  shell.handle("get_pet_manifest", (a) => {
    if (options.broken?.includes(String(a.id))) throw `read ${a.id}: not found`;
    return { ...PET_JSON, id: a.id };
  });
  for (const cmd of ["set_pet_hit_band", "set_pet_hit_mask", "set_window_geometry", "set_settings", "frontend_dbg", "log_frontend_error"]) {
    shell.handle(cmd, () => null);
  }
  shell.handle("get_cursor_hit_context", () => ({
    cursorX: 5,
    cursorY: 5,
    windowX: 0,
    windowY: 0,
    windowWidth: 340,
    windowHeight: 400,
    scaleFactor: 1,
    workX: 0,
    workY: 0,
    workWidth: 1920,
    workHeight: 1040,
  }));
  const ctx = new RecordingContext();
  const canvas = { width: 0, height: 0, getContext: () => ctx };
  const rec = recording_modules();
  const errors: [string, unknown][] = [];
  const heartbeat = vi.fn(() => () => {});
  const controller = new PetController(
    shell_pet_deps({
      local_hour: () => 10,
      canvas: () => canvas,
      start_heartbeat: heartbeat,
      report_error: (context, error) => errors.push([context, error]),
      modules: (): PetModules => rec.modules,
    }),
  );
  return { shell, controller, canvas, ctx, rec, errors, heartbeat };
}

describe("pet page start", () => {
  it("loads the active pet, places it centred above the bottom and sends its shape", async () => {
    const s = setup({ activePetId: "viza", scale: 1, bubbleMaxWidthPx: 292, petX: null, petY: null, onboardingSeen: true });
    await s.controller.start();
    expect(s.errors).toEqual([]);
    expect(s.shell.args_of("get_pet_manifest")).toEqual([{ id: "viza" }]);
    expect(s.shell.args_of("set_window_geometry")).toEqual([{ label: "pet", x: 790, y: 676, width: 340, height: 400 }]);
    expect([s.canvas.width, s.canvas.height]).toEqual([340, 400]);
    // Region 16..47 of a 64-pixel frame drawn 184.32 wide at (77.84, 140): 2.88 logical pixels a frame pixel.
    expect(s.shell.args_of("set_pet_hit_band")).toEqual([{ band: { x: 124, y: 186, width: 92, height: 92 } }]);
    expect(s.shell.args_of("set_pet_hit_mask")[0]!.maskBase64).toBe("AQEB".repeat(1024));
    expect(s.controller.player()?.currentAnimation).toBe("idle");
    expect(s.heartbeat).toHaveBeenCalledTimes(1);
    expect(s.controller.ready()).toBe(true);
    s.controller.stop();
  });

  it("a saved position off every monitor is clamped so the band stays inside the work area", async () => {
    const s = setup({ activePetId: "viza", scale: 1, bubbleMaxWidthPx: 292, petX: -5000, petY: 300, onboardingSeen: true });
    await s.controller.start();
    expect(s.shell.args_of("set_window_geometry").at(-1)).toMatchObject({ x: -124, y: 300 });
    expect(s.controller.state.position).toEqual({ x: -124, y: 300 });
    s.controller.stop();
  });

  it("falls back to the default pet and corrects the settings", async () => {
    const s = setup({ activePetId: "viza", scale: 1, bubbleMaxWidthPx: 292, onboardingSeen: true }, { broken: ["viza"] });
    await s.controller.start();
    expect(s.shell.args_of("get_pet_manifest")).toEqual([{ id: "viza" }, { id: "zestimor" }]);
    expect(s.controller.state.petId).toBe("zestimor");
    expect(s.shell.args_of("set_settings")[0]!.settings).toMatchObject({ activePetId: "zestimor" });
    expect(String(s.shell.args_of("log_frontend_error")[0]!.msg)).toMatch(/viza.*read viza: not found/);
    s.controller.stop();
  });

  it("fails the start when the default pet itself cannot be loaded", async () => {
    const s = setup(null, { broken: ["zestimor"] });
    await s.controller.start();
    expect(s.errors.map(([context]) => context)).toEqual(["init failed"]);
    expect(s.shell.args_of("set_window_geometry")).toEqual([]);
  });

  it("sends open-onboarding with the pet's centre 1 s after start while onboarding was not seen", async () => {
    const s = setup({ activePetId: "viza", scale: 1, bubbleMaxWidthPx: 292, onboardingSeen: false });
    await s.controller.start();
    vi.advanceTimersByTime(1000);
    expect(s.shell.emitted.filter((e) => e.event === "open-onboarding")).toEqual([
      { event: "open-onboarding", payload: { x: 790 + 124 + 46, y: 676 + 186 + 46 } },
    ]);
    s.controller.stop();
  });
});

describe("two monitors side by side", () => {
  // 0..1920 and 1920..3840; like the back end, the work area given is that of the monitor holding the window's centre.
  const MONITORS = [
    { workX: 0, workY: 0, workWidth: 1920, workHeight: 1040 },
    { workX: 1920, workY: 0, workWidth: 1920, workHeight: 1040 },
  ];
  function two_monitors(settings: Record<string, unknown>) {
    const s = setup({ activePetId: "viza", scale: 1, bubbleMaxWidthPx: 292, roamMode: "fixed", onboardingSeen: true, ...settings });
    let at = { x: 0, y: 0 };
    s.shell.handle("set_window_geometry", (a) => void (at = { x: Number(a.x), y: Number(a.y) }));
    s.shell.handle("get_cursor_hit_context", () => {
      const centre = at.x + 170;
      const monitor = MONITORS.find((m) => centre >= m.workX && centre < m.workX + m.workWidth) ?? MONITORS[centre < 0 ? 0 : 1]!;
      return { cursorX: 5, cursorY: 5, windowX: at.x, windowY: at.y, windowWidth: 340, windowHeight: 400, scaleFactor: 1, ...monitor };
    });
    return { ...s, window: () => at };
  }

  /** The mouse moved by `distance` in steps of 20 px, holding the pet by the middle of its band. */
  async function drag(s: ReturnType<typeof two_monitors>, distance: number) {
    const start = s.controller.state.position;
    const cursor = { x: start.x + 170, y: start.y + 232 };
    s.controller.pointer.press();
    for (let moved = 0; moved < distance; moved += 20) {
      // The mouse stops at the desktop's right edge.
      const dx = Math.min(20, 3839 - cursor.x);
      cursor.x += dx;
      // Where the pointer is in the page: a pet held back by the clamp falls behind the mouse.
      const p = s.controller.state.position;
      s.controller.pointer.move(dx, 0, { x: cursor.x - p.x, y: cursor.y - p.y });
      await vi.advanceTimersByTimeAsync(16); // the cursor polls run between the moves
    }
    s.controller.pointer.release();
    await vi.advanceTimersByTimeAsync(300);
  }

  it("a drag of 2000 px carries the pet onto the second monitor and the drop is kept there", async () => {
    const s = two_monitors({ petX: null, petY: null });
    await s.controller.start();
    expect(s.window()).toEqual({ x: 790, y: 676 });
    await drag(s, 2000);
    // Held at the first monitor's edge for the few pixels until the mouse left it, then carried on.
    const dropped = s.window();
    expect(dropped.x).toBeGreaterThan(2790 - 20);
    expect(dropped.x).toBeLessThanOrEqual(2790);
    expect(s.controller.state.workArea).toEqual({ x: 1920, y: 0, width: 1920, height: 1040 });
    expect(s.shell.args_of("set_settings").at(-1)!.settings).toMatchObject({ petX: dropped.x, petY: 676, roamMode: "fixed" });
    // On the second monitor the drag is kept inside that monitor's work area.
    await drag(s, 2000);
    expect(s.window().x).toBe(3840 - 124 - 92);
    s.controller.stop();
  });

  it("a saved position on the second monitor is kept at start", async () => {
    const s = two_monitors({ petX: 2600, petY: 500 });
    await s.controller.start();
    expect(s.window()).toEqual({ x: 2600, y: 500 });
    expect(s.controller.state.workArea).toEqual({ x: 1920, y: 0, width: 1920, height: 1040 });
    s.controller.stop();
  });
});

describe("pet page events", () => {
  async function started() {
    const s = setup({ activePetId: "viza", scale: 1, bubbleMaxWidthPx: 292, roamMode: "fixed", onboardingSeen: true });
    await s.controller.start();
    s.rec.calls.length = 0;
    return s;
  }

  it("the boss key hides the pet and brings it back stretching, with a pause and a line", async () => {
    const s = await started();
    s.shell.deliver("boss-key", { active: true });
    expect(s.controller.state.bossHidden).toBe(true);
    expect(s.rec.said()).toEqual([
      "speech.hide_bubble()",
      "escape.reset_escape_for_boss()",
      "dance.stop_dance(false)",
    ]);
    const polls = s.shell.args_of("get_cursor_hit_context").length;
    vi.advanceTimersByTime(800);
    expect(s.shell.args_of("get_cursor_hit_context").length).toBe(polls);
    s.rec.calls.length = 0;
    s.shell.deliver("boss-key", { active: false });
    expect(s.controller.state.bossHidden).toBe(false);
    expect(s.controller.player()?.currentAnimation).toBe("stretch");
    expect(s.controller.state.bossReturnPauseEnd).toBe(Date.now() + 3000);
    expect(s.rec.said()).toEqual(['speech.show_bubble("<bossReturn>")', "intimacy.greet_morning()"]);
    s.controller.stop();
  });

  it("a new scale resizes and moves the window and sends the band again", async () => {
    const s = await started();
    const settings = { ...(s.controller.settings() ?? {}), scale: 2 };
    s.shell.deliver("settings-changed", settings);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.shell.args_of("set_window_geometry").at(-1)).toMatchObject({ width: 369, height: 585 });
    expect(s.shell.args_of("set_pet_hit_band")).toHaveLength(2);
    s.controller.stop();
  });

  it("the idle pet paints when its frame changes, not at every tick; a new layout paints at once", async () => {
    const s = await started();
    const painted = () => s.ctx.draws.length;
    await vi.advanceTimersByTimeAsync(200);
    const settled = painted();
    // Idle is two frames of 100 ms: 25 ticks of 40 ms meet 10 frames.
    await vi.advanceTimersByTimeAsync(1000);
    expect(painted() - settled).toBe(10);
    const n = painted();
    s.shell.deliver("settings-changed", { ...(s.controller.settings() ?? {}), scale: 2 });
    await vi.advanceTimersByTimeAsync(0);
    expect(painted()).toBe(n + 1);
    expect(s.ctx.last?.size).toBeCloseTo(512 * 0.72, 6);
    s.controller.stop();
  });

  it("another active pet is loaded and kept inside the work area", async () => {
    const s = await started();
    s.shell.deliver("settings-changed", { ...(s.controller.settings() ?? {}), activePetId: "nene" });
    await vi.advanceTimersByTimeAsync(0);
    expect(s.controller.state.petId).toBe("nene");
    expect(s.rec.calls).toContain("escape.cancel_escape()");
    expect(s.rec.calls).toContain('stats.set_live_pet("nene")');
    s.controller.stop();
  });

  it("menu-open holds the click reaction; pet-force-interactive takes the mouse at once", async () => {
    const s = await started();
    s.shell.deliver("menu-open", {});
    expect(s.controller.state.menuOpen).toBe(true);
    s.shell.deliver("menu-closed", {});
    expect(s.controller.state.menuOpen).toBe(false);
    s.controller.state.interactive = false;
    s.shell.deliver("pet-force-interactive", { x: 1, y: 2 });
    expect(s.controller.state.interactive).toBe(true);
    s.controller.stop();
  });
});
