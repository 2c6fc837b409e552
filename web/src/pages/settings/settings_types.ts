// The records the settings page receives from the back end, in their page form.

import type { LocalizedText } from "../../lib/language";

export interface PetProfile {
  quote?: LocalizedText | null;
  story?: LocalizedText | null;
  tags?: string[];
  tagsEn?: string[];
}

/** The settings as the pages see them: `accountToken` is only whether a session is stored. */
export interface PageSettings {
  petName: string;
  petNames: Record<string, string>;
  activePetId: string;
  scale: number;
  opacityPct: number;
  brightness: number;
  saturation: number;
  contrast: number;
  bubbleStyle: string;
  bubbleFontSizePx: number;
  bubbleMaxWidthPx: number;
  roamMode: string;
  walkingSpeedPx: number;
  idleSelfPlay: boolean;
  idleThresholdMs: number;
  idleActionFrequencyMs: number;
  idleAction: string;
  clickActionMode: string;
  clickAction: string;
  clickActionPools: Record<string, string[]>;
  moyudunAutoEnabled: boolean;
  moyudunIntervalMin: number;
  moyudunDurationMin: number;
  bossKeyEnabled: boolean;
  trayDisguiseEnabled: boolean;
  language: string;
  autoStart: boolean;
  alwaysOnTop: boolean;
  clickThroughEnabled: boolean;
  reducedMotion: boolean;
  starBadgeVisible: boolean;
  linesEnabled: boolean;
  gestureLinesEnabled: boolean;
  sceneLinesEnabled: boolean;
  timedLinesEnabled: boolean;
  lineFrequencyMin: number;
  mouthMode: string;
  identity: string;
  customLines: string[];
  lineBlacklist: string[];
  autoUpdateChecks: boolean;
  petVisible: boolean;
  onboardingSeen: boolean;
  petX: number | null;
  petY: number | null;
  petAvatars: Record<string, string>;
  petProfiles: Record<string, PetProfile>;
  hiddenBundledPetIds: string[];
  danceSound: boolean;
  accountToken: boolean;
  accountName: string;
}

/** The keys a page may change; the account fields belong to the account commands. */
export type SettingsPatch = Partial<Omit<PageSettings, "accountToken" | "accountName">>;

export interface PetEntry {
  id: string;
  nameZh: string;
  nameEn: string;
  species: string;
  escapeAnimation: string;
  escapeDurationMs: number;
  removable: boolean;
  avatarKind: string;
  imported: boolean;
  dance: boolean;
}

export interface IntimacyRecord {
  petId: string;
  score: number;
  stars: number;
}

export interface IdentityEntry {
  id: string;
  name: string;
  nameEn: string;
  builtin: boolean;
}

export interface ManifestAnimation {
  row?: number;
  frames?: number;
  action?: boolean;
  escape?: boolean;
}

export interface PetManifest {
  frame?: { width?: number; height?: number };
  animations?: Record<string, ManifestAnimation>;
  profile?: PetProfile;
  [key: string]: unknown;
}

export interface LineEntry {
  id?: string;
  text: string;
  text_en?: string;
}

export interface IdentityLines {
  modes?: Record<string, LineEntry[]>;
}

export interface DanceSyncResult {
  added: number;
  total: number;
  version: string;
}

export interface RuntimeSnapshot {
  version: string;
  identifier: string;
  httpPort: number;
  uptimeSecs: number;
}
