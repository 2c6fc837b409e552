// Just enough of a document for Preact to render a page into and for tests to
// read what it shows and press what it offers; no layout (sizes are what tests set).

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
    readonly bubbles: boolean,
    init: Record<string, unknown> = {},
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
  parentNode: MiniElement | null = null;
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
    return this.parentNode;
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
    node.parentNode = this as unknown as MiniElement;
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
    for (let node: MiniNode | null = this; node && !event.stopped; node = node.parentNode ?? node.ownerDocumentListeners()) {
      event.currentTarget = node;
      for (const fn of [...(node.listeners.get(event.type) ?? [])]) fn.call(node, event);
      if (!event.bubbles) break;
    }
    return !event.defaultPrevented;
  }

  /** Events bubble from the root element up to the document, as in a browser. */
  private ownerDocumentListeners(): MiniNode | null {
    return (this as MiniNode) === (this.ownerDocument as MiniNode | null) ? null : (this.ownerDocument ?? null);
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

function style_object(): Record<string, string> & { setProperty(k: string, v: string): void; cssText: string } {
  const style = { cssText: "" } as Record<string, string> & { setProperty(k: string, v: string): void; cssText: string };
  style.setProperty = (k, v) => void (style[k] = v);
  return style;
}

export class MiniElement extends MiniNode {
  readonly attributes = new Map<string, string>();
  readonly style = style_object();
  // Properties Preact sets directly when the element has them.
  value = "";
  checked = false;
  disabled = false;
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

  getBoundingClientRect() {
    return { top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0 };
  }

  focus(): void {}

  /** Every element below this one (itself included) that `test` accepts, in document order. */
  all(test: (el: MiniElement) => boolean): MiniElement[] {
    const found: MiniElement[] = [];
    const walk = (node: MiniNode) => {
      if (node instanceof MiniElement && test(node)) found.push(node);
      node.childNodes.forEach(walk);
    };
    walk(this);
    return found;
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

  fire(type: string, init: Record<string, unknown> = {}, bubbles = !["mouseenter", "mouseleave", "focus", "blur"].includes(type)): MiniEvent {
    const event = new MiniEvent(type, bubbles, { button: 0, ...init });
    this.dispatchEvent(event);
    return event;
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

export class MiniDocument extends MiniNode {
  readonly body: MiniElement;
  visibilityState: "visible" | "hidden" = "visible";

  constructor() {
    super(9, null);
    (this as { ownerDocument: MiniDocument | null }).ownerDocument = this;
    this.body = new MiniElement("body", "http://www.w3.org/1999/xhtml", this);
  }

  createElementNS(ns: string | null, tag: string): MiniElement {
    return new MiniElement(tag, ns, this);
  }

  createElement(tag: string): MiniElement {
    return new MiniElement(tag, "http://www.w3.org/1999/xhtml", this);
  }

  createTextNode(data: string): MiniText {
    return new MiniText(String(data), this);
  }

  key(key: string): void {
    this.dispatchEvent(new MiniEvent("keydown", true, { key }));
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
