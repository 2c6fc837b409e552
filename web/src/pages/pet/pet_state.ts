// The pet page's shared state. Each flag has one writer (named beside it); the
// other parts of the page only read it.

import type { Rect } from "./motion/layout";

export type EscapePhase = "idle" | "escaping" | "gone" | "returning";
export type BehaviourKindName = "idle" | "waiting" | "doze";

export interface BehaviourKind {
  kind: BehaviourKindName;
  /** Milliseconds since 1970 at which the behaviour ends. */
  until: number;
}

/** The settings as the pages receive them; the page reads only some keys. */
export type PetSettings = Record<string, unknown>;

export const DEFAULT_PET_ID = "zestimor";

export interface PetPageState {
  /** Last settings received (`get_settings`, then every "settings-changed"); null without. */
  settings: PetSettings | null;
  /** The pet being shown. */
  petId: string;
  /** Window part: set and cleared by "boss-key". */
  bossHidden: boolean;
  /** Window part: a left press on the pet is in progress, and it became a drag. */
  pointerDown: boolean;
  dragging: boolean;
  /** Set by "menu-open", cleared by "menu-closed". */
  menuOpen: boolean;
  /** The page is hidden (document visibility). */
  pageHidden: boolean;
  /** Chain part (the dance raises it too while it plays). */
  chainActive: boolean;
  rapid: boolean;
  /** Behaviour loop. */
  behaviour: BehaviourKind;
  lastInteractionAt: number;
  selfPlayHoldUntil: number;
  /** Window top-left corner on the screen, physical pixels with fractions. */
  position: { x: number; y: number };
  /** Work area of the pet's monitor, from the last cursor poll that gave one. */
  workArea: Rect | null;
  /** Physical pixels per logical pixel. */
  scale: number;
  /** Cursor on the screen from the last poll. */
  cursor: { x: number; y: number } | null;
  /** Times before which roaming does not move the pet. */
  roamPauseEnd: number;
  bossReturnPauseEnd: number;
  /** Top of the star badge in logical pixels (the badge reads it). */
  starTop: number | null;
  /** true: the window takes the mouse; false: click-through; null: not yet applied. */
  interactive: boolean | null;
}

export function initial_state(now: number): PetPageState {
  return {
    settings: null,
    petId: DEFAULT_PET_ID,
    bossHidden: false,
    pointerDown: false,
    dragging: false,
    menuOpen: false,
    pageHidden: false,
    chainActive: false,
    rapid: false,
    behaviour: { kind: "idle", until: 0 },
    lastInteractionAt: now,
    selfPlayHoldUntil: 0,
    position: { x: 0, y: 0 },
    workArea: null,
    scale: 1,
    cursor: null,
    roamPauseEnd: 0,
    bossReturnPauseEnd: 0,
    starTop: null,
    interactive: null,
  };
}

export function dozing(state: PetPageState, now: number): boolean {
  return state.behaviour.kind === "doze" && now < state.behaviour.until;
}

export function setting_number(settings: PetSettings | null, key: string, fallback: number): number {
  const value = settings?.[key];
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

export function setting_bool(settings: PetSettings | null, key: string, fallback: boolean): boolean {
  const value = settings?.[key];
  return typeof value === "boolean" ? value : fallback;
}

export function setting_string(settings: PetSettings | null, key: string, fallback: string): string {
  const value = settings?.[key];
  return typeof value === "string" ? value : fallback;
}
