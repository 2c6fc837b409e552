// Rules of the pet rows, the Remove Pets dialog, the package import's outcome,
// the avatar editor's geometry and the profile editor.

import type { PageLanguage } from "../../lib/language";
import { code_points, cut_code_points, DEFAULT_PET_ID } from "./settings_form";
import type { PageSettings, PetEntry, PetManifest, PetProfile, SettingsPatch } from "./settings_types";

export const QUOTE_LIMIT = 30;
export const STORY_LIMIT = 120;
export const TAG_LIMIT = 4;
export const AVATAR_PREVIEW_PX = 222;
export const AVATAR_OUTPUT_PX = 128;
export const AVATAR_ZOOM_MIN = 50;
export const AVATAR_ZOOM_MAX = 300;
export const DUPLICATE_PET = "DUPLICATE_PET";

// ---- Remove Pets dialog ----

export function removable_pets(settings: PageSettings, pets: readonly PetEntry[]): PetEntry[] {
  const hidden = new Set(settings.hiddenBundledPetIds ?? []);
  return pets.filter((p) => p.removable && (p.imported || !hidden.has(p.id)));
}

export function restorable_pets(settings: PageSettings, pets: readonly PetEntry[]): PetEntry[] {
  const hidden = new Set(settings.hiddenBundledPetIds ?? []);
  return pets.filter((p) => !p.imported && p.removable && hidden.has(p.id));
}

/** Hiding a built-in pet; the active one hands over to the default pet, which is never hidden. */
export function hide_builtin_patch(settings: PageSettings, pet_id: string): SettingsPatch {
  const old = settings.hiddenBundledPetIds ?? [];
  let hidden = old.includes(pet_id) ? [...old] : [...old, pet_id];
  if (settings.activePetId !== pet_id) return { hiddenBundledPetIds: hidden };
  hidden = hidden.filter((id) => id !== DEFAULT_PET_ID);
  return { hiddenBundledPetIds: hidden, activePetId: DEFAULT_PET_ID };
}

export function restore_builtin_patch(settings: PageSettings, pet_id: string): SettingsPatch {
  return { hiddenBundledPetIds: (settings.hiddenBundledPetIds ?? []).filter((id) => id !== pet_id) };
}

// ---- package import ----

export type ImportOutcome = { kind: "ok" } | { kind: "ask_overwrite" } | { kind: "failed"; error: string };

export function import_outcome(error: string | null, was_overwrite: boolean): ImportOutcome {
  if (error === null) return { kind: "ok" };
  if (error.includes(DUPLICATE_PET) && !was_overwrite) return { kind: "ask_overwrite" };
  return { kind: "failed", error };
}

// ---- avatar editor ----

export interface Size {
  width: number;
  height: number;
}

export interface Offset {
  x: number;
  y: number;
}

/** The drawn scale: at 100 % the image's shorter side fills the circle. */
export function avatar_scale(image: Size, zoom_pct: number): number {
  return (AVATAR_PREVIEW_PX / Math.min(image.width, image.height)) * (zoom_pct / 100);
}

export function clamp_avatar_offset(image: Size, zoom_pct: number, offset: Offset): Offset {
  const s = avatar_scale(image, zoom_pct);
  const mx = Math.max(0, (image.width * s - AVATAR_PREVIEW_PX) / 2);
  const my = Math.max(0, (image.height * s - AVATAR_PREVIEW_PX) / 2);
  // "+ 0" turns a clamped -0 into 0.
  const clamp = (v: number, m: number) => Math.min(m, Math.max(-m, v)) + 0;
  return { x: clamp(offset.x, mx), y: clamp(offset.y, my) };
}

/** Where the image lands on the 128 × 128 output canvas. */
export function avatar_output_rect(image: Size, zoom_pct: number, offset: Offset): { left: number; top: number; width: number; height: number } {
  const f = (avatar_scale(image, zoom_pct) * AVATAR_OUTPUT_PX) / AVATAR_PREVIEW_PX;
  const width = image.width * f;
  const height = image.height * f;
  const half = AVATAR_OUTPUT_PX / 2;
  return {
    left: half - width / 2 + (offset.x * AVATAR_OUTPUT_PX) / AVATAR_PREVIEW_PX,
    top: half - height / 2 + (offset.y * AVATAR_OUTPUT_PX) / AVATAR_PREVIEW_PX,
    width,
    height,
  };
}

