// Just enough of a document for Preact to render a page into under Node and for
// tests to read what it shows and press what it offers. Events bubble the way a
// browser's do; there is no CSS, no default action and no layout (sizes are what
// tests set).

import { options, render, type VNode } from "preact";

type Listener = (event: MiniEvent) => void;

export class MiniEvent {
  target: MiniNode | null = null;
  currentTarget: MiniNode | null = null;
  defaultPrevented = false;
  stopped = false;
  [key: string]: unknown;

  constructor(
    readonly type: string,
    init: Record<string, unknown> = {},
    readonly bubbles = true,
  ) {
    Object.assign(this, init);
  }

  stopPropagation(): void {
    this.stopped = true;
  }

  preventDefault(): void {
    this.defaultPrevented = true;
  }
}

export class MiniNode {
  parentNode: MiniNode | null = null;
  readonly childNodes: MiniNode[] = [];
  private readonly listeners = new Map<string, Set<Listener>>();

  constructor(
    readonly nodeType: number,
    readonly ownerDocument: MiniDocument | null,
  ) {}

  get firstChild(): MiniNode | null {
    return this.childNodes[0] ?? null;
  }

  get nextSibling(): MiniNode | null {
    const siblings = this.parentNode?.childNodes;
    if (!siblings) return null;
    return siblings[siblings.indexOf(this) + 1] ?? null;
  }

  get parentElement(): MiniElement | null {
    return this.parentNode instanceof MiniElement ? this.parentNode : null;
  }

  get textContent(): string {
    return this.childNodes.map((c) => c.textContent).join("");
  }

  set textContent(value: string) {
    for (const child of [...this.childNodes]) this.removeChild(child);
    if (value) this.appendChild(new MiniText(String(value), this.ownerDocument));
  }

  appendChild(node: MiniNode): MiniNode {
    return this.insertBefore(node, null);
  }

  insertBefore(node: MiniNode, ref: MiniNode | null): MiniNode {
    node.remove();
    const at = ref ? this.childNodes.indexOf(ref) : -1;
    this.childNodes.splice(at < 0 ? this.childNodes.length : at, 0, node);
    node.parentNode = this;
    return node;
  }

  removeChild(node: MiniNode): MiniNode {
    const at = this.childNodes.indexOf(node);
    if (at >= 0) this.childNodes.splice(at, 1);
    node.parentNode = null;
    return node;
  }

  remove(): void {
    this.parentNode?.removeChild(this);
  }

  contains(node: MiniNode | null): boolean {
    for (let n = node; n; n = n.parentNode) if (n === this) return true;
    return false;
  }

  addEventListener(type: string, fn: Listener): void {
    let set = this.listeners.get(type);
    if (!set) this.listeners.set(type, (set = new Set()));
    set.add(fn);
  }

  removeEventListener(type: string, fn: Listener): void {
    this.listeners.get(type)?.delete(fn);
  }

  dispatchEvent(event: MiniEvent): boolean {
    event.target ??= this;
    for (let node: MiniNode | null = this; node && !event.stopped; node = node.parentNode) {
      event.currentTarget = node;
      for (const fn of [...(node.listeners.get(event.type) ?? [])]) fn.call(node, event);
      if (!event.bubbles) break;
    }
    return !event.defaultPrevented;
  }

  /** Sends an event as the user would cause it; only the events a browser keeps to their target stay there. */
  fire(type: string, init: Record<string, unknown> = {}, bubbles = !["mouseenter", "mouseleave", "focus", "blur"].includes(type)): MiniEvent {
    const event = new MiniEvent(type, { button: 0, ...init }, bubbles);
    this.dispatchEvent(event);
    return event;
  }
}

export class MiniText extends MiniNode {
  constructor(
    public data: string,
    doc: MiniDocument | null,
  ) {
    super(3, doc);
  }

  override get textContent(): string {
    return this.data;
  }
}

export class MiniComment extends MiniNode {
  constructor(
    public data: string,
    doc: MiniDocument | null,
  ) {
    super(8, doc);
  }

  override get textContent(): string {
    return "";
  }
}

type MiniStyle = Record<string, string> & { setProperty(key: string, value: string): void; cssText: string };

