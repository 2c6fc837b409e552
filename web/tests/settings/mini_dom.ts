// Just enough of a document for Preact to render into under Node, with the
// queries and user actions the settings tests need. Events bubble; there is no
// layout, no CSS and no default actions.

export class MiniEvent {
  target: MiniNode | null = null;
  currentTarget: MiniNode | null = null;
  defaultPrevented = false;
  private stopped = false;
  [extra: string]: unknown;

  constructor(
    readonly type: string,
    init: Record<string, unknown> = {},
  ) {
    Object.assign(this, init);
  }
  preventDefault(): void {
    this.defaultPrevented = true;
  }
  stopPropagation(): void {
    this.stopped = true;
  }
  get propagation_stopped(): boolean {
    return this.stopped;
  }
}

type Listener = (event: MiniEvent) => void;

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

  insertBefore(node: MiniNode, ref: MiniNode | null): MiniNode {
    node.parentNode?.removeChild(node);
    const at = ref ? this.childNodes.indexOf(ref) : -1;
    if (at < 0) this.childNodes.push(node);
    else this.childNodes.splice(at, 0, node);
    node.parentNode = this;
    return node;
  }
  appendChild(node: MiniNode): MiniNode {
    return this.insertBefore(node, null);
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

  get textContent(): string {
    return this.childNodes.map((c) => c.textContent).join("");
  }
  set textContent(value: string) {
    for (const child of [...this.childNodes]) this.removeChild(child);
    if (value) this.appendChild(new MiniText(String(value), this.ownerDocument));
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
    event.target = this;
    for (let node: MiniNode | null = this; node; node = node.parentNode) {
      event.currentTarget = node;
      for (const fn of [...(node.listeners.get(event.type) ?? [])]) fn.call(node, event);
      if (event.propagation_stopped) break;
    }
    return !event.defaultPrevented;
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

function make_style(): Record<string, unknown> {
  const style: Record<string, unknown> = {};
  Object.defineProperty(style, "setProperty", {
    value: (key: string, value: string) => void (style[key] = value),
    enumerable: false,
  });
  Object.defineProperty(style, "cssText", {
    get: () => "",
    set: () => {
      for (const key of Object.keys(style)) delete style[key];
    },
    enumerable: false,
  });
  return style;
}

export class MiniElement extends MiniNode {
  readonly localName: string;
  readonly tagName: string;
  readonly attributes: { name: string; value: string }[] = [];
  readonly style = make_style();
  // Form state Preact writes as properties.
  value = "";
  checked = false;

  constructor(
    tag: string,
    readonly namespaceURI: string,
    doc: MiniDocument | null,
  ) {
    super(1, doc);
    this.localName = tag;
    this.tagName = tag.toUpperCase();
  }

  setAttribute(name: string, value: unknown): void {
    const found = this.attributes.find((a) => a.name === name);
    if (found) found.value = String(value);
    else this.attributes.push({ name, value: String(value) });
  }
  getAttribute(name: string): string | null {
    return this.attributes.find((a) => a.name === name)?.value ?? null;
  }
  hasAttribute(name: string): boolean {
    return this.attributes.some((a) => a.name === name);
  }
  removeAttribute(name: string): void {
    const at = this.attributes.findIndex((a) => a.name === name);
    if (at >= 0) this.attributes.splice(at, 1);
  }
  setPointerCapture(): void {}
  releasePointerCapture(): void {}
  focus(): void {}
  blur(): void {}
}

const HTML_NS = "http://www.w3.org/1999/xhtml";

export class MiniDocument extends MiniNode {
  readonly documentElement: MiniElement;
  readonly body: MiniElement;

  constructor() {
    super(9, null);
    this.documentElement = new MiniElement("html", HTML_NS, this);
    this.body = new MiniElement("body", HTML_NS, this);
    this.appendChild(this.documentElement);
    this.documentElement.appendChild(this.body);
  }
  createElementNS(ns: string, tag: string): MiniElement {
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
}

// ---- queries ----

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
  return hits.filter((el) => !hits.some((other) => other !== el && is_inside(other, el)));
}

export function by_text(root: MiniNode, wanted: string | RegExp, tag?: string): MiniElement {
  const hits = all_by_text(root, wanted, tag);
  if (hits.length === 0) throw new Error(`no ${tag ?? "element"} with text ${String(wanted)} in: ${text(root)}`);
  return hits[0]!;
}

export function has_text(root: MiniNode, wanted: string): boolean {
  return text(root).includes(wanted);
}

function is_inside(node: MiniNode, ancestor: MiniNode): boolean {
  for (let n = node.parentNode; n; n = n.parentNode) if (n === ancestor) return true;
  return false;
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

// ---- user actions ----

export function fire(node: MiniNode, type: string, init: Record<string, unknown> = {}): void {
  node.dispatchEvent(new MiniEvent(type, init));
}

export function click(node: MiniElement): void {
  if (node.hasAttribute("disabled")) throw new Error(`clicked a disabled ${node.localName}: ${text(node)}`);
  fire(node, "click");
}

export function type_into(node: MiniElement, value: string): void {
  node.value = value;
  fire(node, "input");
}

export function choose(select: MiniElement, value: string): void {
  select.value = value;
  fire(select, "change");
}

export function press_key(node: MiniNode, key: string): void {
  fire(node, "keydown", { key });
}
