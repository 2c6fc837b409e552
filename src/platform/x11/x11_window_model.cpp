// Another program's window as the simulated desktop records it, and the
// monitors' work areas.
#include "platform/x11/x11_window_model.hpp"

#include <algorithm>
#include <string_view>

#include "support/text.hpp"

namespace tovik::platform::x11 {

namespace {

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace

sim::SimWindowSpec model_window(const ForeignWindow& window, std::optional<std::uint32_t> current_desktop) {
  sim::SimWindowSpec spec;
  spec.process_id = window.process_id;
  spec.title = support::utf8_to_utf16(support::utf8_lossy(window.title));
  if (has(window.types, "_NET_WM_WINDOW_TYPE_DESKTOP")) {
    spec.class_name = u"Progman";
  } else if (has(window.types, "_NET_WM_WINDOW_TYPE_DOCK")) {
    spec.class_name = u"Shell_TrayWnd";
  } else {
    spec.class_name = support::utf8_to_utf16(support::utf8_lossy(window.wm_class));
  }
  for (std::string_view tool : {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_SPLASH"}) {
    if (has(window.types, tool)) spec.extended_style |= exstyle::kToolWindow;
  }
  if (has(window.states, "_NET_WM_STATE_ABOVE")) spec.extended_style |= exstyle::kTopmost;
  spec.minimized = has(window.states, "_NET_WM_STATE_HIDDEN");
  spec.visible = true;
  spec.cloaked = window.desktop && current_desktop && *window.desktop != kAllDesktops &&
                 *window.desktop != *current_desktop;
  const Rect& c = window.client;
  const Rect& e = window.extents;
  spec.rect = {c.left - e.left, c.top - e.top, c.right + e.right, c.bottom + e.bottom};
  return spec;
}

std::vector<MonitorInfo> monitors_with_work_area(const std::vector<Rect>& monitors,
                                                 std::optional<Rect> work_area) {
  std::vector<MonitorInfo> out;
  for (const Rect& m : monitors) {
    MonitorInfo info{m, m};
    if (work_area) {
      const Rect cut{std::max(m.left, work_area->left), std::max(m.top, work_area->top),
                     std::min(m.right, work_area->right), std::min(m.bottom, work_area->bottom)};
      if (!cut.empty()) info.work_area = cut;
    }
    out.push_back(info);
  }
  return out;
}

}  // namespace tovik::platform::x11