/** Properties only, so a test can compare a style as a plain object; writing cssText replaces them all, as in a browser. */
function style_object(): MiniStyle {
  const style = {} as MiniStyle;
  let css_text = "";
  Object.defineProperty(style, "setProperty", {
    value: (key: string, value: string) => void (style[key] = value),
    enumerable: false,
  });
  Object.defineProperty(style, "cssText", {
    get: () => css_text,
    set: (value: string) => {
      for (const key of Object.keys(style)) delete style[key];
      css_text = String(value);
    },
    enumerable: false,
  });
  return style;
}

export class MiniElement extends MiniNode {
  readonly attributes = new Map<string, string>();
  readonly style = style_object();
  // Properties Preact sets directly when the element has them.
  value = "";
  checked = false;
  // Layout the tests decide.
  offsetHeight = 0;
  scrollHeight = 0;
  clientHeight = 0;

  constructor(
    readonly localName: string,
    readonly namespaceURI: string | null,
    doc: MiniDocument | null,
  ) {
    super(1, doc);
  }

  get tagName(): string {
    return this.localName.toUpperCase();
  }

  setAttribute(name: string, value: unknown): void {
    this.attributes.set(name, String(value));
  }

  getAttribute(name: string): string | null {
    return this.attributes.get(name) ?? null;
  }

  hasAttribute(name: string): boolean {
    return this.attributes.has(name);
  }

  removeAttribute(name: string): void {
    this.attributes.delete(name);
  }

  /** Reflects the attribute, as a browser's form controls do, so pages and tests may use either. */
  get disabled(): boolean {
    return this.hasAttribute("disabled");
  }

  set disabled(value: boolean) {
    if (value) this.setAttribute("disabled", "");
    else this.removeAttribute("disabled");
  }

  getBoundingClientRect() {
    return { top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0 };
  }

  setPointerCapture(): void {}
  releasePointerCapture(): void {}
  focus(): void {}
  blur(): void {}

  /** Every element below this one (itself included) that `test` accepts, in document order. */
  all(test: (el: MiniElement) => boolean): MiniElement[] {
    return [this, ...elements(this)].filter(test);
  }

  /** Elements by a small selector: "tag", ".class", "[attr]" or "[attr=value]", joined ("button.menu-sound"), descendants after blanks. */
  find_all(selector: string): MiniElement[] {
    const [first, ...rest] = selector.trim().split(/\s+/);
    if (rest.length > 0) {
      const found = new Set<MiniElement>();
      for (const outer of this.find_all(first!)) for (const el of outer.find_all(rest.join(" "))) found.add(el);
      return [...found];
    }
    return this.find_simple(selector);
  }

  private find_simple(selector: string): MiniElement[] {
    const m = /^([a-z0-9]*)((?:\.[\w-]+)*)(?:\[([\w-]+)(?:=([^\]]*))?\])?$/i.exec(selector);
    if (!m) throw new Error(`selector not understood: ${selector}`);
    const [, tag, classes, attr, value] = m;
    const wanted = (classes ?? "").split(".").filter(Boolean);
    return this.all((el) => {
      if (tag && el.localName !== tag) return false;
      const have = (el.getAttribute("class") ?? "").split(/\s+/);
      if (!wanted.every((c) => have.includes(c))) return false;
      if (attr && (value === undefined ? !el.hasAttribute(attr) : el.getAttribute(attr) !== value)) return false;
      return true;
    });
  }

  find(selector: string): MiniElement | null {
    return this.find_all(selector)[0] ?? null;
  }

  get(selector: string): MiniElement {
    const el = this.find(selector);
    if (!el) throw new Error(`nothing matches ${selector}`);
    return el;
  }

  click(): void {
    this.fire("click");
  }

  /** Types into a field the way the browser reports it: the value, then an input event. */
  enter(text: string): void {
    this.value = text;
    this.fire("input");
  }
}

const HTML_NS = "http://www.w3.org/1999/xhtml";

export class MiniDocument extends MiniNode {
  readonly documentElement: MiniElement;
  readonly body: MiniElement;
  visibilityState: "visible" | "hidden" = "visible";

