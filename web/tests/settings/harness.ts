// Renders the settings view into the mini document, with the fake shell
// answering the back end's commands the way the program does.

import { h, render } from "preact";
import { vi } from "vitest";
import { SettingsView } from "../../src/pages/settings/SettingsPage";
import type { AvatarImages } from "../../src/pages/settings/avatar_images";
import type { SettingsDeps } from "../../src/pages/settings/context";
import type { IdentityLines, PageSettings, PetEntry, PetManifest } from "../../src/pages/settings/settings_types";
import { use_transport } from "../../src/shell";
import { FakeShell } from "../../src/shell/fake";
import { system_timers } from "../../src/lib/timers";
import { all_by_text, by_text, click, elements, mount, one_by_attr, settle as settle_rounds, text, type MiniDocument, type MiniElement } from "../support/mini_dom";

export const API = "http://127.0.0.1:17631";

export function default_settings(): PageSettings {
  return {
    petName: "泽斯莫",
    petNames: {},
    activePetId: "zestimor",
    scale: 1,
    opacityPct: 85,
    brightness: 100,
    saturation: 100,
    contrast: 100,
    bubbleStyle: "soft",
    bubbleFontSizePx: 14,
    bubbleMaxWidthPx: 292,
    roamMode: "fixed",
    walkingSpeedPx: 4,
    idleSelfPlay: true,
    idleThresholdMs: 45000,
    idleActionFrequencyMs: 120000,
    idleAction: "random",
    clickActionMode: "random",
    clickAction: "waving",
    clickActionPools: {},
    moyudunAutoEnabled: true,
    moyudunIntervalMin: 45,
    moyudunDurationMin: 1,
    bossKeyEnabled: true,
    trayDisguiseEnabled: true,
    language: "zh-CN",
    autoStart: false,
    alwaysOnTop: true,
    clickThroughEnabled: true,
    reducedMotion: false,
    starBadgeVisible: true,
    linesEnabled: true,
    gestureLinesEnabled: true,
    sceneLinesEnabled: true,
    timedLinesEnabled: true,
    lineFrequencyMin: 2,
    mouthMode: "coasting",
    identity: "worker",
    customLines: [],
    lineBlacklist: [],
    autoUpdateChecks: true,
    petVisible: true,
    onboardingSeen: false,
    petX: null,
    petY: null,
    petAvatars: {},
    petProfiles: {},
    hiddenBundledPetIds: [],
    danceSound: false,
    accountToken: false,
    accountName: "",
  };
}

function builtin(id: string, nameZh: string, nameEn: string, removable: boolean): PetEntry {
  return {
    id,
    nameZh,
    nameEn,
    species: "animal",
    escapeAnimation: "dig-hole",
    escapeDurationMs: 3000,
    removable,
    avatarKind: "fixed",
    imported: false,
    dance: false,
  };
}

export const BUILTIN_PETS: PetEntry[] = [
  builtin("zestimor", "泽斯莫", "Tovik", false),
  builtin("viza", "三花猫ViZa", "ViZa (Calico)", false),
  builtin("capybara", "zu", "Doviru", false),
  builtin("xiaojue", "小觉", "Little Zen", true),
  builtin("nene", "Nene", "Nene", true),
];

export function imported_pet(id: string, nameZh: string, nameEn = nameZh): PetEntry {
  return { ...builtin(id, nameZh, nameEn, true), imported: true, avatarKind: "first-frame" };
}

export const MANIFEST: PetManifest = {
  frame: { width: 512, height: 512 },
  animations: {
    "dig-hole": { row: 5, frames: 4, action: true },
    "heart-hands": { row: 3, frames: 4, action: true },
    idle: { row: 0, frames: 3 },
    jumping: { row: 1, frames: 4, action: true },
    waving: { row: 2, frames: 4, action: true },
  },
};

export interface Backend {
  settings: PageSettings;
  pets: PetEntry[];
  lines: Record<string, IdentityLines>;
}

/** The images the avatar editor sees: every address loads as a 200 × 100 picture. */
export const fake_images: AvatarImages = {
  load: (url) =>
    url.includes("broken")
      ? Promise.reject(new Error("image load failed"))
      : Promise.resolve({ width: 200, height: 100, source: {} as CanvasImageSource, url }),
  render_avatar: (image, rect) => `data:image/png;base64,${image.url.length}:${rect.width}x${rect.height}`,
  cut_frames: (_sheet, cells) => Promise.resolve(cells.map((c) => `data:frame-${c.x}-${c.y}`)),
};

export interface Mounted {
  shell: FakeShell;
  backend: Backend;
  doc: MiniDocument;
  root: MiniElement;
  unmount: () => Promise<void>;
}

/** Lets command replies, renders and effects run to their end (no timers). */
export async function settle(): Promise<void> {
  await settle_rounds(30);
}

