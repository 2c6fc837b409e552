// The page side of the desktop transport: the page runs in a WebKitGTK view of
// the program itself. Calls go to the view's script message handler with a call
// id; the back end answers, and sends events, by calling one global function in
// the page. The wire format is in PROTOCOL.md.

import { error_text, type DesktopShellBootstrap, type ShellMessage, type Transport } from "./transport";
import { parse_message } from "./browser_transport";

export const HANDLER_NAME = "tovik";
export const RECEIVE_FUNCTION = "__TOVIK_SHELL_RECEIVE__";

export interface MessageHandlerLike {
  postMessage(message: unknown): unknown;
}

/** Where the view's handler and the receiving global live: the page's window in use. */
export interface DesktopHost {
  webkit?: { messageHandlers?: Record<string, MessageHandlerLike | undefined> };
  [RECEIVE_FUNCTION]?: (message: unknown) => void;
}

interface Pending {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (error: string) => void;
}

export class DesktopTransport implements Transport {
  readonly label: string;
  private readonly host: DesktopHost;
  private readonly pending = new Map<number, Pending>();
  private next_id = 1;
  private sink: ((message: ShellMessage) => void) | null = null;

  constructor(boot: DesktopShellBootstrap, host: DesktopHost = window as unknown as DesktopHost) {
    this.label = boot.label;
    this.host = host;
    // Replies may come before anything listens for events, so the global exists from the start.
    host[RECEIVE_FUNCTION] = (message) => this.receive(message);
  }

  call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const handler = this.host.webkit?.messageHandlers?.[HANDLER_NAME];
    if (!handler) return Promise.reject(`${cmd}: ipc unreachable: no message handler`);
    const id = this.next_id++;
    return new Promise<unknown>((resolve, reject) => {
      this.pending.set(id, { cmd, resolve, reject });
      try {
        handler.postMessage(JSON.stringify({ id, cmd, args }));
      } catch (error) {
        this.pending.delete(id);
        reject(`${cmd}: ipc unreachable: ${error_text(error)}`);
      }
    });
  }

  connect(sink: (message: ShellMessage) => void): Promise<void> {
    // Events are evaluated in the page as they happen: nothing to open.
    if (!this.sink) this.sink = sink;
    return Promise.resolve();
  }

  private receive(value: unknown): void {
    if (typeof value !== "object" || value === null) return;
    const m = value as Record<string, unknown>;
    if (m.kind === "reply") {
      if (typeof m.id !== "number") return;
      const call = this.pending.get(m.id);
      if (!call) return;
      this.pending.delete(m.id);
      if (m.ok === true) call.resolve(m.value ?? null);
      else call.reject(typeof m.error === "string" ? m.error : `${call.cmd}: bad reply`);
      return;
    }
    if (m.kind === "message") {
      const message = parse_message(m);
      if (message) this.sink?.(message);
    }
  }
}
