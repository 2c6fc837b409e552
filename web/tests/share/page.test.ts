import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "../../src/shell/fake";
import { shell_op } from "../../src/shell/transport";
import { currentWindow, dialog, invoke, listen, use_transport } from "../../src/shell";
import { system_timers } from "../../src/lib/timers";
import { STORAGE_KEYS } from "../../src/lib/storage_keys";
import { bytes_to_base64 } from "../../src/pages/share/card_export";
import type { SheetFit } from "../../src/lib/pet_images";
import {
  filter_library,
  library_lines,
  PREVIEW_MS,
  ShareController,
  type DanceClip,
  type ExportCanvas,
  type Mp4Kit,
} from "../../src/pages/share/share_controller";
import { FakeCardContext } from "./fake_canvas";
import type { CardContext } from "../../src/pages/share/card_layout";
import { h } from "preact";
import { ShareView } from "../../src/pages/share/SharePage";
import { mount, type Mounted } from "../support/mini_dom";
import { MemoryStorage } from "../support/memory_storage";

const NOW = new Date(2026, 0, 7, 10, 0, 0).getTime(); // a Wednesday; its week starts 2026-01-05
beforeEach(() => vi.useFakeTimers({ now: NOW }));
afterEach(() => vi.useRealTimers());

const PET_JSON = {
  frame: { width: 64, height: 64 },
  sheet: { columns: 4 },
  animations: {
    idle: { row: 0, frames: 2, frameDurationsMs: [100, 100] },
    waving: { row: 1, frames: 4, frameDurationsMs: [200, 200, 200, 200] },
    "dig-hole": { row: 2, frames: 2, frameDurationsMs: [500, 500], escape: true },
    "ufo-abduct": { row: 3, frames: 2, frameDurationsMs: [500, 500], escape: true },
    "dig-hole-return": { row: 4, frames: 2 },
    sleep: { row: 5, frames: 2 },
  },
};

const PETS = [
  { id: "zestimor", nameZh: "泽", nameEn: "Zest", imported: false, dance: false },
  { id: "viza", nameZh: "维", nameEn: "Viza", imported: false, dance: false },
  { id: "capybara", nameZh: "卡", nameEn: "Capy", imported: false, dance: true },
  { id: "my-cat", nameZh: "猫", nameEn: "Cat", imported: true, dance: false },
];

const LINES = {
  modes: {
    coasting: [
      { id: "c1", text: "摸鱼中", text_en: "Coasting along" },
      { id: "c2", text: "只有中文" },
    ],
    salty: [{ id: "s1", text: "又加班", text_en: "Overtime again" }],
  },
};

interface Options {
  settings?: Record<string, unknown> | null;
  save_path?: string | null;
  write?: (args: Record<string, unknown>) => unknown;
  random?: number;
  mp4?: Partial<Mp4Kit>;
  png?: () => Promise<Blob>;
  stored?: Record<string, string>;
  load_sheet?: (petId: string, fit: Promise<SheetFit | null>) => Promise<CanvasImageSource>;
  hidden?: boolean;
  yield_to_page?: () => Promise<void>;
  preview?: () => CardContext | null;
}

