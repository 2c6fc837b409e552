// Rules of the Mouthpiece tab: the sample line, the user's own lines and the
// blacklist with its search over the identity's lines.

import type { PageLanguage } from "../../lib/language";
import { code_points } from "./settings_form";
import type { IdentityEntry, IdentityLines, LineEntry } from "./settings_types";

export const CUSTOM_LINE_LIMIT = 50;
export const LINES_PER_STAR = 10;
export const BLACKLIST_LIMIT = 20;
export const SEARCH_RESULTS = 8;
export const LINE_FREQUENCIES = [1, 2, 5, 10, 30] as const;

export function identity_label(identity: IdentityEntry, language: PageLanguage): string {
  return language === "en" && identity.nameEn ? identity.nameEn : identity.name;
}

export function line_text(line: LineEntry, language: PageLanguage): string {
  return language === "en" && typeof line.text_en === "string" && line.text_en !== "" ? line.text_en : line.text;
}

function mode_lines(doc: IdentityLines | null, mode: string): LineEntry[] {
  const list = doc?.modes?.[mode];
  return Array.isArray(list) ? list.filter((l) => l && typeof l.text === "string") : [];
}

/** One line of the mode, chosen uniformly with `random` in [0, 1); null when the mode has none. */
export function sample_line(doc: IdentityLines | null, mode: string, language: PageLanguage, random: () => number): string | null {
  const lines = mode_lines(doc, mode);
  if (lines.length === 0) return null;
  const at = Math.min(lines.length - 1, Math.floor(random() * lines.length));
  return line_text(lines[at]!, language);
}

export const custom_line_max = (stars: number) => stars * LINES_PER_STAR;

/** The custom lines after Add, or null when the input is refused (nothing changes). */
export function add_custom_line(lines: readonly string[], input: string, stars: number): string[] | null {
  const line = input.trim();
  if (line === "" || code_points(line) > CUSTOM_LINE_LIMIT || lines.length >= custom_line_max(stars)) return null;
  return [...lines, line];
}

export type BlacklistAdd = { kind: "added"; list: string[] } | { kind: "ignored" } | { kind: "full" };

export function add_blacklist_entry(list: readonly string[], input: string): BlacklistAdd {
  const entry = input.trim();
  if (entry === "" || list.includes(entry)) return { kind: "ignored" };
  if (list.length >= BLACKLIST_LIMIT) return { kind: "full" };
  return { kind: "added", list: [...list, entry] };
}

export function remove_at<T>(list: readonly T[], index: number): T[] {
  return list.filter((_, i) => i !== index);
}

/** Every line of every mode, the first of each distinct Chinese text, in document order. */
export function search_corpus(doc: IdentityLines | null): LineEntry[] {
  const seen = new Set<string>();
  const out: LineEntry[] = [];
  for (const mode of Object.keys(doc?.modes ?? {})) {
    for (const line of mode_lines(doc, mode)) {
      if (seen.has(line.text)) continue;
      seen.add(line.text);
      out.push(line);
    }
  }
  return out;
}

/** Chinese matched as typed, English without regard to case; at most eight. */
export function search_lines(corpus: readonly LineEntry[], query: string): LineEntry[] {
  const q = query.trim();
  if (q === "") return [];
  const lower = q.toLowerCase();
  return corpus
    .filter((l) => l.text.includes(q) || (typeof l.text_en === "string" && l.text_en.toLowerCase().includes(lower)))
    .slice(0, SEARCH_RESULTS);
}
