import { describe, expect, it } from "vitest";
import { allows_native_context_menu } from "../../src/frame/context_menu";
import { rejection_message, uncaught_error_message } from "../../src/frame/error_handlers";
import { starts_window_drag } from "../../src/shell/drag_region";

interface Node {
  tagName: string;
  attributes: Record<string, string>;
  parentElement: Node | null;
  hasAttribute(name: string): boolean;
  getAttribute(name: string): string | null;
}

/** Builds a chain of elements, outermost first: "div[data-tovik-drag-region]", "span[contenteditable=true]". */
function chain(...elements: string[]): Node {
  let parent: Node | null = null;
  for (const element of elements) {
    const [, tag, attr, value] = /^(\w+)(?:\[([\w-]+)(?:=(\w+))?\])?$/.exec(element)!;
    const attributes: Record<string, string> = attr ? { [attr]: value ?? "" } : {};
    parent = {
      tagName: tag!.toUpperCase(),
      attributes,
      parentElement: parent,
      hasAttribute: (n) => n in attributes,
      getAttribute: (n) => attributes[n] ?? null,
    };
  }
  return parent!;
}

describe("context-menu rule", () => {
  it.each([
    [["body", "input"], true],
    [["body", "textarea"], true],
    [["body", "div[contenteditable=true]", "span"], true],
    [["body", "label", "input"], true],
    [["body", "div[contenteditable=false]"], false],
    [["body", "div[contenteditable]"], false],
    [["body", "div", "canvas"], false],
    [["body", "button"], false],
  ])("%j gives the browser's menu: %s", (specs, allowed) => {
    expect(allows_native_context_menu(chain(...specs))).toBe(allowed);
  });

  it("a text node inside a text field counts as the field", () => {
    expect(allows_native_context_menu({ parentElement: chain("body", "textarea") })).toBe(true);
    expect(allows_native_context_menu(null)).toBe(false);
  });
});

describe("drag region", () => {
  it.each([
    [["div[data-tovik-drag-region]"], true],
    [["div[data-tovik-drag-region]", "span", "img"], true],
    [["div[data-tovik-drag-region]", "button", "svg"], false],
    [["div[data-tovik-drag-region]", "input"], false],
    [["div[data-tovik-drag-region]", "a"], false],
    [["div", "span"], false],
  ])("%j drags the window: %s", (specs, drags) => {
    expect(starts_window_drag(chain(...specs))).toBe(drags);
  });
});

describe("error log lines", () => {
  it("tags uncaught errors and rejections with the window", () => {
    expect(uncaught_error_message("pet", { message: "Uncaught Error: #root not found", filename: "http://x/assets/index.js", lineno: 3 })).toBe(
      "[pet] error: Uncaught Error: #root not found @http://x/assets/index.js:3",
    );
    expect(rejection_message("pet-menu", new TypeError("bad"))).toBe("[pet-menu] rejection: TypeError: bad");
    expect(rejection_message("share", "get_settings failed")).toBe("[share] rejection: get_settings failed");
    expect(rejection_message("share", Object.create(null))).toBe("[share] rejection: [object Object]");
  });
});