function setup(options: Options = {}) {
  const shell = new FakeShell("share");
  use_transport(shell);
  const settings = options.settings === undefined ? { language: "en", activePetId: "viza", identity: "worker", hiddenBundledPetIds: [] } : options.settings;
  if (settings) shell.handle("get_settings", () => settings);
  else shell.refuse("get_settings", "boom");
  shell.handle("get_all_pets", () => PETS);
  shell.handle("get_pet_manifest", (a) => ({ ...PET_JSON, id: a.id }));
  shell.handle("get_intimacy", (a) => ({ petId: a.petId, score: 160, stars: 3 }));
  shell.handle("list_dances", () => [{ file: "Dance-01.WEBM", durationMs: 9500, source: "builtin", lines: [] }]);
  shell.handle("get_identity_lines", () => LINES);
  shell.handle("set_settings", () => null);
  shell.handle("log_frontend_error", () => null);
  shell.handle("write_binary_file", options.write ?? (() => null));
  shell.handle(shell_op("dialog", "save"), () => (options.save_path === undefined ? "C:\\Users\\me\\card.gif" : options.save_path));
  const storage = new MemoryStorage();
  for (const [key, value] of Object.entries(options.stored ?? {})) storage.setItem(key, value);
  const warnings: string[] = [];
  const errors: [string, unknown][] = [];
  const clipboard: Blob[] = [];
  const dance_calls: string[] = [];
  let dance_length: number | null = null;
  const dance: DanceClip = {
    set_clip: (pet, file) => void dance_calls.push(`clip ${pet}/${file}`),
    length_ms: () => dance_length,
    draw: () => void dance_calls.push("draw"),
    pause: () => void dance_calls.push("pause"),
    resume: () => void dance_calls.push("resume"),
    seek: async (t) => void dance_calls.push(`seek ${Math.round(t)}`),
    audio: async () => Promise.reject(new Error("no sound")),
    thumbnail: () => {},
  };
  const encoded: { frames: number; audio: unknown }[] = [];
  const mp4: Mp4Kit = {
    has_encoder: () => true,
    config_supported: async () => true,
    encode: async (request) => {
      encoded.push({ frames: request.frames, audio: request.audio });
      return new Uint8Array([9, 9]);
    },
    ...options.mp4,
  };
  const export_contexts: FakeCardContext[] = [];
  const preview = new FakeCardContext();
  const export_canvas = (): ExportCanvas => ({
    ctx: (export_contexts[export_contexts.length] = new FakeCardContext()),
    pixels: () => new Uint8ClampedArray(16),
    png: options.png ?? (async () => new Blob(["png"])),
    image: () => ({}) as CanvasImageSource,
  });
  const window_state = { hidden: options.hidden === true };
  const controller = new ShareController({
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, handler),
    window: currentWindow(),
    timers: system_timers,
    now: () => Date.now(),
    clock: () => Date.now() - NOW,
    random: () => options.random ?? 0,
    storage: () => storage,
    load_sheet: options.load_sheet ?? (async () => ({}) as CanvasImageSource),
    visible: () => !window_state.hidden,
    preview_scale: () => 0.5,
    boxes: () => null,
    report_error: (context, error) => errors.push([context, error]),
    warn: (message) => void warnings.push(message),
    save_dialog: (o) => dialog.save(o),
    export_canvas,
    clipboard_png: async (png) => void clipboard.push(png),
    mp4,
    dance,
    preview: options.preview ?? (() => preview),
    yield_to_page: options.yield_to_page ?? (async () => {}),
  });
  return {
    shell,
    storage,
    controller,
    warnings,
    errors,
    clipboard,
    dance_calls,
    encoded,
    set_dance_length: (ms: number | null) => (dance_length = ms),
    preview,
    export_contexts,
    set_hidden: (hidden: boolean) => {
      window_state.hidden = hidden;
      controller.visibility_changed();
    },
    live: (record: Record<string, unknown>) => storage.setItem(STORAGE_KEYS.shareLive, JSON.stringify({ petId: "viza", animation: "idle", line: "", danceFile: "", at: 1, ...record })),
  };
}

async function started(options: Options = {}) {
  const t = setup(options);
  await t.controller.start();
  await vi.advanceTimersByTimeAsync(0);
  return t;
}

describe("start", () => {
  it.each([
    ["en", "Share This Moment"],
    ["zh-CN", "分享这一刻"],
  ])("titles the window for language %s and loads the active pet", async (language, title) => {
    const t = await started({ settings: { language, activePetId: "viza" } });
    expect(t.shell.window.title).toBe(title);
    expect(t.shell.args_of("get_pet_manifest")).toEqual([{ id: "viza" }]);
    expect(t.shell.args_of("get_intimacy")).toEqual([{ petId: "viza" }]);
    expect(t.controller.state.stars).toBe(3);
    expect(t.controller.state.sprite?.manifest.animations.waving).toBeDefined();
    // Viza has no dance library.
    expect(t.shell.args_of("list_dances")).toEqual([]);
  });

  it("lists the dances of a pet with a dance library", async () => {
    const t = await started({ settings: { language: "en", activePetId: "capybara" } });
    expect(t.shell.args_of("list_dances")).toEqual([{ pet: "capybara" }]);
    expect(t.controller.state.danceList.map((d) => d.file)).toEqual(["Dance-01.WEBM"]);
  });

  it("follows settings-changed: the language retitles, another active pet reloads", async () => {
    const t = await started();
    t.shell.deliver("settings-changed", { language: "zh-CN", activePetId: "my-cat" });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.shell.window.title).toBe("分享这一刻");
    expect(t.shell.args_of("get_pet_manifest").at(-1)).toEqual({ id: "my-cat" });
  });

  it("keeps the previous sprite when the new pet's sheet cannot be read", async () => {
    const t = await started();
    const before = t.controller.state.sprite;
    t.shell.refuse("get_pet_manifest", "read my-cat: not found");
    t.shell.deliver("settings-changed", { language: "en", activePetId: "my-cat" });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.controller.state.sprite).toBe(before);
    expect(t.warnings).toContain("share sprite load failed");
  });

  it("releases the last pet's sheet once the next one is shown, and keeps it when the next fails", async () => {
    const sheets: { pet: string; closed: boolean; close(): void }[] = [];
    const load_sheet = async (pet: string) => {
      const sheet = { pet, closed: false, close: () => void (sheet.closed = true) };
      sheets.push(sheet);
      return sheet as unknown as CanvasImageSource;
    };
    const t = await started({ load_sheet });
    t.shell.deliver("settings-changed", { language: "en", activePetId: "my-cat" });
    await vi.advanceTimersByTimeAsync(0);
    t.shell.refuse("get_pet_manifest", "read nene: not found");
    t.shell.deliver("settings-changed", { language: "en", activePetId: "nene" });
    await vi.advanceTimersByTimeAsync(0);
    // Nene's sheet came without a manifest to draw it by: released too.
    expect(sheets.map((sheet) => [sheet.pet, sheet.closed])).toEqual([
      ["viza", true],
      ["my-cat", false],
      ["nene", true],
    ]);
    expect(t.controller.state.sprite?.bitmap).toBe(sheets[1]);
  });

  it("writes a failed start to the console and a failed subscription to the error log", async () => {
    const t = setup({ settings: null });
    t.shell.connect_error = "no events";
    await t.controller.start();
    expect(t.warnings).toContain("share init failed");
    expect(t.errors.map((e) => e[0])).toContain("event subscribe failed");
    expect(t.shell.window.title).toBe("分享这一刻");
  });
});

