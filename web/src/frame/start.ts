// What every page does when the application module has loaded.

import { h, render } from "preact";
import { currentWindow, install_drag_region, invoke } from "../shell";
import { install_context_menu_rule } from "./context_menu";
import { install_error_handlers } from "./error_handlers";
import { PAGES } from "./pages";
import { resolve_window_route } from "./route";

export function start_page(): void {
  const label = currentWindow().label;
  // The webview watchdog reloads a page that never reports.
  invoke("window_alive", { label }).catch(() => {});
  install_error_handlers(window, label, (msg) => invoke("log_frontend_error", { msg }));
  install_context_menu_rule(document);
  install_drag_region(document);

  const root = document.getElementById("root");
  if (!root) throw new Error("#root not found");

  const route = resolve_window_route(window.location.search, () => currentWindow().label);
  document.body.setAttribute("data-window", route);
  render(h(PAGES[route], null), root);
}