/** Advances the fake clock, letting everything that waits on it run. */
export async function wait(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

export interface MountOptions {
  settings?: Partial<PageSettings>;
  pets?: PetEntry[];
  stars?: number;
  score?: number;
  manifest?: PetManifest | null;
  lines?: Record<string, IdentityLines>;
  /** Extra or replaced command answers, given before the page starts. */
  prepare?: (shell: FakeShell, backend: Backend) => void;
  random?: () => number;
  deps?: Partial<SettingsDeps>;
}

/** The fake shell answering as the program does, and the page's surroundings. */
export function fake_backend(opts: MountOptions = {}): { shell: FakeShell; backend: Backend; deps: SettingsDeps } {
  const backend: Backend = {
    settings: { ...default_settings(), ...(opts.settings ?? {}) },
    pets: opts.pets ?? [...BUILTIN_PETS],
    lines: opts.lines ?? {},
  };
  const stars = opts.stars ?? 1;
  const score = opts.score ?? 0;
  const shell = new FakeShell("settings");
  shell
    .handle("get_settings", () => backend.settings)
    .handle("get_all_pets", () => backend.pets)
    .handle("get_runtime_snapshot", () => ({ version: "1.0.7", identifier: "zev.irirozedir.adu", httpPort: 17631, uptimeSecs: 3 }))
    .handle("get_identities", () => [
      { id: "worker", name: "打工人", nameEn: "Worker", builtin: true },
      { id: "student", name: "学生", nameEn: "", builtin: true },
    ])
    .handle("get_intimacy", (a) => ({ petId: a.petId, score, stars }))
    .handle("get_pet_manifest", () => {
      if (opts.manifest === null) throw "read pet.json: missing";
      return opts.manifest ?? MANIFEST;
    })
    .handle("get_identity_lines", (a) => {
      const doc = backend.lines[String(a.id)];
      if (!doc) throw `no lines for ${String(a.id)}`;
      return doc;
    })
    .handle("set_settings", (a) => {
      backend.settings = a.settings as PageSettings;
    })
    .handle("reset_settings", () => null)
    .handle("auth_me", () => null)
    .handle("log_frontend_error", () => null);
  opts.prepare?.(shell, backend);
  use_transport(shell);

  const deps: SettingsDeps = {
    timers: system_timers,
    now: () => Date.now(),
    api_base: () => Promise.resolve(API),
    fetch: (() => Promise.resolve(new Response("{}", { status: 200 }))) as typeof fetch,
    random: opts.random ?? (() => 0),
    images: fake_images,
    ...(opts.deps ?? {}),
  };
  return { shell, backend, deps };
}

export async function mount_settings(opts: MountOptions = {}): Promise<Mounted> {
  const { shell, backend, deps } = fake_backend(opts);
  const page = mount(h(SettingsView, { deps }));
  await settle();
  return {
    shell,
    backend,
    doc: page.doc,
    root: page.root,
    // The page's effect clean-ups run after the render, and they still reach for the
    // document, so it stays installed (the next mount replaces it).
    unmount: async () => {
      render(null, page.root as unknown as Element);
      await settle();
    },
  };
}

// ---- finding things on the page ----

export function visible_panel(root: MiniElement): MiniElement {
  const panels = elements(root).filter((el) => el.getAttribute("role") === "tabpanel" && !el.hasAttribute("hidden"));
  if (panels.length !== 1) throw new Error(`${panels.length} visible tab panels`);
  return panels[0]!;
}

export async function open_tab(root: MiniElement, label: string): Promise<MiniElement> {
  const tab = all_by_text(root, label, "button").find((b) => b.getAttribute("role") === "tab");
  if (!tab) throw new Error(`no tab ${label}`);
  click(tab);
  await settle();
  return visible_panel(root);
}

export function control(root: MiniElement, label: string): MiniElement {
  return one_by_attr(root, "aria-label", label);
}

/** The dialog on top (the last one in the page). */
export function top_dialog(root: MiniElement): MiniElement {
  const dialogs = elements(root).filter((el) => el.getAttribute("role") === "dialog");
  const top = dialogs[dialogs.length - 1];
  if (!top) throw new Error("no dialog open");
  return top;
}

export function dialogs(root: MiniElement): MiniElement[] {
  return elements(root).filter((el) => el.getAttribute("role") === "dialog");
}

export function toast_text(root: MiniElement): string | null {
  const toast = elements(root).find((el) => el.getAttribute("role") === "status");
  return toast ? text(toast) : null;
}

export function button(scope: MiniElement, label: string | RegExp): MiniElement {
  return by_text(scope, label, "button");
}

/** The settings the page sent with each `set_settings`. */
export function saves(shell: FakeShell): PageSettings[] {
  return shell.args_of("set_settings").map((a) => a.settings as PageSettings);
}
