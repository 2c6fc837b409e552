// What every section of the settings page reads from the view: the settings
// copy and its one way of change, the loaded pet data, and the page services.

import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { PageLanguage } from "../../lib/language";
import type { Timers } from "../../lib/timers";
import type { ModalStack } from "./modal_stack";
import type { PendingName, TabKey } from "./settings_form";
import type {
  IdentityEntry,
  IdentityLines,
  IntimacyRecord,
  PageSettings,
  PetEntry,
  PetManifest,
  SettingsPatch,
} from "./settings_types";
import type { AvatarImages } from "./avatar_images";

/** What the page takes from its surroundings; tests give their own. */
export interface SettingsDeps {
  timers: Timers;
  now: () => number;
  api_base: () => Promise<string>;
  fetch: typeof fetch;
  random: () => number;
  images: AvatarImages;
}

export interface SettingsCtx {
  settings: PageSettings;
  lang: PageLanguage;
  tab: TabKey;
  pets: PetEntry[];
  intimacy: IntimacyRecord | null;
  stars: number;
  manifest: PetManifest | null;
  identities: IdentityEntry[];
  apiBase: string;
  version: string;
  pendingName: PendingName | null;
  setPendingName: (pending: PendingName | null) => void;
  patch: (patch: SettingsPatch) => void;
  toast: (text: string) => void;
  refreshPets: () => Promise<void>;
  identityLines: (id: string) => Promise<IdentityLines>;
  modals: ModalStack;
  deps: SettingsDeps;
}

export const SettingsContext = createContext<SettingsCtx | null>(null);

export function useSettings(): SettingsCtx {
  const ctx = useContext(SettingsContext);
  if (!ctx) throw new Error("settings section outside the settings view");
  return ctx;
}
