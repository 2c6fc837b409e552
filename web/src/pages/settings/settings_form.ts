// The settings form's rules, free of the page: how controls map onto settings
// keys, the pet card's numbers, and what an incoming "settings-changed" asks of
// the page.

import { is_escape_animation } from "../../lib/escape";
import type { PageLanguage } from "../../lib/language";
import type { IntimacyRecord, PageSettings, PetEntry, PetManifest, SettingsPatch } from "./settings_types";

export const SAVE_DELAY_MS = 200;
export const TOAST_MS = 2600;
export const RESET_CONFIRM_MS = 3000;
export const NAME_SAVE_DELAY_MS = 500;
export const NAME_LIMIT = 24;
export const DEFAULT_PET_ID = "zestimor";

export const TABS = ["appearance", "behavior", "mouthpiece", "advanced", "about"] as const;
export type TabKey = (typeof TABS)[number];

export const BUBBLE_FONT_SIZES = [12, 13, 14, 16, 18] as const;
export const BUBBLE_WIDTHS = [240, 292, 340, 400] as const;
export const BUBBLE_STYLES = ["soft", "comic", "glass", "terminal"] as const;
export const IDLE_THRESHOLDS_S = [30, 45, 90, 180] as const;
export const IDLE_FREQUENCIES_S = [30, 60, 120, 240] as const;
export const STAR_THRESHOLDS = [0, 50, 150, 300, 500] as const;
export const MAX_SCORE = 500;

/** Counts and cuts by Unicode code points, as every limit of the page does. */
export function code_points(text: string): number {
  return Array.from(text).length;
}

export function cut_code_points(text: string, limit: number): string {
  const chars = Array.from(text);
  return chars.length <= limit ? text : chars.slice(0, limit).join("");
}

export function apply_patch(settings: PageSettings, patch: SettingsPatch): PageSettings {
  return { ...settings, ...patch };
}

/**
 * A "settings-changed" that arrives while a change of this page still waits for
 * its save: the payload is the newer state of everything else, and the keys
 * this page changed are laid over it so that the waiting save does not lose them.
 */
export function merge_incoming(incoming: PageSettings, unsaved: SettingsPatch | null): PageSettings {
  return unsaved ? apply_patch(incoming, unsaved) : incoming;
}

export interface IncomingReaction {
  /** The active pet is not in the list: another window imported or removed one. */
  refresh_pets: boolean;
  /** Another pet became active: drop the name being typed and load that pet's data. */
  reload_pet: boolean;
}

export function react_to_settings_changed(
  incoming: PageSettings,
  pets: readonly PetEntry[],
  shown_pet_id: string | null,
): IncomingReaction {
  return {
    refresh_pets: !pets.some((p) => p.id === incoming.activePetId),
    reload_pet: incoming.activePetId !== shown_pet_id,
  };
}

// ---- slider and control mappings ----

export const scale_to_slider = (scale: number) => Math.round(scale * 100);
export const slider_to_scale = (value: number) => value / 100;
export const opacity_to_slider = (opacity_pct: number) => 100 - opacity_pct;
export const slider_to_opacity = (value: number) => 100 - value;
export const speed_to_slider = (walking_speed_px: number) => walking_speed_px / 4;
export const slider_to_speed = (value: number) => value * 4;

/** The font size after a press of "−" (-1) or "+" (+1); an unlisted size counts as 14. */
export function step_font_size(current: number, direction: -1 | 1): number {
  let at = BUBBLE_FONT_SIZES.indexOf(current as (typeof BUBBLE_FONT_SIZES)[number]);
  if (at < 0) at = BUBBLE_FONT_SIZES.indexOf(14);
  const next = Math.min(BUBBLE_FONT_SIZES.length - 1, Math.max(0, at + direction));
  return BUBBLE_FONT_SIZES[next]!;
}

export const COLOR_RESET: SettingsPatch = { brightness: 100, saturation: 100, contrast: 100 };

// ---- the pet card ----

export function stars_of(intimacy: IntimacyRecord | null): number {
  return intimacy ? intimacy.stars : 1;
}

export interface HeartsView {
  hearts: string;
  score_text: string;
  progress_pct: number;
  /** Points to the next star, or null at five stars. */
  to_next: number | null;
}

