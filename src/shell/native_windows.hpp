// A transport that puts the shell's windows on a real desktop. The shell keeps
// its record of every window on the platform's desktop, which the program reads
// (window walks, geometry, styles); the transport follows each change of that
// record with the real window, on the main thread, after the record changed.
#pragma once

#include "support/result.hpp"

namespace tovik::shell {

class WebWindow;

struct NativeChange {
  enum class Kind {
    shown,
    hidden,
    geometry,  // read the outer position and inner size back from the window
    title,
    always_on_top,
    ignore_cursor_events,
    cursor_region,  // read WebWindow::cursor_region back
    focus,
    minimized,
    restored,
    drag,
  };
  Kind kind = Kind::shown;
  bool on = false;  // always on top, ignore cursor events
};

class NativeWindows {
 public:
  virtual ~NativeWindows() = default;
  // Each window of the configuration, once the shell's record of it exists.
  virtual Status window_created(WebWindow& window) = 0;
  virtual void window_changed(WebWindow& window, const NativeChange& change) = 0;
};

}  // namespace tovik::shell
