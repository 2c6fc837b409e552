// In-memory stand-in for the shell in unit tests: commands answered by handlers
// the test gives, a window with state, events delivered at once, every call recorded.

import { error_text, FOCUS_CHANGED, shell_op, type ShellMessage, type Transport } from "./transport";

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeWindowState {
  visible: boolean;
  focused: boolean;
  title: string;
  size: { width: number; height: number };
  position: { x: number; y: number };
  scale: number;
  ignore_cursor: boolean;
}

export class FakeShell implements Transport {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  readonly emitted: { event: string; payload: unknown }[] = [];
  readonly window: FakeWindowState = {
    visible: false,
    focused: false,
    title: "",
    size: { width: 320, height: 320 },
    position: { x: 0, y: 0 },
    scale: 1,
    ignore_cursor: false,
  };
  /** Makes `connect` fail with this text (events unavailable). */
  connect_error: string | null = null;
  private readonly handlers = new Map<string, FakeHandler>();
  private sink: ((message: ShellMessage) => void) | null = null;

  constructor(readonly label: string = "pet") {
    const w = this.window;
    const win = (name: string, fn: FakeHandler) => this.handle(shell_op("window", name), fn);
    win("show", () => void (w.visible = true));
    win("hide", () => void (w.visible = false));
    win("close", () => void (w.visible = false));
    win("set_focus", () => this.set_focused(true));
    win("is_visible", () => w.visible);
    win("is_focused", () => w.focused);
    win("set_title", (a) => void (w.title = String(a.title)));
    win("set_size", (a) => void (w.size = { width: Number(a.width), height: Number(a.height) }));
    win("center", () => undefined);
    win("outer_position", () => ({ ...w.position }));
    win("set_position", (a) => void (w.position = { x: Number(a.x), y: Number(a.y) }));
    win("start_dragging", () => undefined);
    win("set_ignore_cursor_events", (a) => void (w.ignore_cursor = Boolean(a.ignore)));
    win("scale_factor", () => w.scale);
    this.handle(shell_op("app", "version"), () => "1.0.7");
    // Like the back end: an emitted event reaches every page, the sender included.
    this.handle(shell_op("event", "emit"), (a) => {
      this.emitted.push({ event: String(a.event), payload: a.payload });
      this.deliver(String(a.event), a.payload);
    });
  }

  /** Answers `cmd` with `fn`; a thrown value becomes the rejection text. */
  handle(cmd: string, fn: FakeHandler): this {
    this.handlers.set(cmd, fn);
    return this;
  }

  /** Refuses `cmd` the way the back end refuses an operation outside the capability. */
  refuse(cmd: string, text = `${cmd} not allowed`): this {
    return this.handle(cmd, () => {
      throw text;
    });
  }

  args_of(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  async call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    // Arguments travel as JSON in the real transports: the copy catches what would not survive.
    const copy = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
    this.calls.push({ cmd, args: copy });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `${cmd}: no handler in the fake shell`;
    try {
      const reply = await handler(copy);
      return reply === undefined ? null : reply;
    } catch (error) {
      throw error_text(error);
    }
  }

  connect(sink: (message: ShellMessage) => void): Promise<void> {
    if (this.connect_error !== null) return Promise.reject(this.connect_error);
    this.sink = sink;
    return Promise.resolve();
  }

  /** An event from the back end (or another page); `target` makes it a notice for one window. */
  deliver(event: string, payload: unknown, target?: string): void {
    const message: ShellMessage = { event, payload: payload === undefined ? null : payload };
    if (target !== undefined) message.target = target;
    this.sink?.(message);
  }

  set_focused(focused: boolean): void {
    this.window.focused = focused;
    this.deliver(FOCUS_CHANGED, focused, this.label);
  }
}
