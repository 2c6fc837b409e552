// What the page side of the shell needs from whatever carries its calls and
// events to the back end (the browser transport, or the in-memory fake in tests).

/** One message from the back end: an application event, or a shell notice for one window. */
export interface ShellMessage {
  event: string;
  payload: unknown;
  /** Set on notices meant for one window only (focus changes, updater progress). */
  target?: string;
}

export interface Transport {
  /** The window this page runs in, known at start. */
  readonly label: string;
  /**
   * Calls a program command (snake_case name) or a shell operation ("shell." name).
   * Rejects with the error text as a string.
   */
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * Starts delivering messages to `sink` (once per transport; later calls return
   * the same promise). Resolves when messages sent from now on will arrive.
   */
  connect(sink: (message: ShellMessage) => void): Promise<void>;
}

/** What the shell's start-up script leaves on the window before any page code runs. */
export interface ShellBootstrap {
  transport: "browser";
  label: string;
  token: string;
  /** Origin of the IPC endpoints; the page's own origin when empty or absent. */
  base?: string;
}

/** The desktop transport's start-up script: the page runs in the program's own web view. */
export interface DesktopShellBootstrap {
  transport: "desktop";
  label: string;
}

declare global {
  interface Window {
    __TOVIK_SHELL__?: ShellBootstrap | DesktopShellBootstrap;
  }
}

/** Shell operation names: kept apart from program commands, which never hold a dot. */
export const shell_op = (group: string, op: string): string => `shell.${group}.${op}`;

/** Reserved event names of the shell's own notices. */
export const FOCUS_CHANGED = "shell:focus-changed";
export const UPDATER_PROGRESS = "shell:updater-progress";

/** Turns anything a call failed with into the error text the pages see. */
export function error_text(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Used when the page runs outside the shell (a plain browser tab, the dev server). */
export class UnavailableTransport implements Transport {
  readonly label = "";
  call(cmd: string): Promise<unknown> {
    return Promise.reject(`${cmd}: shell not available`);
  }
  connect(): Promise<void> {
    return Promise.reject("events: shell not available");
  }
}
