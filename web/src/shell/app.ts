// Application queries of the shell, kept in a module of its own so that the page
// loads it only when it asks (the heartbeat's version).

import { bad_reply, shell_call } from "./core";
import { shell_op } from "./transport";

export async function getVersion(): Promise<string> {
  const cmd = shell_op("app", "version");
  const reply = await shell_call(cmd);
  if (typeof reply !== "string") throw bad_reply(cmd);
  return reply;
}