  constructor() {
    super(9, null);
    this.documentElement = new MiniElement("html", HTML_NS, this);
    this.body = new MiniElement("body", HTML_NS, this);
    this.appendChild(this.documentElement);
    this.documentElement.appendChild(this.body);
  }

  createElementNS(ns: string | null, tag: string): MiniElement {
    return new MiniElement(tag, ns, this);
  }

  createElement(tag: string): MiniElement {
    return new MiniElement(tag, HTML_NS, this);
  }

  createTextNode(data: string): MiniText {
    return new MiniText(String(data), this);
  }

  createComment(data: string): MiniComment {
    return new MiniComment(String(data), this);
  }

  key(key: string): void {
    press_key(this, key);
  }
}

export interface Mounted {
  doc: MiniDocument;
  root: MiniElement;
  unmount(): void;
}

/**
 * Renders `vnode` into a fresh document installed as the global one. Renders and
 * effects run on microtasks, so `settle()` (or advancing fake timers) lets them happen.
 */
export function mount(vnode: VNode<any>): Mounted {
  const doc = new MiniDocument();
  const root = doc.createElement("div");
  root.setAttribute("id", "root");
  doc.body.appendChild(root);
  (globalThis as { document?: unknown }).document = doc;
  options.requestAnimationFrame = (fn: () => void) => queueMicrotask(fn);
  render(vnode, root as unknown as Element);
  return {
    doc,
    root,
    unmount: () => {
      render(null, root as unknown as Element);
      delete (globalThis as { document?: unknown }).document;
    },
  };
}

/** Lets pending promise chains, renders and effects run. */
export async function settle(rounds = 40): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

// ---- queries by what the user reads ----

/** Every element below `root` (itself left out), in document order. */
export function elements(root: MiniNode): MiniElement[] {
  const out: MiniElement[] = [];
  const walk = (node: MiniNode) => {
    for (const child of node.childNodes) {
      if (child instanceof MiniElement) {
        out.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return out;
}

/** What the node shows, white space folded as a reader sees it. */
export function text(node: MiniNode): string {
  return node.textContent.replace(/\s+/g, " ").trim();
}

/** The innermost elements whose whole text is `wanted` (or matches it). */
export function all_by_text(root: MiniNode, wanted: string | RegExp, tag?: string): MiniElement[] {
  const matches = (el: MiniElement) => {
    const t = text(el);
    return typeof wanted === "string" ? t === wanted : wanted.test(t);
  };
  const hits = elements(root).filter((el) => (!tag || el.localName === tag) && matches(el));
  return hits.filter((el) => !hits.some((other) => other !== el && el.contains(other)));
}

export function by_text(root: MiniNode, wanted: string | RegExp, tag?: string): MiniElement {
  const hits = all_by_text(root, wanted, tag);
  if (hits.length === 0) throw new Error(`no ${tag ?? "element"} with text ${String(wanted)} in: ${text(root)}`);
  return hits[0]!;
}

export function has_text(root: MiniNode, wanted: string): boolean {
  return text(root).includes(wanted);
}

/** Elements carrying the attribute (with the value, when given). */
export function by_attr(root: MiniNode, name: string, value?: string): MiniElement[] {
  return elements(root).filter((el) => el.hasAttribute(name) && (value === undefined || el.getAttribute(name) === value));
}

export function one_by_attr(root: MiniNode, name: string, value?: string): MiniElement {
  const hits = by_attr(root, name, value);
  if (hits.length !== 1) throw new Error(`${hits.length} elements with ${name}=${value ?? "*"}`);
  return hits[0]!;
}

// ---- user actions, as functions; click refuses a disabled control, which a user could not press ----

export function fire(node: MiniNode, type: string, init: Record<string, unknown> = {}): void {
  node.fire(type, init);
}

export function click(node: MiniElement): void {
  if (node.disabled) throw new Error(`clicked a disabled ${node.localName}: ${text(node)}`);
  node.click();
}

export function type_into(node: MiniElement, value: string): void {
  node.enter(value);
}

export function choose(select: MiniElement, value: string): void {
  select.value = value;
  select.fire("change");
}

export function press_key(node: MiniNode, key: string): void {
  node.fire("keydown", { key });
}
