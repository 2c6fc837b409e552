// Native file and message dialogs of the shell.

import { bad_reply, shell_call } from "./core";
import { shell_op } from "./transport";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

function is_path_list(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((v) => typeof v === "string");
}

/** The chosen path (a list with `multiple`), or null when the user cancelled. */
async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const cmd = shell_op("dialog", "open");
  const reply = await shell_call(cmd, { ...options });
  if (reply === null || typeof reply === "string" || is_path_list(reply)) return reply;
  throw bad_reply(cmd);
}

/** The chosen path, or null when the user cancelled. */
async function save(options: SaveDialogOptions = {}): Promise<string | null> {
  const cmd = shell_op("dialog", "save");
  const reply = await shell_call(cmd, { ...options });
  if (reply === null || typeof reply === "string") return reply;
  throw bad_reply(cmd);
}

async function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  await shell_call(shell_op("dialog", "message"), { ...options, message: String(text) });
}

export const dialog = { open, save, message };
