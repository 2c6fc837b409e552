// One connection to the X server, used by one thread at a time, with the
// property readers and the error trap the X11 layer needs. Errors on these
// connections never reach the toolkit's handler, which would end the process
// for a window that vanished between two requests.
#pragma once

// Every X header the layer uses, here and before ours: Xlib's macros (Status,
// Bool, None) would take the names of ours, and are dropped once X is declared.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#undef Status
#undef Bool
#undef None

#include <cstdint>
#include <utility>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tovik::platform::x11 {

class Connection {
 public:
  // `name` empty: the display of DISPLAY.
  static Result<std::unique_ptr<Connection>> open(const std::string& name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }
  int screen() const { return screen_; }
  Atom atom(std::string_view name);
  std::string atom_name(Atom atom);

  // Errors from here on are recorded instead of reported; end_trap waits for the
  // server's answers and returns the first error code seen (0: none).
  void begin_trap();
  int end_trap();

  // A property of 32-bit items (CARDINAL, WINDOW, ATOM); nothing when unset or of another format.
  std::optional<std::vector<unsigned long>> cardinals(Window window, Atom property, Atom type);
  // A text property as UTF-8 (UTF8_STRING as it is, STRING taken as Latin-1).
  std::optional<std::string> text(Window window, Atom property);

 private:
  explicit Connection(Display* display);
  Display* display_;
  Window root_;
  int screen_;
  std::map<Atom, std::string> names_;
};

}  // namespace tovik::platform::x11