describe("the sheet", () => {
  // A pet of 512-pixel frames in a known grid, so the sheet can be decoded smaller.
  const BIG = { ...PET_JSON, frame: { width: 512, height: 512 }, sheet: { columns: 4, rows: 6 } };
  const recording = () => {
    const sheets: { pet: string; target: number | null; closed: boolean; close(): void }[] = [];
    const load_sheet = async (pet: string, fit: Promise<SheetFit | null>) => {
      const wanted = await fit;
      const sheet = { pet, target: wanted?.target ?? null, closed: false, close: () => void (sheet.closed = true) };
      sheets.push(sheet);
      return sheet as unknown as CanvasImageSource;
    };
    return { sheets, load_sheet };
  };
  const live_sheets = (sheets: { pet: string; target: number | null; closed: boolean }[]) =>
    sheets.filter((s) => !s.closed).map((s) => [s.pet, s.target]);

  it("hidden, follows the live pet and its changes but decodes and draws nothing until shown", async () => {
    const r = recording();
    const t = setup({ hidden: true, load_sheet: r.load_sheet });
    t.shell.handle("get_pet_manifest", (a) => ({ ...BIG, id: a.id }));
    await t.controller.start();
    t.live({ animation: "waving", line: "Hi" });
    await vi.advanceTimersByTimeAsync(1000);
    expect([t.controller.drawn_animation(), t.controller.state.line]).toEqual(["waving", "Hi"]);
    t.shell.deliver("settings-changed", { language: "en", activePetId: "my-cat" });
    await vi.advanceTimersByTimeAsync(500);
    expect(r.sheets).toEqual([]);
    expect(t.preview.images).toEqual([]);
    expect(t.preview.texts).toEqual([]);

    // Shown: the new pet's sheet, decoded for the preview's half-size frames, and drawn.
    t.set_hidden(false);
    await vi.advanceTimersByTimeAsync(40);
    expect(live_sheets(r.sheets)).toEqual([["my-cat", 256]]);
    expect(t.controller.state.sprite?.bitmap).toBe(r.sheets[0]);
    expect(t.preview.sources.at(-1)).toBe(r.sheets[0]);

    // Hidden again: released; shown again: decoded again.
    t.set_hidden(true);
    expect(live_sheets(r.sheets)).toEqual([]);
    expect(t.controller.state.sprite).toBe(null);
    t.set_hidden(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(live_sheets(r.sheets)).toEqual([["my-cat", 256]]);
    t.controller.stop();
  });

  it.each([
    ["hidden at start", true],
    ["shown at start, then hidden", false],
  ])("shown while the pet's manifest is on its way (%s), decodes the sheet once it comes", async (_, hidden) => {
    const r = recording();
    const t = setup({ hidden, load_sheet: r.load_sheet });
    let give: () => void = () => {};
    t.shell.handle("get_pet_manifest", (a) => new Promise((resolve) => (give = () => resolve({ ...BIG, id: a.id }))));
    void t.controller.start();
    await vi.advanceTimersByTimeAsync(0);
    if (!hidden) t.set_hidden(true);
    t.set_hidden(false);
    give();
    await vi.advanceTimersByTimeAsync(0);
    expect(live_sheets(r.sheets)).toEqual([["viza", 256]]);
    expect(t.controller.state.sprite?.bitmap).toBe(r.sheets.find((s) => !s.closed));
    t.controller.stop();
  });

  it("a sheet that comes after the window was hidden is released at once", async () => {
    let finish: () => void = () => {};
    const sheet = { closed: false, close: () => void (sheet.closed = true) };
    const t = await started({
      hidden: true,
      load_sheet: () => new Promise((resolve) => (finish = () => resolve(sheet as unknown as CanvasImageSource))),
    });
    t.set_hidden(false);
    await vi.advanceTimersByTimeAsync(0);
    t.set_hidden(true);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(sheet.closed).toBe(true);
    expect(t.controller.state.sprite).toBe(null);
    t.controller.stop();
  });

  it("an export draws from a sheet decoded for the card's own size, released when it ends", async () => {
    const r = recording();
    const t = setup({ load_sheet: r.load_sheet });
    t.shell.handle("get_pet_manifest", (a) => ({ ...BIG, id: a.id }));
    await t.controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(live_sheets(r.sheets)).toEqual([["viza", 256]]);
    await t.controller.copy_image();
    expect(r.sheets.map((s) => [s.target, s.closed])).toEqual([
      [256, false],
      [512, true],
    ]);
    expect(t.export_contexts[0]!.sources).toEqual([r.sheets[1]]);
    // The preview goes on with its own sheet.
    await vi.advanceTimersByTimeAsync(40);
    expect(t.preview.sources.at(-1)).toBe(r.sheets[0]);
    t.controller.stop();
  });
});

describe("live sync", () => {
  it("takes the live animation, dance and new lines of the active pet only", async () => {
    const t = await started();
    t.live({ petId: "other", animation: "waving", line: "not mine" });
    await vi.advanceTimersByTimeAsync(500);
    expect([t.controller.state.liveAnim, t.controller.state.line]).toEqual(["idle", expect.any(String)]);
    t.live({ animation: "waving", line: "Hello there", danceFile: "" });
    await vi.advanceTimersByTimeAsync(500);
    expect(t.controller.state.liveAnim).toBe("waving");
    expect(t.controller.state.line).toBe("Hello there");
    expect(t.controller.drawn_animation()).toBe("waving");
  });

  it("keeps a typed line while the pet repeats its line, and takes the pet's next one", async () => {
    const t = await started();
    t.live({ line: "first" });
    await vi.advanceTimersByTimeAsync(500);
    t.controller.type_line("my own words");
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.controller.state.line).toBe("my own words");
    t.live({ line: "second" });
    await vi.advanceTimersByTimeAsync(500);
    expect(t.controller.state.line).toBe("second");
  });

  it("leaves the line alone with syncing off", async () => {
    const t = await started();
    t.controller.set_sync(false);
    t.controller.type_line("mine");
    t.live({ line: "pet line" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.controller.state.line).toBe("mine");
  });

  it("fills an empty line from the library once, 650 ms after start", async () => {
    const t = await started({ random: 0.99 });
    await vi.advanceTimersByTimeAsync(649);
    expect(t.controller.state.line).toBe("");
    await vi.advanceTimersByTimeAsync(1);
    expect(t.controller.state.line).toBe("Overtime again");
    const typed = await started();
    typed.controller.type_line("typed");
    await vi.advanceTimersByTimeAsync(650);
    expect(typed.controller.state.line).toBe("typed");
  });
});

describe("weekly numbers", () => {
  const week = (weekKey: string, lines: number) => JSON.stringify({ weekKey, lines, companionSec: 60, escapes: 1, animCounts: { waving: 4 } });

  it("reads the week anew every 5 s, on focus and when the weekly card is chosen", async () => {
    const t = await started();
    t.storage.setItem(STORAGE_KEYS.weekly, week("2026-01-05", 7));
    expect(t.controller.state.weekly.lines).toBe(0);
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.controller.state.weekly.lines).toBe(7);
    t.storage.setItem(STORAGE_KEYS.weekly, week("2026-01-05", 8));
    t.shell.set_focused(true);
    expect(t.controller.state.weekly.lines).toBe(8);
    t.storage.setItem(STORAGE_KEYS.weekly, week("2026-01-05", 9));
    t.controller.set_card("weekly");
    expect(t.controller.state.weekly.lines).toBe(9);
  });

  it("shows zeros for a record of another week or one that cannot be read", async () => {
    const t = await started();
    for (const stored of [week("2025-12-29", 40), "{broken", JSON.stringify([1, 2])]) {
      t.storage.setItem(STORAGE_KEYS.weekly, stored);
      t.controller.refresh_weekly();
      expect(t.controller.state.weekly).toEqual({ weekKey: "2026-01-05", lines: 0, companionSec: 0, escapes: 0, animCounts: {} });
    }
  });

  it("fills the weekly render state with the week's number, range and best moment", async () => {
    const t = await started();
    t.storage.setItem(STORAGE_KEYS.weekly, week("2026-01-05", 3));
    t.controller.set_card("weekly");
    expect(t.controller.render_state()).toMatchObject({ card: "weekly", tpl: "forest", weekN: 2, weekRange: "Jan 5–11", bestAnimId: "waving", stars: 3 });
  });
});

