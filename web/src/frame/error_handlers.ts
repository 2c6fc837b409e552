// Uncaught errors and unhandled rejections of a page go to the back end's
// front-end error log, tagged with the window.

import { printed } from "../lib/errors";

export interface ErrorLike {
  message?: unknown;
  filename?: unknown;
  lineno?: unknown;
}

export function uncaught_error_message(label: string, event: ErrorLike): string {
  return `[${label}] error: ${String(event.message ?? "")} @${String(event.filename ?? "")}:${String(event.lineno ?? "")}`;
}

export function rejection_message(label: string, reason: unknown): string {
  return `[${label}] rejection: ${printed(reason)}`;
}

export function install_error_handlers(
  target: Pick<Window, "addEventListener">,
  label: string,
  log: (msg: string) => Promise<unknown>,
): void {
  target.addEventListener("error", (event) => {
    log(uncaught_error_message(label, event as ErrorEvent)).catch(() => {});
  });
  target.addEventListener("unhandledrejection", (event) => {
    log(rejection_message(label, (event as PromiseRejectionEvent).reason)).catch(() => {});
  });
}
