// The shell's updater: a check against the release endpoints, then download and
// install with progress reports.

import { bad_reply, event_hub, shell_call } from "./core";
import { shell_op, UPDATER_PROGRESS } from "./transport";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface Update {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
  /** Installs the update found by this check; resolves once the installer has been started. */
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
}

let progress_ids = 0;

/** Checks the progress notices of one install: anything malformed is dropped. */
export function parse_download_event(payload: unknown, id: string): DownloadEvent | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (p.id !== id) return null;
  const data = (typeof p.data === "object" && p.data !== null ? p.data : {}) as Record<string, unknown>;
  switch (p.event) {
    case "Started":
      return typeof data.contentLength === "number"
        ? { event: "Started", data: { contentLength: data.contentLength } }
        : { event: "Started", data: {} };
    case "Progress":
      return typeof data.chunkLength === "number" ? { event: "Progress", data: { chunkLength: data.chunkLength } } : null;
    case "Finished":
      return { event: "Finished" };
    default:
      return null;
  }
}

async function download_and_install(onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const id = `${Date.now().toString(36)}-${++progress_ids}`;
  const unlisten = await event_hub().listen(UPDATER_PROGRESS, (payload) => {
    const event = parse_download_event(payload, id);
    if (event) onEvent?.(event);
  });
  try {
    await shell_call(shell_op("updater", "download_and_install"), { id });
  } finally {
    unlisten();
  }
}

/** The update on offer, or null when the program is current. */
async function check(): Promise<Update | null> {
  const cmd = shell_op("updater", "check");
  const reply = await shell_call(cmd);
  if (reply === null) return null;
  const r = reply as Record<string, unknown>;
  if (typeof r !== "object" || typeof r.version !== "string" || typeof r.currentVersion !== "string") {
    throw bad_reply(cmd);
  }
  const update: Update = {
    version: r.version,
    currentVersion: r.currentVersion,
    downloadAndInstall: download_and_install,
  };
  if (typeof r.date === "string") update.date = r.date;
  if (typeof r.body === "string") update.body = r.body;
  return update;
}

export const updater = { check };
