// The page side of the desktop transport: the page runs in a WebKitGTK view of
// the program itself. A call is a message to the view's script message
// handler, whose promise the back end settles with the reply; the back end
// sends events by calling one global function in the page. The wire format is
// in PROTOCOL.md.

import { error_text, type DesktopShellBootstrap, type ShellMessage, type Transport } from "./transport";
import { parse_message } from "./browser_transport";

export const HANDLER_NAME = "tovik";
export const RECEIVE_FUNCTION = "__TOVIK_SHELL_RECEIVE__";

export interface MessageHandlerLike {
  /** Resolves with the back end's reply to the message. */
  postMessage(message: unknown): Promise<unknown> | unknown;
}

/** Where the view's handler and the receiving global live: the page's window in use. */
export interface DesktopHost {
  webkit?: { messageHandlers?: Record<string, MessageHandlerLike | undefined> };
  [RECEIVE_FUNCTION]?: (message: unknown) => void;
}

/** The value of a reply's text, or the rejection reason: the command's own error text. */
function settle(cmd: string, reply: unknown): { ok: true; value: unknown } | { ok: false; error: string } {
  let m: unknown = null;
  try {
    m = typeof reply === "string" ? JSON.parse(reply) : null;
  } catch {
    m = null;
  }
  if (typeof m !== "object" || m === null) return { ok: false, error: `${cmd}: bad reply` };
  const r = m as Record<string, unknown>;
  if (r.ok === true) return { ok: true, value: r.value ?? null };
  return { ok: false, error: typeof r.error === "string" ? r.error : `${cmd}: bad reply` };
}

export class DesktopTransport implements Transport {
  readonly label: string;
  private readonly host: DesktopHost;
  private sink: ((message: ShellMessage) => void) | null = null;

  constructor(boot: DesktopShellBootstrap, host: DesktopHost = window as unknown as DesktopHost) {
    this.label = boot.label;
    this.host = host;
    // Events may come before anything listens for them, so the global exists from the start.
    host[RECEIVE_FUNCTION] = (message) => this.receive(message);
  }

  call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const handler = this.host.webkit?.messageHandlers?.[HANDLER_NAME];
    if (!handler) return Promise.reject(`${cmd}: ipc unreachable: no message handler`);
    let sent: unknown;
    try {
      sent = handler.postMessage(JSON.stringify({ cmd, args }));
    } catch (error) {
      return Promise.reject(`${cmd}: ipc unreachable: ${error_text(error)}`);
    }
    return Promise.resolve(sent).then(
      (reply) => {
        const outcome = settle(cmd, reply);
        if (outcome.ok) return outcome.value;
        throw outcome.error;
      },
      (error: unknown) => {
        throw `${cmd}: ipc unreachable: ${error_text(error)}`;
      },
    );
  }

  connect(sink: (message: ShellMessage) => void): Promise<void> {
    // Events are evaluated in the page as they happen: nothing to open.
    if (!this.sink) this.sink = sink;
    return Promise.resolve();
  }

  private receive(value: unknown): void {
    if (typeof value !== "object" || value === null) return;
    const m = value as Record<string, unknown>;
    if (m.kind !== "message") return;
    const message = parse_message(m);
    if (message) this.sink?.(message);
  }
}
