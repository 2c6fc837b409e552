// One web-view window of the shell: a desktop window of this process made from
// its definition, with the page's state. Every operation may be called from any
// thread; it is carried out on the main loop while the caller waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "platform/desktop.hpp"
#include "shell/native_windows.hpp"
#include "support/result.hpp"

namespace tovik::shell {

class Shell;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

class WebWindow {
 public:
  WebWindow(Shell& shell, config::WindowDefinition definition, platform::WindowHandle handle,
            double scale_factor);

  const std::string& label() const { return definition_.label; }
  const config::WindowDefinition& definition() const { return definition_; }
  platform::WindowHandle native_handle() const { return handle_; }
  bool is_closed() const;

  Status show();
  Status hide();
  // Asks to close: the window-event handler may prevent it.
  Status close();
  Status set_focus();
  Status minimize();
  Status unminimize();
  Status center();
  Status set_title(std::string title);
  Result<std::string> title();
  Status set_always_on_top(bool on);
  Result<bool> is_always_on_top();
  // Clicks pass through to what lies below (layered + transparent styles).
  Status set_ignore_cursor_events(bool ignore);
  // While the window ignores cursor events, these parts of it (physical pixels
  // from its outer top-left corner) still take the mouse, where the desktop can
  // shape a window's input; empty: none.
  Status set_cursor_region(std::vector<platform::Rect> region);
  // Main thread (the transport reads it when told of the change).
  const std::vector<platform::Rect>& cursor_region() const { return cursor_region_; }
  Status reload();
  Status start_dragging();

  Result<PhysicalPosition> outer_position();
  Result<PhysicalPosition> inner_position();
  Result<PhysicalSize> outer_size();
  Result<PhysicalSize> inner_size();
  Status set_position(PhysicalPosition position);  // the outer position
  Status set_size(PhysicalSize size);              // the inner size, held by the limits
  Status set_logical_size(double width, double height);
  Result<double> scale_factor();
  Result<bool> is_visible();
  Result<bool> is_focused();
  Result<bool> is_minimized();
  Result<bool> is_resizable();
  Result<bool> is_decorated();

  // The real desktop moved the focus to or away from this window (a transport
  // with real windows reports it; moves and resizes go through set_position and
  // set_size, and a close request through close()).
  void desktop_focus_changed(bool focused);

  // The page loads when the window is first shown, not at creation (main
  // thread, while the window has never been shown). A transport with real
  // windows asks it for pages that only the program shows.
  void defer_page_load();

  // Times the page was loaded (1 after creation, 0 while a deferred page waits
  // for the first show), and drags started.
  int page_loads() const;
  int drags_started() const;

 private:
  friend class Shell;

  // Main-thread bodies.
  Status close_on_main();
  Status destroy_on_main();
  Status set_inner_size_on_main(PhysicalSize size);
  Result<platform::Rect> outer_rect_on_main();
  platform::Rect insets() const;  // frame around the page of a decorated window
  Status check_open() const;
  void native(const NativeChange& change);

  Shell& shell_;
  config::WindowDefinition definition_;
  platform::WindowHandle handle_;
  double scale_factor_;
  // Main-thread state.
  bool closed_ = false;
  bool minimized_ = false;
  bool focused_ = false;
  int page_loads_ = 1;
  int drags_ = 0;
  std::vector<platform::Rect> cursor_region_;
};

}  // namespace tovik::shell