export interface FrameCell {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The idle animation's cells, offered as avatars; none without an idle animation or a frame size. */
export function idle_frame_cells(manifest: PetManifest | null): FrameCell[] {
  const idle = manifest?.animations?.idle;
  const width = manifest?.frame?.width;
  const height = manifest?.frame?.height;
  if (!idle || typeof width !== "number" || typeof height !== "number" || width <= 0 || height <= 0) return [];
  const row = typeof idle.row === "number" ? idle.row : 0;
  const frames = typeof idle.frames === "number" ? idle.frames : 0;
  const cells: FrameCell[] = [];
  for (let i = 0; i < frames; i++) cells.push({ x: i * width, y: row * height, width, height });
  return cells;
}

export function avatars_without(settings: PageSettings, pet_id: string): Record<string, string> {
  const next = { ...(settings.petAvatars ?? {}) };
  delete next[pet_id];
  return next;
}

// ---- profile ----

export function shown_profile(settings: PageSettings, pet_id: string, manifest: PetManifest | null): PetProfile | null {
  const own = settings.petProfiles?.[pet_id];
  if (own && typeof own === "object") return own;
  const bundled = manifest?.profile;
  return bundled && typeof bundled === "object" ? bundled : null;
}

/** A text pair in the page language, falling back to the other language when empty. */
export function localized_or_other(text: { zh?: string; en?: string } | null | undefined, language: PageLanguage): string {
  if (!text) return "";
  const first = language === "en" ? text.en : text.zh;
  const second = language === "en" ? text.zh : text.en;
  return (first || second || "").toString();
}

export function profile_tags(profile: PetProfile, language: PageLanguage): string[] {
  const en = profile.tagsEn ?? [];
  if (language === "en" && en.length > 0) return en;
  return profile.tags ?? [];
}

export interface ProfileDraft {
  quoteZh: string;
  quoteEn: string;
  storyZh: string;
  storyEn: string;
  tags: string[];
  tagsDirty: boolean;
  tagInput: string;
}

/** The editor's fields hold no more than their limits, also when a bundled text is longer. */
export function profile_draft(profile: PetProfile | null): ProfileDraft {
  return {
    quoteZh: cut_quote(profile?.quote?.zh ?? ""),
    quoteEn: cut_quote(profile?.quote?.en ?? ""),
    storyZh: cut_story(profile?.story?.zh ?? ""),
    storyEn: cut_story(profile?.story?.en ?? ""),
    tags: (profile?.tags ?? []).slice(0, TAG_LIMIT),
    tagsDirty: false,
    tagInput: "",
  };
}

export const cut_quote = (text: string) => cut_code_points(text, QUOTE_LIMIT);
export const cut_story = (text: string) => cut_code_points(text, STORY_LIMIT);
export { code_points };

/** Enter in the tag input: its trimmed text joins the tags while there is room. */
export function add_tag(draft: ProfileDraft): ProfileDraft {
  const tag = draft.tagInput.trim();
  if (tag === "" || draft.tags.length >= TAG_LIMIT) return draft;
  return { ...draft, tags: [...draft.tags, tag], tagsDirty: true, tagInput: "" };
}

export function remove_tag(draft: ProfileDraft, index: number): ProfileDraft {
  return { ...draft, tags: draft.tags.filter((_, i) => i !== index), tagsDirty: true };
}

/** The whole `petProfiles` map with the pet's entry replaced by the draft. */
export function profiles_after_save(
  settings: PageSettings,
  pet_id: string,
  draft: ProfileDraft,
  shown: PetProfile | null,
): Record<string, PetProfile> {
  const pair = (zh: string, en: string) => {
    const z = zh.trim();
    const e = en.trim();
    return z === "" && e === "" ? null : { zh: z, en: e };
  };
  const profile: PetProfile = {
    quote: pair(draft.quoteZh, draft.quoteEn),
    story: pair(draft.storyZh, draft.storyEn),
    tags: [...draft.tags],
    // English tags no longer match once the Chinese ones were edited.
    tagsEn: draft.tagsDirty ? [] : [...(shown?.tagsEn ?? [])],
  };
  return { ...(settings.petProfiles ?? {}), [pet_id]: profile };
}
