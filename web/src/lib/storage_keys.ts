// Keys of the pages' shared browser storage. Each belongs to one page part, which
// alone writes it; they are listed together so that no two parts pick the same one.

export const STORAGE_KEYS = {
  /** The installation's anonymous id (a random UUID). */
  anonId: "tovik_anon_id",
  /** An old per-pet intimacy record, moved to the back end once and removed. */
  intimacyLegacy: "tovik.intimacy.v1",
  /** Recently said lines and when each was said. */
  linesDedupe: "tovik.lines.dedupe.v1",
  /** The pet's live state as the share page reads it. */
  shareLive: "tovik.share.live.v1",
  /** The weekly statistics. */
  weekly: "tovik.weekly.v1",
  /** "1" once the first-run hint about the left-Ctrl gate has been scheduled. */
  gateTipInstall: "tovik.gateTip.install",
  /** How many gate hints were shown. */
  gateTipCount: "tovik.gateTip.count",
  /** Time (ms) of the last gate hint. */
  gateTipLastAt: "tovik.gateTip.lastAt",
  /** The last scene and when each scene last fired. */
  sceneCooldown: "tovik.scene.cooldown.v1",
  /** Dates of the last morning and night greetings. */
  greet: "tovik.greet.v1",
  /** The date on which each once-a-day behaviour line was last said. */
  behaviorLines: "tovik.behavior-lines.v1",
  /** The chosen share template per card kind. */
  shareTemplate: "tovik.share.tpl.v1",
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

/** The page's browser storage, or null where reaching it throws (storage switched off). */
export function page_storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
