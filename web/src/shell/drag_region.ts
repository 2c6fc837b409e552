// Title-bar drag region: pressing the primary button on an element marked with
// the attribute moves the page's window, unless the press lands on a control
// inside the region (a button in the title bar stays a button).

import { currentWindow } from "./window";

export const DRAG_REGION_ATTRIBUTE = "data-tovik-drag-region";

const CONTROLS = new Set(["BUTTON", "INPUT", "TEXTAREA", "SELECT", "A", "OPTION", "LABEL"]);

export interface ElementLike {
  tagName: string;
  hasAttribute(name: string): boolean;
  getAttribute(name: string): string | null;
  parentElement: ElementLike | null;
}

export function starts_window_drag(target: ElementLike | null): boolean {
  for (let el = target; el; el = el.parentElement) {
    if (el.hasAttribute(DRAG_REGION_ATTRIBUTE)) return true;
    if (CONTROLS.has(el.tagName.toUpperCase()) || el.getAttribute("contenteditable") === "true") return false;
  }
  return false;
}

export function install_drag_region(doc: Document): void {
  doc.addEventListener("mousedown", (event) => {
    // detail > 1 is the second press of a double click: no new drag for it.
    if (event.button !== 0 || event.detail > 1) return;
    if (!starts_window_drag(event.target as ElementLike | null)) return;
    event.preventDefault();
    currentWindow()
      .startDragging()
      .catch((error) => console.warn("start_dragging failed", error));
  });
}