describe("templates", () => {
  it.each([
    ["nothing stored", null, { mood: "sage", quote: "apricot", weekly: "forest" }],
    ["valid choices", { mood: "cream", quote: "forest", weekly: "sage" }, { mood: "cream", quote: "forest", weekly: "sage" }],
    ["unknown ids keep the defaults", { mood: "neon", quote: 3, weekly: "cream" }, { mood: "sage", quote: "apricot", weekly: "cream" }],
    ["unreadable text", "{oops", { mood: "sage", quote: "apricot", weekly: "forest" }],
  ])("reads %s", (_name, stored, expected) => {
    const text = stored === null ? null : typeof stored === "string" ? stored : JSON.stringify(stored);
    const t = setup(text === null ? {} : { stored: { [STORAGE_KEYS.shareTemplate]: text } });
    expect(t.controller.state.templates).toEqual(expected);
  });

  it("stores the whole choice when one card's template changes", async () => {
    const t = await started();
    t.controller.set_card("quote");
    t.controller.set_template("cream");
    expect(JSON.parse(t.storage.getItem(STORAGE_KEYS.shareTemplate)!)).toEqual({ mood: "sage", quote: "cream", weekly: "forest" });
    expect(t.controller.render_state().tpl).toBe("cream");
  });
});

describe("pet and animation choice", () => {
  it("offers the listed animations the pet has, escapes included, in the picker's order", async () => {
    const t = await started();
    expect(t.controller.picker_animations()).toEqual(["waving", "idle", "dig-hole", "ufo-abduct"]);
  });

  it.each([
    ["following a live animation the pet has", "follow", "waving", "waving"],
    ["following one it lacks", "follow", "moonwalk", "idle"],
    ["an escape chosen", "dig-hole", "waving", "dig-hole"],
    ["the return from an escape followed live", "follow", "dig-hole-return", "dig-hole-return"],
    ["a choice the pet lacks falls back to the live one", "moonwalk", "waving", "waving"],
    ["a choice and a live animation it lacks", "moonwalk", "cartwheel", "idle"],
  ])("draws %s", async (_name, choice, live, drawn) => {
    const t = await started();
    t.live({ animation: live });
    await vi.advanceTimersByTimeAsync(500);
    t.controller.choose_animation(choice);
    expect(t.controller.drawn_animation()).toBe(drawn);
    expect(t.controller.render_state().animId).toBe(drawn);
  });

  it("draws the chosen clip, else the live clip only while following", async () => {
    const t = await started();
    t.live({ danceFile: "dance-02.webm" });
    await vi.advanceTimersByTimeAsync(500);
    expect(t.controller.drawn_dance()).toBe("dance-02.webm");
    expect(t.dance_calls).toContain("clip viza/dance-02.webm");
    t.controller.choose_animation("waving");
    expect(t.controller.drawn_dance()).toBeNull();
    t.controller.choose_dance("dance-03.webm");
    expect(t.controller.drawn_dance()).toBe("dance-03.webm");
    expect(t.controller.render_state().danceDraw).not.toBeNull();
    t.controller.choose_animation("follow");
    expect(t.controller.drawn_dance()).toBe("dance-02.webm");
  });

  it.each([
    ["the next visible pet", "viza", [], "capybara"],
    ["wrapping to the first", "my-cat", [], "zestimor"],
    ["over hidden built-in pets", "zestimor", ["viza", "capybara"], "my-cat"],
    ["the first when the active one is hidden", "viza", ["viza"], "zestimor"],
    ["an imported pet even when listed as hidden", "capybara", ["my-cat"], "my-cat"],
  ])("switches to %s", async (_name, active, hidden, next) => {
    const t = await started({ settings: { language: "en", activePetId: active, hiddenBundledPetIds: hidden, petNames: { viza: "V" } } });
    await t.controller.switch_pet();
    expect(t.shell.args_of("set_settings")).toEqual([{ settings: { language: "en", activePetId: next, hiddenBundledPetIds: hidden, petNames: { viza: "V" } } }]);
    expect(t.shell.args_of("get_pet_manifest").at(-1)).toEqual({ id: next });
  });

  it("does nothing without visible pets", async () => {
    const t = setup();
    t.shell.handle("get_all_pets", () => []);
    await t.controller.start();
    await t.controller.switch_pet();
    expect(t.shell.args_of("set_settings")).toEqual([]);
  });

  it("clears the chosen clip when the pet changes", async () => {
    const t = await started({ settings: { language: "en", activePetId: "capybara" } });
    t.controller.choose_dance("Dance-01.WEBM");
    await t.controller.switch_pet();
    expect(t.controller.state.chosenDance).toBeNull();
  });
});

