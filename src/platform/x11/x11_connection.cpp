// Connections, the error trap and property reading.
#include "platform/x11/x11_connection.hpp"

#include <algorithm>
#include <mutex>

#include "support/text.hpp"

namespace tovik::platform::x11 {

namespace {

struct Trap {
  Display* display = nullptr;
  int first_error = 0;
};

// Xlib has one error handler for the process: ours answers for our
// connections and hands every other one to the handler that was there.
std::mutex g_traps_mutex;
std::vector<Trap> g_traps;
XErrorHandler g_previous = nullptr;

int on_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard hold(g_traps_mutex);
    for (Trap& t : g_traps) {
      if (t.display != display) continue;
      if (t.first_error == 0) t.first_error = event->error_code;
      return 0;
    }
  }
  return g_previous != nullptr ? g_previous(display, event) : 0;
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous = XSetErrorHandler(on_error); });
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::string& name) {
  install_handler();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) {
    const char* shown = name.empty() ? XDisplayName(nullptr) : name.c_str();
    return fail(std::string("open the X display \"") + (shown ? shown : "") + "\": no connection");
  }
  {
    std::lock_guard hold(g_traps_mutex);
    g_traps.push_back({display, 0});
  }
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display)
    : display_(display), root_(DefaultRootWindow(display)), screen_(DefaultScreen(display)) {}

Connection::~Connection() {
  XCloseDisplay(display_);
  std::lock_guard hold(g_traps_mutex);
  std::erase_if(g_traps, [this](const Trap& t) { return t.display == display_; });
}

Atom Connection::atom(std::string_view name) { return XInternAtom(display_, std::string(name).c_str(), False); }

std::string Connection::atom_name(Atom atom) {
  if (auto it = names_.find(atom); it != names_.end()) return it->second;
  char* name = XGetAtomName(display_, atom);
  if (name == nullptr) return {};
  std::string out(name);
  XFree(name);
  names_.emplace(atom, out);
  return out;
}

void Connection::begin_trap() {
  XSync(display_, False);
  std::lock_guard hold(g_traps_mutex);
  for (Trap& t : g_traps) {
    if (t.display == display_) t.first_error = 0;
  }
}

int Connection::end_trap() {
  XSync(display_, False);
  std::lock_guard hold(g_traps_mutex);
  for (Trap& t : g_traps) {
    if (t.display == display_) return std::exchange(t.first_error, 0);
  }
  return 0;
}

std::optional<std::vector<unsigned long>> Connection::cardinals(Window window, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display_, window, property, 0, 4096, False, type, &actual, &format, &count,
                                        &after, &data);
  if (status != Success || data == nullptr) return std::nullopt;
  std::optional<std::vector<unsigned long>> out;
  if (format == 32 && actual == type) {
    // Xlib hands 32-bit items as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.emplace(items, items + count);
  }
  XFree(data);
  return out;
}

std::optional<std::string> Connection::text(Window window, Atom property) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display_, window, property, 0, 4096, False, AnyPropertyType, &actual, &format,
                                        &count, &after, &data);
  if (status != Success || data == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (format == 8) {
    std::string bytes(reinterpret_cast<const char*>(data), count);
    if (actual == XA_STRING) {
      std::string utf8;
      for (unsigned char c : bytes) support::append_utf8(utf8, c);
      out = std::move(utf8);
    } else {
      out = std::move(bytes);
    }
  }
  XFree(data);
  return out;
}

}  // namespace tovik::platform::x11
