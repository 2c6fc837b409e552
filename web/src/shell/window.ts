// Operations of the page's own window. Sizes given by the pages are logical
// pixels, positions physical pixels, as the back end exchanges them.

import { bad_reply, event_hub, shell_call, shell_transport, type Unlisten } from "./core";
import { FOCUS_CHANGED, shell_op } from "./transport";

export interface LogicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface ShellWindow {
  readonly label: string;
  show(): Promise<void>;
  hide(): Promise<void>;
  close(): Promise<void>;
  setFocus(): Promise<void>;
  isVisible(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  /** The handler gets true when the window gained focus, false when it lost it. */
  onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten>;
  setTitle(title: string): Promise<void>;
  setSize(size: LogicalSize): Promise<void>;
  center(): Promise<void>;
  outerPosition(): Promise<PhysicalPosition>;
  setPosition(position: PhysicalPosition): Promise<void>;
  startDragging(): Promise<void>;
  setIgnoreCursorEvents(ignore: boolean): Promise<void>;
  scaleFactor(): Promise<number>;
}

const op = (name: string) => shell_op("window", name);

async function act(name: string, args: Record<string, unknown> = {}): Promise<void> {
  await shell_call(op(name), args);
}

async function ask_bool(name: string): Promise<boolean> {
  const reply = await shell_call(op(name));
  if (typeof reply !== "boolean") throw bad_reply(op(name));
  return reply;
}

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function check_size(size: LogicalSize): void {
  if (!size || !finite(size.width) || !finite(size.height) || size.width <= 0 || size.height <= 0) {
    throw `${op("set_size")}: width and height must be positive numbers`;
  }
}

const current: ShellWindow = {
  get label() {
    return shell_transport().label;
  },
  show: () => act("show"),
  hide: () => act("hide"),
  close: () => act("close"),
  setFocus: () => act("set_focus"),
  isVisible: () => ask_bool("is_visible"),
  isFocused: () => ask_bool("is_focused"),
  onFocusChanged: (handler) =>
    event_hub().listen(FOCUS_CHANGED, (payload) => {
      if (typeof payload === "boolean") handler(payload);
    }),
  setTitle: (title) => act("set_title", { title: String(title) }),
  setSize: async (size) => {
    check_size(size);
    await act("set_size", { width: size.width, height: size.height });
  },
  center: () => act("center"),
  outerPosition: async () => {
    const reply = (await shell_call(op("outer_position"))) as Record<string, unknown> | null;
    if (!reply || !finite(reply.x) || !finite(reply.y)) throw bad_reply(op("outer_position"));
    return { x: reply.x, y: reply.y };
  },
  setPosition: async (position) => {
    if (!position || !finite(position.x) || !finite(position.y)) {
      throw `${op("set_position")}: x and y must be numbers`;
    }
    // Physical pixels are whole; pages reach them by multiplying with the scale factor.
    await act("set_position", { x: Math.round(position.x), y: Math.round(position.y) });
  },
  startDragging: () => act("start_dragging"),
  setIgnoreCursorEvents: (ignore) => act("set_ignore_cursor_events", { ignore: Boolean(ignore) }),
  scaleFactor: async () => {
    const reply = await shell_call(op("scale_factor"));
    if (!finite(reply) || reply <= 0) throw bad_reply(op("scale_factor"));
    return reply;
  },
};

export function currentWindow(): ShellWindow {
  return current;
}
