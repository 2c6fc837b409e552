// The pet menu's fixed tables and the arithmetic of its card, flyouts and window.

import type { CursorHitContext } from "../../lib/hit_context";
import { clamp, usable_scale } from "../../lib/hit_context";
import type { LocalizedText, PageLanguage } from "../../lib/language";
import { pick_text } from "../../lib/language";
import { MOUTH_MODES, ROAM_MODES } from "../../lib/mode_lists";
import { pet_display_name, type PetEntry } from "../../lib/pet_display_name";

export const MENU_TEXTS = {
  windowTitle: { zh: "Tovik Felba 菜单", en: "Tovik Felba Menu" },
  behavior: { zh: "行为", en: "Behavior" },
  choosePet: { zh: "选择精灵", en: "Choose Pet" },
  mouthMode: { zh: "嘴替模式", en: "Mouthpiece Mode" },
  escape: { zh: "摸鱼遁", en: "Slack-Off Escape" },
  dance: { zh: "露一手", en: "Show Off" },
  share: { zh: "分享这一刻", en: "Share This Moment" },
  settings: { zh: "设置...", en: "Settings..." },
  quit: { zh: "退出全部", en: "Quit" },
  danceSound: { zh: "跳舞声音开/关", en: "Dance sound on/off" },
} as const satisfies Record<string, LocalizedText>;

export const CARD_WIDTH = 176;
export const STRIP_WIDTH = 174;
export const MARGIN = 20;
export const WORK_INSET = 10;
export const FLYOUT_ROW = 32;
export const FLYOUT_PADDING = 12;
export const MIN_CARD_LIMIT = 160;
export const VISIBILITY_POLL_MS = 500;
export const BLUR_GRACE_MS = 400;

/** The settings keys the menu reads; the whole object goes back with `set_settings`. */
export interface MenuSettings {
  language?: string;
  activePetId: string;
  roamMode?: string;
  mouthMode?: string;
  danceSound?: boolean;
  hiddenBundledPetIds?: string[] | null;
  petNames?: Record<string, string> | null;
  petAvatars?: Record<string, string> | null;
  [key: string]: unknown;
}

export interface Intimacy {
  petId: string;
  score: number;
  stars: number;
}

export type FlyoutKind = "roam" | "pet" | "mouth";

export interface FlyoutEntry {
  id: string;
  label: string;
  checked: boolean;
}

export function flyout_entries(
  kind: FlyoutKind,
  settings: MenuSettings,
  pets: readonly PetEntry[],
  language: PageLanguage,
): FlyoutEntry[] {
  if (kind === "pet") {
    const hidden = new Set(settings.hiddenBundledPetIds ?? []);
    return pets
      .filter((p) => p.imported || !hidden.has(p.id))
      .map((p) => ({
        id: p.id,
        label: pet_display_name(settings, pets, p.id, language),
        checked: p.id === settings.activePetId,
      }));
  }
  const [modes, current] = kind === "roam" ? [ROAM_MODES, settings.roamMode] : [MOUTH_MODES, settings.mouthMode];
  return modes.map((m) => ({ id: m.id, label: pick_text(m, language), checked: m.id === current }));
}

/** The settings key a flyout's choice sets. */
export const FLYOUT_KEY: Readonly<Record<FlyoutKind, "roamMode" | "activePetId" | "mouthMode">> = {
  roam: "roamMode",
  pet: "activePetId",
  mouth: "mouthMode",
};

export interface Hearts {
  filled: string;
  empty: string;
  score: string;
}

/** Without intimacy data the pet shows one star and no score. */
export function hearts(intimacy: Intimacy | null): Hearts {
  const stars = intimacy ? intimacy.stars : 1;
  const score = intimacy ? intimacy.score : 0;
  return {
    filled: "♥".repeat(Math.min(5, Math.max(0, stars))),
    empty: "♡".repeat(Math.max(0, 5 - stars)),
    score: `${Math.round(score)}/500`,
  };
}

/** The flyout's top in the strip: at its row, moved up so that it ends 4 px above the strip's bottom, never above 4. */
export function flyout_top(row_top: number, strip_height: number, flyout_height: number): number {
  return Math.min(row_top, Math.max(4, strip_height - flyout_height - 4));
}

export function flyout_estimate(entries: number): number {
  return entries * FLYOUT_ROW + FLYOUT_PADDING;
}

export interface MenuGeometry {
  /** The card's height limit, logical pixels. */
  limit: number;
  scrollable: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Where the menu window goes: the card beside the cursor on the side with more
 * room, inside the work area with room for the widest window (flyout open) so a
 * flyout opened later still fits. `content` is the card's content height in
 * logical pixels; the result's position and size are physical pixels.
 */
export function menu_geometry(ctx: CursorHitContext, content: number, flyout_open: boolean): MenuGeometry {
  const s = usable_scale(ctx);
  const m = Math.round(MARGIN * s);
  const limit = Math.max(MIN_CARD_LIMIT, (ctx.workHeight - 20) / s - 40);
  const shown = Math.min(content, limit);
  const cw = Math.round(CARD_WIDTH * s);
  const width = Math.round(((flyout_open ? CARD_WIDTH + STRIP_WIDTH : CARD_WIDTH) + 2 * MARGIN) * s);
  const widest = Math.round((CARD_WIDTH + STRIP_WIDTH + 2 * MARGIN) * s);
  const height = Math.round((shown + 2 * MARGIN) * s);
  const right_half = ctx.cursorX > ctx.workX + ctx.workWidth / 2;
  const lower_half = ctx.cursorY > ctx.workY + ctx.workHeight / 2;
  const x = right_half ? ctx.cursorX - cw - m : ctx.cursorX - m;
  const y = lower_half ? ctx.cursorY + m - height : ctx.cursorY - m;
  return {
    limit,
    scrollable: content > limit,
    x: clamp(x, ctx.workX + WORK_INSET, ctx.workX + ctx.workWidth - widest - WORK_INSET),
    y: clamp(y, ctx.workY + WORK_INSET, ctx.workY + ctx.workHeight - height - WORK_INSET),
    width,
    height,
  };
}
