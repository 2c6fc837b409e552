// The operations granted to the pages, one list per group of the shell.
#include "config/capability.hpp"

#include <algorithm>
#include <initializer_list>

namespace tovik::config {

namespace {

// Turns short lists of operations into full names and collects them in one set, so group "window"
// with "show" becomes "shell.window.show". default_capability fills the set group by group, and
// Capability::allows later checks a window label and a full name against it. Calls add to what is
// there, so a group may be granted in several parts and in any order.
void grant(Capability& c, std::string_view group, std::initializer_list<std::string_view> ops) {
  for (auto op : ops) {
    c.operations.insert("shell." + std::string(group) + "." + std::string(op));
  }
}

}  // namespace

// Both tests are exact, with no wildcards: "show" without its prefix is refused. A listed window
// gets the whole set, as operations are not divided by window.
bool Capability::allows(std::string_view window_label, std::string_view operation) const {
  if (std::find(windows.begin(), windows.end(), window_label) == windows.end()) return false;
  return operations.contains(operation);
}

Capability default_capability() {
  Capability c;
  c.identifier = "default";
  // These must match the labels in the window definitions; a window left out is refused every
  // operation.
  c.windows = {"login", "pet", "pet-menu", "pet-onboarding", "settings", "share"};
  grant(c, "app",
        {"version", "shell_version", "identifier", "bundle_type", "supports_multiple_windows",
         "register_listener", "remove_listener"});
  grant(c, "event", {"listen", "unlisten", "emit", "emit_to"});
  // Queries about windows.
  grant(c, "window",
        {"get_all_windows", "inner_position", "outer_position", "inner_size", "outer_size",
         "scale_factor", "title", "theme", "current_monitor", "primary_monitor",
         "available_monitors", "monitor_from_point", "cursor_position", "is_always_on_top",
         "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
         "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
         "is_visible", "activity_name", "scene_identifier", "internal_toggle_maximize"});
  // Changes to the calling window.
  grant(c, "window",
        {"close", "hide", "minimize", "set_focus", "set_ignore_cursor_events", "set_position",
         "set_size", "set_title", "show", "start_dragging", "center"});
  grant(c, "webview",
        {"create_webview_window", "get_all_webviews", "webview_position", "webview_size",
         "internal_toggle_devtools"});
  // The group is part of the name, so "is_enabled" here and in the window group are separate
  // grants, and removing one leaves the other.
  grant(c, "menu",
        {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "popup", "text",
         "set_text", "set_icon", "is_enabled", "set_enabled", "is_checked", "set_checked",
         "set_accelerator", "set_as_app_menu", "set_as_window_menu", "set_as_help_menu_for_nsapp",
         "set_as_windows_menu_for_nsapp"});
  // There is no "new" in this group, so "shell.tray.new" is refused, while an existing icon can be
  // fetched by id and changed.
  grant(c, "tray",
        {"get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
         "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
         "set_visible"});
  grant(c, "path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
         "resolve_directory"});
  grant(c, "image", {"new", "from_bytes", "from_path", "rgba", "size"});
  // Separate from the window group's "close": this one is "shell.resources.close".
  grant(c, "resources", {"close"});
  grant(c, "dialog", {"message", "open", "save"});
  grant(c, "updater", {"check", "download", "install", "download_and_install"});
  return c;
}

}  // namespace tovik::config
