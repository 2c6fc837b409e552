// What the shell reports about a window to the program's window-event handler.
#pragma once

#include "shell/web_window.hpp"

namespace tovik::shell {

struct WindowEvent {
  enum class Kind { moved, resized, scale_factor_changed, focused, close_requested, destroyed };
  Kind kind = Kind::moved;
  PhysicalPosition position;  // moved: the new outer position
  PhysicalSize size;          // resized: the new inner size; scale factor changed: the new size
  double scale_factor = 1.0;  // scale factor changed
  bool focused = false;       // focused: gained (true) or lost

  // Close requested only: keeps the window open.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  bool close_prevented_ = false;
};

}  // namespace tovik::shell
