// The pages' one way to the back end and to their own window.

import { event_hub, shell_call, type Unlisten } from "./core";
import { shell_op } from "./transport";

export { currentWindow, type ShellWindow, type LogicalSize, type PhysicalPosition } from "./window";
export { dialog } from "./dialog";
export { updater, type Update, type DownloadEvent } from "./updater";
export { DRAG_REGION_ATTRIBUTE, install_drag_region } from "./drag_region";
export { use_transport, type Unlisten } from "./core";
export type { Transport, ShellMessage } from "./transport";

/** Calls a program command; the reply is its JSON result, a failure rejects with the error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return shell_call(cmd, args) as Promise<T>;
}

/** Subscribes to an event from any sender; resolves with the function that ends the subscription. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return event_hub().listen(event, handler as (payload: unknown) => void);
}

const EVENT_NAME = /^[A-Za-z0-9\-_:/]{1,128}$/;

/** Sends an event to every page (this one included) and the back end. */
export async function emit(event: string, payload: unknown = null): Promise<void> {
  if (typeof event !== "string" || !EVENT_NAME.test(event)) throw `emit: bad event name: ${String(event)}`;
  if (event.startsWith("shell:")) throw "shell.event.emit: reserved event name";
  await shell_call(shell_op("event", "emit"), { event, payload: payload ?? null });
}
