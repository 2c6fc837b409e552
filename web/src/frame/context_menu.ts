// The browser's own context menu only where text is edited; everywhere else a
// right click belongs to the page (the pet reacts to it, the menu is its own window).

export interface NodeLike {
  tagName?: string;
  getAttribute?(name: string): string | null;
  parentElement: NodeLike | null;
}

export function allows_native_context_menu(target: NodeLike | null): boolean {
  for (let node = target; node; node = node.parentElement) {
    const tag = node.tagName?.toUpperCase();
    if (tag === "INPUT" || tag === "TEXTAREA") return true;
    if (node.getAttribute?.("contenteditable") === "true") return true;
  }
  return false;
}

export function install_context_menu_rule(doc: Document): void {
  doc.addEventListener("contextmenu", (event) => {
    if (!allows_native_context_menu(event.target as NodeLike | null)) event.preventDefault();
  });
}