describe("lines", () => {
  it.each([
    [0, "en", "Coasting along"],
    [0.4, "en", "只有中文"],
    [0.99, "zh-CN", "又加班"],
  ])("shuffle at %f in %s", async (random, language, line) => {
    const t = await started({ random, settings: { language, activePetId: "viza", identity: "worker" } });
    await t.controller.shuffle();
    expect(t.controller.state.line).toBe(line);
  });

  it("loads the identity's lines once and tries again after a failure", async () => {
    const t = await started({ settings: { language: "en", activePetId: "viza", identity: "poet" } });
    t.shell.refuse("get_identity_lines", "read poet: missing");
    await t.controller.load_identity_lines();
    expect(t.warnings).toContain("loadIdentityLines failed");
    t.shell.handle("get_identity_lines", () => LINES);
    await t.controller.shuffle();
    await t.controller.shuffle();
    expect(t.shell.args_of("get_identity_lines")).toEqual([{ id: "poet" }, { id: "poet" }]);
  });

  it("asks for the worker's lines while the settings are unknown", async () => {
    const t = setup({ settings: null });
    await t.controller.start();
    await t.controller.shuffle();
    expect(t.shell.args_of("get_identity_lines")).toEqual([{ id: "worker" }]);
  });

  it.each([
    ["all", "", ["c1", "c2", "s1"]],
    ["salty", "", ["s1"]],
    ["all", "  COAST ", ["c1"]],
    ["all", "中文", ["c2"]],
    ["coasting", "overtime", []],
  ])("filters the library by chip %s and search %j", (chip, search, ids) => {
    expect(filter_library(library_lines(LINES), chip, search).map((l) => l.id)).toEqual(ids);
  });

  it("cuts a typed line at 90 UTF-16 code units", async () => {
    const t = await started();
    t.controller.type_line("🐾".repeat(50));
    expect(t.controller.state.line).toHaveLength(90);
  });
});

