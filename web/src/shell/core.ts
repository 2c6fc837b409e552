// The page's one transport and its event listeners. The transport is picked from
// what the shell's start-up script left on the window; tests put in the fake.

import { BrowserTransport } from "./browser_transport";
import { DesktopTransport } from "./desktop_transport";
import { error_text, UnavailableTransport, type ShellMessage, type Transport } from "./transport";

export type Unlisten = () => void;

class EventHub {
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(private readonly transport: Transport) {}

  async listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    if (typeof event !== "string" || event === "") throw "listen: event name is empty";
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    // A handler object of its own, so that listening twice with one function gives two subscriptions.
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    const unlisten = () => {
      set.delete(entry);
      if (set.size === 0 && this.listeners.get(event) === set) this.listeners.delete(event);
    };
    try {
      await this.transport.connect((message) => this.dispatch(message));
    } catch (error) {
      unlisten();
      throw error_text(error);
    }
    return unlisten;
  }

  private dispatch(message: ShellMessage): void {
    if (message.target !== undefined && message.target !== this.transport.label) return;
    const set = this.listeners.get(message.event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(message.payload);
      } catch (error) {
        // One listener's fault must not keep the event from the others.
        console.error(`listener of ${message.event} failed`, error);
      }
    }
  }
}

let transport: Transport | null = null;
let hub: EventHub | null = null;

function pick_transport(): Transport {
  const boot = typeof window === "undefined" ? undefined : window.__TOVIK_SHELL__;
  if (
    boot &&
    boot.transport === "browser" &&
    typeof boot.label === "string" &&
    typeof boot.token === "string" &&
    (boot.base === undefined || typeof boot.base === "string")
  ) {
    return new BrowserTransport(boot);
  }
  if (boot && boot.transport === "desktop" && typeof boot.label === "string") {
    return new DesktopTransport(boot);
  }
  return new UnavailableTransport();
}

export function shell_transport(): Transport {
  if (!transport) transport = pick_transport();
  return transport;
}

/** Replaces the transport (unit tests install the fake); listeners of the old one are dropped. */
export function use_transport(next: Transport): void {
  transport = next;
  hub = null;
}

export function event_hub(): EventHub {
  if (!hub) hub = new EventHub(shell_transport());
  return hub;
}

/** Calls through the transport, every failure as the error text. */
export async function shell_call(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  try {
    return await shell_transport().call(cmd, args);
  } catch (error) {
    throw error_text(error);
  }
}

export function bad_reply(op: string): string {
  return `${op}: unexpected reply`;
}
