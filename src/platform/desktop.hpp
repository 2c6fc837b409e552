// What the program asks of the desktop's window manager: its own and other
// programs' windows, their geometry, styles and cloaking, window properties and
// procedures, one z-order with a topmost band, the foreground window and the monitors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.hpp"
#include "support/result.hpp"

namespace tovik::platform {

// The owner of a window; both 0 when the window does not exist.
struct WindowOwner {
  std::uint32_t process_id = 0;
  std::uint32_t thread_id = 0;
  friend bool operator==(const WindowOwner&, const WindowOwner&) = default;
};

// Where a window goes in the z-order.
struct ZPlacement {
  enum class Kind { top, bottom, topmost, not_topmost, after };
  Kind kind = Kind::top;
  WindowHandle after_window;  // for Kind::after: directly below this window

  static ZPlacement top() { return {Kind::top, {}}; }
  static ZPlacement bottom() { return {Kind::bottom, {}}; }
  static ZPlacement topmost() { return {Kind::topmost, {}}; }
  static ZPlacement not_topmost() { return {Kind::not_topmost, {}}; }
  static ZPlacement after(WindowHandle w) { return {Kind::after, w}; }
};

// A window of the calling program, owned by the calling thread.
struct WindowSpec {
  std::u16string class_name;
  std::u16string title;
  Rect rect;
  bool visible = false;
  std::uint32_t extended_style = 0;  // exstyle::kTopmost places it in the topmost band
  WindowHandle parent;
};

struct MonitorInfo {
  Rect bounds;
  Rect work_area;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual Result<WindowHandle> create_window(const WindowSpec& spec) = 0;
  virtual Status destroy_window(WindowHandle window) = 0;
  virtual bool is_window(WindowHandle window) = 0;

  virtual WindowOwner window_owner(WindowHandle window) = 0;
  // UTF-16 as the desktop keeps it; lone surrogates can occur.
  virtual Result<std::u16string> class_name(WindowHandle window) = 0;
  virtual Result<std::u16string> window_text(WindowHandle window) = 0;

  // The outer rectangle. Fails for a window that is gone or cannot be read.
  virtual Result<Rect> window_rect(WindowHandle window) = 0;
  // The visible frame without shadows. Can fail, or be empty for a ghost window.
  virtual Result<Rect> extended_frame_bounds(WindowHandle window) = 0;
  virtual Status set_window_rect(WindowHandle window, Rect rect) = 0;

  virtual bool is_visible(WindowHandle window) = 0;
  virtual bool is_minimized(WindowHandle window) = 0;
  virtual Status show_window(WindowHandle window, bool visible) = 0;

  virtual Result<std::uint32_t> extended_style(WindowHandle window) = 0;
  // The topmost bit is not changed this way; use set_z_order.
  virtual Status set_extended_style(WindowHandle window, std::uint32_t style) = 0;
  // Cloaked windows are "shown" but not on screen (another virtual desktop, suspended apps).
  virtual Result<bool> is_cloaked(WindowHandle window) = 0;

  virtual Status set_property(WindowHandle window, std::string_view name, std::intptr_t value) = 0;
  virtual std::optional<std::intptr_t> property(WindowHandle window, std::string_view name) = 0;
  virtual Status remove_property(WindowHandle window, std::string_view name) = 0;

  // Installs `procedure` and returns the one it replaces.
  virtual Result<WindowProcedure> replace_window_procedure(WindowHandle window,
                                                           WindowProcedure procedure) = 0;

  // Null for a top-level window.
  virtual WindowHandle parent(WindowHandle window) = 0;
  // The top-level window that contains `window` (itself for a top-level window); null when gone.
  virtual WindowHandle root_ancestor(WindowHandle window) = 0;

  // Walk of the top-level windows from the top: top_window, then next_window until null.
  virtual WindowHandle top_window() = 0;
  virtual WindowHandle next_window(WindowHandle window) = 0;
  virtual Status set_z_order(WindowHandle window, ZPlacement placement) = 0;

  // The deepest visible window under the point, passing through layered click-through windows.
  virtual WindowHandle window_at_point(Point point) = 0;

  virtual WindowHandle foreground_window() = 0;
  virtual Status set_foreground_window(WindowHandle window) = 0;

  // Nothing when no monitor contains the point.
  virtual std::optional<MonitorHandle> monitor_from_point(Point point) = 0;
  virtual Result<MonitorInfo> monitor_info(MonitorHandle monitor) = 0;
};

}  // namespace tovik::platform