describe("exports", () => {
  it("saves a GIF under the proposed name and says so", async () => {
    const t = await started();
    await t.controller.export_gif();
    const save = t.shell.args_of(shell_op("dialog", "save"));
    expect(save).toEqual([{ defaultPath: "tovik-mood-20260107.gif", filters: [{ name: "GIF", extensions: ["gif"] }] }]);
    const [write] = t.shell.args_of("write_binary_file");
    expect(write!.path).toBe("C:\\Users\\me\\card.gif");
    expect(atob(String(write!.dataBase64)).startsWith("GIF89a")).toBe(true);
    expect(t.controller.state.toast).toBe("Saved");
    expect(t.controller.state.exporting).toBe(false);
    await vi.advanceTimersByTimeAsync(2400);
    expect(t.controller.state.toast).toBeNull();
  });

  it("ends silently when the save dialog is cancelled", async () => {
    const t = await started({ save_path: null });
    await t.controller.export_gif();
    expect(t.shell.args_of("write_binary_file")).toEqual([]);
    expect(t.controller.state.toast).toBeNull();
  });

  it.each([
    ["en", "Export failed: export path not allowed"],
    ["zh-CN", "导出失败：export path not allowed"],
  ])("shows a refused write in %s and logs it with the path and size", async (language, toast) => {
    const t = await started({
      settings: { language, activePetId: "viza" },
      save_path: "C:\\Windows\\card.mp4",
      write: () => {
        throw "export path not allowed";
      },
    });
    await t.controller.export_mp4();
    expect(t.controller.state.toast).toBe(toast);
    expect(t.errors).toEqual([[`share export mp4 failed path=C:\\Windows\\card.mp4 bytes=2`, "export path not allowed"]]);
    expect(t.controller.state.exporting).toBe(false);
  });

  it("proposes the weekly MP4 name and encodes 30 frames a second over the export length", async () => {
    const t = await started();
    t.controller.set_card("weekly");
    // No counts this week: the drawn idle of 200 ms loops 500 ms, exported twice.
    await t.controller.export_mp4();
    expect(t.shell.args_of(shell_op("dialog", "save"))[0]!.defaultPath).toBe("tovik-weekly-20260107.mp4");
    expect(t.encoded).toEqual([{ frames: 30, audio: null }]);
    expect(t.shell.args_of("write_binary_file")[0]!.dataBase64).toBe(bytes_to_base64(new Uint8Array([9, 9])));
  });

  it("times a weekly export by the best moment's animation, also while a clip plays", async () => {
    const t = await started();
    t.storage.setItem(STORAGE_KEYS.weekly, JSON.stringify({ weekKey: "2026-01-05", lines: 1, companionSec: 0, escapes: 0, animCounts: { waving: 2 } }));
    t.controller.choose_dance("dance-01.webm");
    t.set_dance_length(9500);
    t.controller.set_card("weekly");
    expect(t.controller.loop_ms()).toBe(800);
    expect(t.controller.render_state().danceDraw).toBeNull();
    await t.controller.export_gif();
    expect(t.dance_calls.some((c) => c.startsWith("seek") || c === "pause")).toBe(false);
  });

  it("times a dance export by the clip once its length is known, and seeks every frame", async () => {
    const t = await started();
    t.controller.choose_dance("dance-01.webm");
    expect(t.controller.loop_ms()).toBe(500);
    t.set_dance_length(9500);
    expect(t.controller.loop_ms()).toBe(9500);
    t.set_dance_length(700);
    await t.controller.export_mp4();
    // 1400 ms at 30 frames a second; the sound could not be had, so the video is silent.
    expect(t.encoded).toEqual([{ frames: 42, audio: null }]);
    expect(t.warnings).toContain("dance audio decode failed, exporting silent mp4");
    expect(t.dance_calls.filter((c) => c === "pause" || c === "resume")).toEqual(["pause", "resume"]);
    await t.controller.export_gif();
    expect(t.dance_calls.filter((c) => c.startsWith("seek")).slice(-3)).toEqual(["seek 467", "seek 550", "seek 633"]);
  });

  it.each([
    ["no video encoder", { has_encoder: () => false }],
    ["an unsupported configuration", { config_supported: async () => false }],
  ])("shows that MP4 is unsupported with %s and writes nothing", async (_name, mp4) => {
    const t = await started({ mp4 });
    await t.controller.export_mp4();
    expect(t.controller.state.toast).toBe("MP4 export isn't supported here — use GIF instead");
    expect(t.shell.args_of(shell_op("dialog", "save"))).toEqual([]);
    expect(t.controller.state.exporting).toBe(false);
  });

  it("copies a PNG to the clipboard", async () => {
    const t = await started();
    await t.controller.copy_image();
    expect(t.clipboard).toHaveLength(1);
    expect(t.controller.state.toast).toBe("Copied to clipboard");
  });

  it("shows a canvas that gives no PNG as a failed export", async () => {
    const t = await started({ png: async () => Promise.reject(new Error("toBlob failed")) });
    await t.controller.copy_image();
    expect(t.controller.state.toast).toBe("Export failed: toBlob failed");
    expect(t.controller.state.exporting).toBe(false);
  });

  it("runs one export at a time", async () => {
    const t = await started();
    const first = t.controller.export_gif();
    await t.controller.export_mp4();
    await first;
    expect(t.shell.args_of(shell_op("dialog", "save"))).toHaveLength(1);
  });

  it("thanks the user for turning the recommendation on", async () => {
    const t = await started({ settings: { language: "zh-CN", activePetId: "viza" } });
    t.controller.set_promo(true);
    expect(t.controller.state.toast).toBe("已带上推荐语，谢谢安利 ❤️");
    t.controller.set_promo(false);
    expect(t.controller.render_state().promo).toBe(false);
  });
});

