// Rules of the account, feedback and About pieces: what may be submitted, the
// download progress, and the messages of the update and dance-library checks.

import type { PageLanguage } from "../../lib/language";
import { tr } from "./texts";
import type { DanceSyncResult } from "./settings_types";

export const FEEDBACK_LIMIT = 1000;
export const FEEDBACK_TYPES = ["bug", "suggest", "question"] as const;
export type FeedbackType = (typeof FEEDBACK_TYPES)[number];
export type FeedbackState = "idle" | "sending" | "ok" | "error";
export const UPDATE_RESULT_MIN_MS = 1000;

export function can_submit_feedback(content: string, state: FeedbackState): boolean {
  return state !== "sending" && content.trim() !== "";
}

/** The text area stops at 1000 UTF-16 units. */
export function cut_feedback(content: string): string {
  return content.length <= FEEDBACK_LIMIT ? content : content.slice(0, FEEDBACK_LIMIT);
}

export interface DownloadProgress {
  total: number;
  received: number;
  percent: number;
}

export const DOWNLOAD_START: DownloadProgress = { total: 0, received: 0, percent: 0 };

export type ProgressEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** 99 % at most until the download says it finished; 0 % while its size is unknown. */
export function next_progress(p: DownloadProgress, e: ProgressEvent): DownloadProgress {
  switch (e.event) {
    case "Started":
      return { ...p, total: e.data.contentLength ?? 0 };
    case "Progress": {
      const received = p.received + e.data.chunkLength;
      const percent = p.total > 0 ? Math.min(99, Math.round((received / p.total) * 100)) : 0;
      return { ...p, received, percent };
    }
    case "Finished":
      return { ...p, percent: 100 };
  }
}

export function dance_sync_toast(result: DanceSyncResult, language: PageLanguage): string {
  return result.added > 0 ? tr("danceAdded", language, { n: result.added }) : tr("danceLatest", language);
}

/** The error's text followed by the error serialised with all its own properties. */
export function updater_failure_log(what: string, error: unknown): string {
  let debug: string;
  try {
    debug =
      typeof error === "object" && error !== null
        ? JSON.stringify(error, Object.getOwnPropertyNames(error))
        : JSON.stringify(error);
  } catch {
    debug = "null";
  }
  return `[settings] ${what}: ${error_message(error)} | debug=${debug}`;
}

function error_message(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
