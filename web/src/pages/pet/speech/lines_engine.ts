// What the pet says: identity lines by mouth mode and action tag, the user's own
// lines, the timed lines, the time-of-day line and the once-a-day behaviour lines.

import { read_stored_json, write_stored } from "../../../lib/pet_share_state";
import { local_date_string } from "../../../lib/local_date";
import { fill_placeholders } from "../../../lib/placeholders";
import { STORAGE_KEYS } from "../../../lib/storage_keys";
import type { ShowOptions } from "./bubble";
import {
  ACTION_WORD_ANIMATIONS,
  ANIMATION_ACTION_TAGS,
  BEHAVIOUR_LINES,
  REACTION_LINES,
  ROAM_MODE_LINES,
  custom_line_chance,
  normalise_mouth_mode,
  pick_karma_line,
  text_for_language,
  type BehaviourLineKey,
  type ReactionKey,
} from "./lines_tables";
import {
  random_index,
  setting_bool,
  setting_list,
  setting_num,
  setting_str,
  type BaseDeps,
  type Invoke,
  type SettingsJson,
} from "../pet_host";

export const DEDUPE_WINDOW_MS = 1_200_000;
export const DEDUPE_RECENT = 20;
export const SAID_LINE_TTL_MS = 3_500;
export const TIMED_CHECK_MS = 5_000;

export interface LineEntry {
  id: string;
  text: string;
  text_en?: string;
  animation?: string;
  action_tag?: string;
}

export interface TimezoneTable {
  periods: { start: number; key: string }[];
  lines: Record<string, Record<string, { text: string; text_en?: string }>>;
}

export interface IdentityLines {
  modes: Record<string, LineEntry[]>;
  timezones: TimezoneTable | null;
}

/** A chosen line: the text to show and whether it is one of the user's own. */
export interface SaidLine {
  text: string;
  animation: string;
  gold: boolean;
}

export interface LinesContext {
  mode: string;
  customLines: string[];
  blacklist: string[];
  language: string;
}

