// A pet as the pages list it, and the name the user knows it by.

import type { PageLanguage } from "./language";

/** One entry of `get_all_pets`. */
export interface PetEntry {
  id: string;
  nameZh: string;
  nameEn: string;
  species?: string;
  escapeAnimation?: string | null;
  escapeDurationMs?: number | null;
  removable?: boolean;
  avatarKind?: string;
  imported: boolean;
  dance: boolean;
}

export interface PetNameSettings {
  petNames?: Record<string, string> | null;
}

/** The user's own name for the pet when set, else its name in the page's language, else its id. */
export function pet_display_name(
  settings: PetNameSettings | null | undefined,
  pets: readonly PetEntry[],
  pet_id: string,
  language: PageLanguage,
): string {
  const own = settings?.petNames?.[pet_id];
  if (typeof own === "string" && own !== "") return own;
  const entry = pets.find((p) => p.id === pet_id);
  const name = language === "en" ? entry?.nameEn : entry?.nameZh;
  return typeof name === "string" && name !== "" ? name : pet_id;
}