export function hearts_view(intimacy: IntimacyRecord | null): HeartsView {
  const stars = stars_of(intimacy);
  const score = intimacy ? intimacy.score : 0;
  const filled = Math.max(0, Math.min(5, stars));
  return {
    hearts: "♥".repeat(filled) + "♡".repeat(Math.max(0, 5 - stars)),
    score_text: `${Math.round(score)}/${MAX_SCORE}`,
    progress_pct: Math.min(100, (score / MAX_SCORE) * 100),
    to_next: stars < 5 ? Math.max(0, Math.ceil((STAR_THRESHOLDS[Math.max(0, stars)] ?? MAX_SCORE) - score)) : null,
  };
}

export function catalogue_name(pet: PetEntry | undefined, language: PageLanguage): string {
  if (!pet) return "";
  return (language === "en" ? pet.nameEn : pet.nameZh) || "";
}

/** The user's name for the pet, else its catalogue name in the page language, else its id. */
export function pet_display_name(settings: PageSettings, pets: readonly PetEntry[], id: string, language: PageLanguage): string {
  const own = settings.petNames?.[id];
  if (typeof own === "string" && own !== "") return own;
  return catalogue_name(pets.find((p) => p.id === id), language) || id;
}

export interface PendingName {
  petId: string;
  text: string;
}

export function card_name(
  settings: PageSettings,
  pets: readonly PetEntry[],
  pending: PendingName | null,
  language: PageLanguage,
): string {
  if (pending && pending.petId === settings.activePetId) return pending.text;
  return pet_display_name(settings, pets, settings.activePetId, language);
}

export function visible_pets(settings: PageSettings, pets: readonly PetEntry[]): PetEntry[] {
  const hidden = new Set(settings.hiddenBundledPetIds ?? []);
  return pets.filter((p) => p.imported || !hidden.has(p.id));
}

/** What "Switch Pet" makes active: the next visible pet, wrapping; null for an empty list. */
export function next_pet_id(settings: PageSettings, pets: readonly PetEntry[]): string | null {
  const list = visible_pets(settings, pets);
  if (list.length === 0) return null;
  const at = list.findIndex((p) => p.id === settings.activePetId);
  return list[(at + 1) % list.length]!.id;
}

/** The `petNames` map once a typed name is saved: blank removes the pet's entry. */
export function names_after_edit(names: Record<string, string>, pet_id: string, typed: string): Record<string, string> {
  const next = { ...names };
  const trimmed = typed.trim();
  if (trimmed === "") delete next[pet_id];
  else next[pet_id] = trimmed;
  return next;
}

// ---- behaviour tab ----

/** Animations offered for clicks and self-play: marked as actions, not escapes, "heart-hands" from 2 stars. */
export function action_animations(manifest: PetManifest | null, stars: number): string[] {
  const animations = manifest?.animations;
  if (!animations || typeof animations !== "object") return [];
  return Object.keys(animations).filter((name) => {
    const record = animations[name];
    if (!record || record.action !== true) return false;
    if (is_escape_animation(name, record)) return false;
    return !(name === "heart-hands" && stars < 2);
  });
}

export function click_pool(settings: PageSettings, pet_id: string, actions: readonly string[]): string[] {
  const stored = settings.clickActionPools?.[pet_id];
  return Array.isArray(stored) ? stored : [...actions];
}

/** The whole pools map after ticking or unticking one animation of the active pet. */
export function toggle_pool_entry(
  settings: PageSettings,
  pet_id: string,
  actions: readonly string[],
  name: string,
  ticked: boolean,
): Record<string, string[]> {
  const pool = click_pool(settings, pet_id, actions);
  const next = ticked ? (pool.includes(name) ? pool : [...pool, name]) : pool.filter((n) => n !== name);
  return { ...(settings.clickActionPools ?? {}), [pet_id]: next };
}

// ---- reset ----

export type ResetPress = { kind: "arm"; armed_at: number } | { kind: "reset" };

/** A second press within the confirmation window resets; any other press (re)arms. */
export function press_reset(armed_at: number, now: number): ResetPress {
  if (armed_at > 0 && now - armed_at < RESET_CONFIRM_MS) return { kind: "reset" };
  return { kind: "arm", armed_at: now };
}