function is_object(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function parse_entry(v: unknown): LineEntry | null {
  if (!is_object(v) || typeof v.id !== "string" || typeof v.text !== "string") return null;
  const entry: LineEntry = { id: v.id, text: v.text };
  if (typeof v.text_en === "string") entry.text_en = v.text_en;
  if (typeof v.animation === "string") entry.animation = v.animation;
  if (typeof v.action_tag === "string") entry.action_tag = v.action_tag;
  return entry;
}

function parse_timezones(v: unknown): TimezoneTable | null {
  if (!is_object(v) || !Array.isArray(v.periods) || !is_object(v.lines)) return null;
  const periods = v.periods
    .filter((p): p is { start: number; key: string } => is_object(p) && typeof p.start === "number" && typeof p.key === "string")
    .map((p) => ({ start: p.start, key: p.key }));
  const lines: TimezoneTable["lines"] = {};
  for (const [key, by_mode] of Object.entries(v.lines)) {
    if (!is_object(by_mode)) continue;
    const modes: Record<string, { text: string; text_en?: string }> = {};
    for (const [mode, line] of Object.entries(by_mode)) {
      if (!is_object(line) || typeof line.text !== "string") continue;
      modes[mode] = typeof line.text_en === "string" ? { text: line.text, text_en: line.text_en } : { text: line.text };
    }
    lines[key] = modes;
  }
  return { periods, lines };
}

/** The reply of `get_identity_lines`, read defensively: bad entries are left out. */
export function parse_identity_lines(value: unknown): IdentityLines {
  const modes: Record<string, LineEntry[]> = {};
  if (is_object(value) && is_object(value.modes)) {
    for (const [mode, list] of Object.entries(value.modes)) {
      if (Array.isArray(list)) modes[mode] = list.map(parse_entry).filter((e): e is LineEntry => e !== null);
    }
  }
  return { modes, timezones: is_object(value) ? parse_timezones(value.timezones) : null };
}

export function entry_text(entry: LineEntry, language: string): string {
  return language === "en" && entry.text_en ? entry.text_en : entry.text;
}

export function entry_animation(entry: LineEntry): string {
  return (entry.animation !== undefined && ACTION_WORD_ANIMATIONS[entry.animation]) || "idle";
}

function mode_lines(doc: IdentityLines, mode: string): LineEntry[] | null {
  return doc.modes[normalise_mouth_mode(mode)] ?? doc.modes.coasting ?? null;
}

/** The period's line of a mode at a time of day, from the identity first, then the worker's. */
export function time_of_day_line(
  identity: TimezoneTable | null,
  worker: TimezoneTable | null,
  mode: string,
  now: number,
  language: string,
): string | null {
  const d = new Date(now);
  const minutes = d.getHours() * 60 + d.getMinutes();
  for (const table of [identity, worker]) {
    if (!table) continue;
    let key: string | null = null;
    for (const period of table.periods) {
      if (period.start > minutes) break;
      key = period.key;
    }
    const entry = key === null ? undefined : table.lines[key]?.[mode];
    if (entry) return language === "en" && entry.text_en ? entry.text_en : entry.text;
  }
  return null;
}

interface DedupeRecord {
  recent: string[];
  seenAt: Record<string, number>;
}

/** The recently said lines; read from storage once, kept in memory, written after each pick. */
export class LineDedupe {
  private record: DedupeRecord;

  constructor(private readonly deps: Pick<BaseDeps, "storage" | "clock" | "random">) {
    const v = read_stored_json(deps.storage, STORAGE_KEYS.linesDedupe);
    const recent = is_object(v) && Array.isArray(v.recent) ? v.recent.filter((x): x is string => typeof x === "string") : [];
    const seenAt: Record<string, number> = {};
    if (is_object(v) && is_object(v.seenAt)) {
      for (const [id, at] of Object.entries(v.seenAt)) if (typeof at === "number") seenAt[id] = at;
    }
    this.record = { recent: recent.slice(0, DEDUPE_RECENT), seenAt };
  }

  choose(candidates: readonly LineEntry[], blacklist: readonly string[], exclude_sleepy: boolean, language: string): LineEntry | null {
    const now = this.deps.clock();
    const usable = candidates.filter(
      (e) => !blacklist.includes(entry_text(e, language)) && !(exclude_sleepy && entry_animation(e) === "doze"),
    );
    const fresh = (e: LineEntry) => {
      const at = this.record.seenAt[e.id];
      return at === undefined || now - at >= DEDUPE_WINDOW_MS;
    };
    const passes = [
      usable.filter((e) => !this.record.recent.includes(e.id) && fresh(e)),
      usable.filter(fresh),
      usable,
    ];
    const pool = passes.find((p) => p.length > 0);
    if (!pool) return null;
    const chosen = pool[random_index(this.deps.random, pool.length)]!;
    this.remember(chosen.id, now);
    return chosen;
  }

  private remember(id: string, now: number): void {
    const recent = [id, ...this.record.recent.filter((x) => x !== id)].slice(0, DEDUPE_RECENT);
    const seenAt: Record<string, number> = {};
    for (const [k, at] of Object.entries(this.record.seenAt)) if (now - at < DEDUPE_WINDOW_MS) seenAt[k] = at;
    seenAt[id] = now;
    this.record = { recent, seenAt };
    write_stored(this.deps.storage, STORAGE_KEYS.linesDedupe, JSON.stringify(this.record));
  }
}

/** What the lines engine reads of the rest of the page. */
export interface PetActivity {
  boss_hidden(): boolean;
  dragging(): boolean;
  page_visible(): boolean;
  dozing(): boolean;
  escape_idle(): boolean;
  menu_open(): boolean;
  dancing(): boolean;
}

export interface LinesEngineDeps extends BaseDeps {
  invoke: Invoke;
  settings(): SettingsJson | null;
  show_bubble(text: string, options?: ShowOptions): void;
  /** Awards the intimacy kind "line", without a float. */
  award_line(): void;
  activity: PetActivity;
  warn?: (message: string, error: unknown) => void;
}

export class LinesEngine {
  private readonly dedupe: LineDedupe;
  private readonly cache = new Map<string, IdentityLines>();
  private readonly fetching = new Map<string, Promise<IdentityLines | null>>();
  private identity: IdentityLines | null = null;
  private worker: IdentityLines | null = null;
  private wanted_identity = "";
  private last_bubble_at: number;

  constructor(private readonly deps: LinesEngineDeps) {
    this.dedupe = new LineDedupe(deps);
    this.last_bubble_at = deps.clock();
  }

  // ---- identity lines -------------------------------------------------------

  /** Fetches the lines of the `identity` setting (and the worker's, for the time of day). */
  async load_identity(): Promise<void> {
    const id = setting_str(this.deps.settings(), "identity", "worker") || "worker";
    this.wanted_identity = id;
    const [doc, worker] = await Promise.all([this.fetch_lines(id), id === "worker" ? null : this.fetch_lines("worker")]);
    if (this.wanted_identity !== id) return;
    if (doc) this.identity = doc;
    if (id === "worker" && doc) this.worker = doc;
    else if (worker) this.worker = worker;
  }

  lines_loaded(): boolean {
    return this.identity !== null;
  }

  private fetch_lines(id: string): Promise<IdentityLines | null> {
    const cached = this.cache.get(id);
    if (cached) return Promise.resolve(cached);
    let running = this.fetching.get(id);
    if (!running) {
      running = this.deps
        .invoke("get_identity_lines", { id })
        .then((reply) => {
          const doc = parse_identity_lines(reply);
          this.cache.set(id, doc);
          return doc;
        })
        .catch((error: unknown) => {
          (this.deps.warn ?? console.warn)("get_identity_lines failed", error);
          return null;
        })
        .finally(() => this.fetching.delete(id));
      this.fetching.set(id, running);
    }
    return running;
  }

  // ---- choosing -------------------------------------------------------------

  context(): LinesContext {
    const s = this.deps.settings();
    return {
      mode: setting_str(s, "mouthMode", "coasting"),
      customLines: setting_list(s, "customLines"),
      blacklist: setting_list(s, "lineBlacklist"),
      language: setting_str(s, "language", "zh-CN"),
    };
  }

  private custom_draw(ctx: LinesContext): SaidLine | null {
    const custom = ctx.customLines.filter((t) => !ctx.blacklist.includes(t));
    if (custom.length === 0 || this.deps.random() >= custom_line_chance(custom.length)) return null;
    return { text: custom[random_index(this.deps.random, custom.length)]!, animation: "idle", gold: true };
  }

  /** The timed line: now and then one of the user's own, else a fresh non-sleepy line of the mode. */
  pick_mode_line(ctx: LinesContext = this.context()): SaidLine | null {
    const doc = this.identity;
    if (!doc) return null;
    const custom = this.custom_draw(ctx);
    if (custom) return custom;
    const lines = mode_lines(doc, ctx.mode);
    if (!lines) return null;
    const entry = this.dedupe.choose(lines, ctx.blacklist, true, ctx.language);
    return entry ? { text: entry_text(entry, ctx.language), animation: entry_animation(entry), gold: false } : null;
  }

  /** A line that suits the animation being played, preferring lines tagged for it. */
  pick_tagged_line(animation: string, allow_custom = true, ctx: LinesContext = this.context()): SaidLine | null {
    const doc = this.identity;
    if (!doc) return null;
    if (allow_custom) {
      const custom = this.custom_draw(ctx);
      if (custom) return custom;
    }
    let lines = mode_lines(doc, ctx.mode);
    if (!lines) return null;
    const tag = ANIMATION_ACTION_TAGS[animation];
    if (tag !== undefined) {
      const tagged = lines.filter((e) => e.action_tag === tag);
      if (tagged.length > 0) lines = tagged;
    }
    const entry = this.dedupe.choose(lines, ctx.blacklist, false, ctx.language);
    return entry ? { text: entry_text(entry, ctx.language), animation: entry_animation(entry), gold: false } : null;
  }

  /** The line of the corner-time scene, or null. */
  time_of_day_line(): string | null {
    const s = this.deps.settings();
    return time_of_day_line(
      this.identity?.timezones ?? null,
      this.worker?.timezones ?? null,
      setting_str(s, "mouthMode", "coasting"),
      this.deps.clock(),
      setting_str(s, "language", "zh-CN"),
    );
  }

  // ---- saying ---------------------------------------------------------------

  /** Identity, custom and dance lines: they reset the timed clock and earn a little intimacy. */
  say_line(line: { text: string; gold?: boolean } | null): void {
    if (!line) return;
    this.reset_timed_clock();
    this.deps.award_line();
    this.deps.show_bubble(line.text, { ttlMs: SAID_LINE_TTL_MS, gold: line.gold === true });
  }

  /** Every bubble, every fired scene and the end of a dance start the timed-line wait again. */
  reset_timed_clock(): void {
    this.last_bubble_at = this.deps.clock();
  }

  reaction_text(key: ReactionKey, values: Record<string, unknown> = {}): string {
    const language = setting_str(this.deps.settings(), "language", "zh-CN");
    return fill_placeholders(text_for_language(REACTION_LINES[key], language), values);
  }

  show_reaction(key: ReactionKey, values: Record<string, unknown> = {}, ttlMs?: number): void {
    this.deps.show_bubble(this.reaction_text(key, values), ttlMs === undefined ? {} : { ttlMs });
  }

  show_karma_line(): void {
    const language = setting_str(this.deps.settings(), "language", "zh-CN");
    this.deps.show_bubble(text_for_language(pick_karma_line(this.deps.random), language));
  }

  /** The timed-line check, run every 5 s. */
  timed_tick(): void {
    const s = this.deps.settings();
    const a = this.deps.activity;
    if (!setting_bool(s, "timedLinesEnabled", true) || !setting_bool(s, "linesEnabled", true)) return;
    if (setting_bool(s, "reducedMotion", false)) return;
    if (a.boss_hidden() || a.dragging() || !a.page_visible() || a.dozing() || !a.escape_idle() || a.menu_open() || a.dancing()) {
      return;
    }
    const wait = Math.max(1, setting_num(s, "lineFrequencyMin", 2)) * 60_000;
    if (this.deps.clock() - this.last_bubble_at < wait || !this.lines_loaded()) return;
    this.say_line(this.pick_mode_line());
  }

  /** A once-a-day behaviour line; true when it was shown. */
  try_behaviour_line(key: BehaviourLineKey): boolean {
    const s = this.deps.settings();
    const a = this.deps.activity;
    if (!setting_bool(s, "linesEnabled", true) || !setting_bool(s, "sceneLinesEnabled", true)) return false;
    if (a.boss_hidden() || !a.page_visible() || !a.escape_idle() || a.dancing()) return false;
    const today = local_date_string(this.deps.clock());
    const stored = read_stored_json(this.deps.storage, STORAGE_KEYS.behaviorLines);
    const record: Record<string, unknown> = is_object(stored) ? { ...stored } : {};
    if (record[key] === today) return false;
    record[key] = today;
    write_stored(this.deps.storage, STORAGE_KEYS.behaviorLines, JSON.stringify(record));
    this.deps.show_bubble(text_for_language(BEHAVIOUR_LINES[key], setting_str(s, "language", "zh-CN")));
    return true;
  }

  /** "menu-mode-picked" {kind, id}: the pet answers the mode the user just chose. */
  on_mode_picked(payload: unknown): void {
    if (!is_object(payload)) return;
    const s = this.deps.settings();
    const a = this.deps.activity;
    if (!setting_bool(s, "linesEnabled", true) || a.boss_hidden() || a.dancing()) return;
    const id = typeof payload.id === "string" ? payload.id : "";
    if (payload.kind === "mouth") {
      const line = this.pick_mode_line({ ...this.context(), mode: id, customLines: [] });
      if (line) this.deps.show_bubble(line.text);
    } else if (payload.kind === "roam") {
      const pair = ROAM_MODE_LINES[id];
      if (pair) this.deps.show_bubble(text_for_language(pair, setting_str(s, "language", "zh-CN")));
    }
  }

  /** "settings-changed": a new identity brings its own lines (a failure keeps the old ones). */
  on_settings_changed(previous: SettingsJson | null, next: SettingsJson): void {
    if (setting_str(previous, "identity", "worker") !== setting_str(next, "identity", "worker")) void this.load_identity();
  }
}
