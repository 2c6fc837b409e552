// The desktop's windows as one program instance sees them.
#pragma once

#include <cstdint>

#include "platform/desktop.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tovik::platform::sim {

class SimWindows final : public Desktop {
 public:
  SimWindows(SimDesktop& desktop, std::uint32_t process_id)
      : desktop_(desktop), process_id_(process_id) {}

  Result<WindowHandle> create_window(const WindowSpec& spec) override;
  Status destroy_window(WindowHandle window) override;
  bool is_window(WindowHandle window) override;
  WindowOwner window_owner(WindowHandle window) override;
  Result<std::u16string> class_name(WindowHandle window) override;
  Result<std::u16string> window_text(WindowHandle window) override;
  Result<Rect> window_rect(WindowHandle window) override;
  Result<Rect> extended_frame_bounds(WindowHandle window) override;
  Status set_window_rect(WindowHandle window, Rect rect) override;
  bool is_visible(WindowHandle window) override;
  bool is_minimized(WindowHandle window) override;
  Status show_window(WindowHandle window, bool visible) override;
  Result<std::uint32_t> extended_style(WindowHandle window) override;
  Status set_extended_style(WindowHandle window, std::uint32_t style) override;
  Result<bool> is_cloaked(WindowHandle window) override;
  Status set_property(WindowHandle window, std::string_view name, std::intptr_t value) override;
  std::optional<std::intptr_t> property(WindowHandle window, std::string_view name) override;
  Status remove_property(WindowHandle window, std::string_view name) override;
  Result<WindowProcedure> replace_window_procedure(WindowHandle window,
                                                   WindowProcedure procedure) override;
  WindowHandle parent(WindowHandle window) override;
  WindowHandle root_ancestor(WindowHandle window) override;
  WindowHandle top_window() override;
  WindowHandle next_window(WindowHandle window) override;
  Status set_z_order(WindowHandle window, ZPlacement placement) override;
  WindowHandle window_at_point(Point point) override;
  WindowHandle foreground_window() override;
  Status set_foreground_window(WindowHandle window) override;
  std::optional<MonitorHandle> monitor_from_point(Point point) override;
  Result<MonitorInfo> monitor_info(MonitorHandle monitor) override;

 private:
  SimDesktop& desktop_;
  std::uint32_t process_id_;
};

}  // namespace tovik::platform::sim