describe("page view", () => {
  let page: Mounted | null = null;
  afterEach(() => {
    page?.unmount();
    page = null;
  });

  async function view(options: Options = {}) {
    const t = setup(options);
    page = mount(h(ShareView, { controller: t.controller }));
    await vi.advanceTimersByTimeAsync(0);
    return { ...t, root: page.root, doc: page.doc };
  }

  const texts = (root: Mounted["root"], selector: string) => root.find_all(selector).map((el) => el.textContent);

  it.each([
    ["en", ["💭 Mood Card", "❝ Quote Card", "📅 Weekly Report"], "Switch Pet", "🎞 GIF"],
    ["zh-CN", ["💭 心情卡", "❝ 金句卡", "📅 陪伴周报"], "切换精灵", "🎞 GIF"],
  ])("shows the %s texts and swaps the sections for the weekly card", async (language, tabs, pill, gif) => {
    const { root } = await view({ settings: { language, activePetId: "viza" } });
    expect(texts(root, ".share-tab")).toEqual(tabs);
    expect(root.get(".share-pill").textContent).toBe(pill);
    expect(root.find_all(".share-export")[0]!.textContent).toBe(gif);
    expect(root.find(".share-line")).not.toBeNull();
    root.find_all(".share-tab")[2]!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(root.find(".share-line")).toBeNull();
    expect(root.get(".share-note.blue").textContent).toContain(language === "en" ? "every Sunday at 20:00" : "每周日 20:00");
  });

  it.each([
    ["GIF", 0, 12],
    ["MP4", 1, 30],
  ])("a %s export gives the page a turn after every frame: its label shows and the preview keeps drawing", async (_kind, button, frames) => {
    let previews = 0;
    const preview = new FakeCardContext() as unknown as CardContext;
    const labels: string[] = [];
    let previews_during = 0;
    let root!: Mounted["root"];
    const t = await view({
      settings: { language: "zh-CN", activePetId: "viza" },
      preview: () => (previews++, preview),
      yield_to_page: () => {
        labels.push(root.find_all(".share-export")[0]!.textContent);
        const before = previews;
        // A turn as the browser gives it: the preview's timer runs, then the export goes on.
        return new Promise<void>((resolve) => setTimeout(() => {
          previews_during += previews - before;
          resolve();
        }, PREVIEW_MS));
      },
      // The MP4 kit of the page: one turn per frame, as the real one takes it.
      mp4: {
        encode: async (request) => {
          for (let k = 0; k < request.frames; k++) {
            await request.frame(k);
            await request.between();
          }
          return new Uint8Array([1]);
        },
      },
    });
    root = t.root;
    t.root.find_all(".share-export")[button]!.click();
    while (t.controller.state.exporting) await vi.advanceTimersByTimeAsync(PREVIEW_MS);
    expect(labels).toHaveLength(frames);
    expect(new Set(labels)).toEqual(new Set(["导出中…"]));
    expect(previews_during).toBeGreaterThanOrEqual(frames);
    expect(t.root.find_all(".share-export")[0]!.textContent).toBe("🎞 GIF");
  });

  it("offers follow, the pet's listed animations with the escapes, and picks one", async () => {
    const { root, controller } = await view();
    root.get(".share-anim-row .share-small").click();
    await vi.advanceTimersByTimeAsync(0);
    expect(root.get(".share-dialog-head").textContent).toContain("Pick Animation");
    expect(texts(root, ".share-cell")).toEqual(["📡Follow Current", "Attention", "Idle", "Slack-Off Escape", "Slack-Off Escape"]);
    root.find_all(".share-cell")[3]!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(root.find(".share-dialog")).toBeNull();
    expect(controller.drawn_animation()).toBe("dig-hole");
    expect(root.get(".share-anim-name").textContent).toBe("Slack-Off Escape");
  });

  it("lists a dancing pet's clips under the library heading, and the empty note without clips", async () => {
    const t = await view({ settings: { language: "en", activePetId: "capybara" } });
    t.root.get(".share-anim-row .share-small").click();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.root.get(".share-dialog-section").textContent).toBe('"Show Off" Library');
    const clip = t.root.find_all(".share-cell").at(-1)!;
    expect(clip.textContent).toBe("Dance-01");
    clip.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.controller.drawn_dance()).toBe("Dance-01.WEBM");
    expect(t.root.get(".share-export-col small").textContent).toBe("🔊 Original audio");
    t.shell.handle("list_dances", () => []);
    t.shell.deliver("settings-changed", { language: "en", activePetId: "viza" });
    t.shell.deliver("settings-changed", { language: "en", activePetId: "capybara" });
    await vi.advanceTimersByTimeAsync(0);
    t.root.get(".share-anim-row .share-small").click();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.root.get(".share-dialog .share-note").textContent).toBe("Library empty — check for updates in Settings");
  });

  it("filters the line library, takes a line and counts it; Escape closes the dialog", async () => {
    const { root, doc, controller } = await view();
    root.find_all(".share-small").find((b) => b.textContent === "📑 Library")!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(texts(root, ".share-chip")).toEqual(["All", "Coasting", "Salty", "Awkward", "Hype", "Simp"]);
    expect(texts(root, ".share-library-item")).toEqual(["Coasting alongCoasting", "只有中文Coasting", "Overtime againSalty"]);
    root.get(".share-search").enter("again");
    await vi.advanceTimersByTimeAsync(0);
    expect(texts(root, ".share-library-item")).toEqual(["Overtime againSalty"]);
    root.get(".share-search").enter("nothing like it");
    await vi.advanceTimersByTimeAsync(0);
    expect(root.get(".share-library .share-note").textContent).toBe("No matching lines");
    root.get(".share-search").enter("");
    root.find_all(".share-chip")[2]!.click();
    await vi.advanceTimersByTimeAsync(0);
    root.get(".share-library-item").click();
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.state.line).toBe("Overtime again");
    expect(root.get(".share-counter").textContent).toBe("14/90");
    root.find_all(".share-small").find((b) => b.textContent === "📑 Library")!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(root.get(".share-library-item.chosen").textContent).toBe("Overtime againSalty");
    doc.key("Escape");
    await vi.advanceTimersByTimeAsync(0);
    expect(root.find(".share-dialog")).toBeNull();
  });

  it("disables the exports while one runs and shows the outcome in the toast", async () => {
    let release: (path: string | null) => void = () => {};
    const t = await view();
    t.shell.handle(shell_op("dialog", "save"), () => new Promise((resolve) => (release = resolve)));
    t.root.find_all(".share-export")[0]!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.root.find_all(".share-export").map((b) => b.getAttribute("disabled") !== null || (b as unknown as { disabled?: boolean }).disabled === true)).toEqual([true, true, true]);
    expect(t.root.find_all(".share-export")[0]!.textContent).toBe("Exporting…");
    release("D:\\cards\\a.gif");
    await vi.advanceTimersByTimeAsync(0);
    expect(t.root.get(".share-toast").textContent).toBe("Saved");
    expect(t.root.find_all(".share-export")[0]!.textContent).toBe("🎞 GIF");
    await vi.advanceTimersByTimeAsync(2400);
    expect(t.root.find(".share-toast")).toBeNull();
  });
});
