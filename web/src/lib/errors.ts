// Failures that have no other place to go: the console, and the back end's
// front-end error log, tagged with the window.

import { currentWindow, invoke } from "../shell";

/** The error as the page's runtime prints it; never throws itself. */
export function printed(error: unknown): string {
  try {
    return String(error);
  } catch {
    return Object.prototype.toString.call(error);
  }
}

export function frontend_error_message(label: string, context: string, error: unknown): string {
  return `[${label}] ${context}: ${printed(error)}`;
}

export function report_frontend_error(context: string, error: unknown): void {
  console.error(context, error);
  let label = "";
  try {
    label = currentWindow().label;
  } catch {
    // The message still helps without the label.
  }
  invoke("log_frontend_error", { msg: frontend_error_message(label, context, error) }).catch(() => {});
}
