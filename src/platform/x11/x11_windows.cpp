// Other programs' windows, the foreground window and the monitors, read from
// the window manager's properties and XRandR into the model.

#include "platform/x11/x11_session_impl.hpp"
#include "platform/x11/x11_window_model.hpp"

#include <unistd.h>

namespace tovik::platform::x11 {

namespace {

std::optional<std::uint32_t> first_cardinal(Connection& x, Window window, const char* property) {
  auto items = x.cardinals(window, x.atom(property), XA_CARDINAL);
  if (!items || items->empty()) return std::nullopt;
  return static_cast<std::uint32_t>((*items)[0]);
}

std::vector<std::string> atom_names(Connection& x, Window window, const char* property) {
  std::vector<std::string> out;
  if (auto atoms = x.cardinals(window, x.atom(property), XA_ATOM)) {
    for (unsigned long a : *atoms) out.push_back(x.atom_name(a));
  }
  return out;
}

std::optional<ForeignWindow> read_client(Connection& x, Window window) {
  ForeignWindow w;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(x.display(), window, &attributes)) return std::nullopt;
  int left = 0, top = 0;
  Window child = 0;
  if (!XTranslateCoordinates(x.display(), window, x.root(), 0, 0, &left, &top, &child)) return std::nullopt;
  w.client = {left, top, left + attributes.width, top + attributes.height};
  if (auto e = x.cardinals(window, x.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL); e && e->size() == 4) {
    w.extents = {static_cast<std::int32_t>((*e)[0]), static_cast<std::int32_t>((*e)[2]),
                 static_cast<std::int32_t>((*e)[1]), static_cast<std::int32_t>((*e)[3])};
  }
  w.process_id = first_cardinal(x, window, "_NET_WM_PID").value_or(0);
  w.types = atom_names(x, window, "_NET_WM_WINDOW_TYPE");
  w.states = atom_names(x, window, "_NET_WM_STATE");
  w.desktop = first_cardinal(x, window, "_NET_WM_DESKTOP");
  w.title = x.text(window, x.atom("_NET_WM_NAME")).value_or(x.text(window, XA_WM_NAME).value_or(""));
  XClassHint hint{};
  if (XGetClassHint(x.display(), window, &hint)) {
    if (hint.res_class != nullptr) w.wm_class = hint.res_class;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  return w;
}

}  // namespace

void X11Session::Impl::watch(unsigned long window) {
  if (!watched.insert(window).second) return;
  XSelectInput(events->display(), window, PropertyChangeMask | StructureNotifyMask);
}

void X11Session::Impl::refresh_clients() {
  Connection& x = *events;
  const auto current = first_cardinal(x, x.root(), "_NET_CURRENT_DESKTOP");
  x.begin_trap();
  for (unsigned long client : clients_dirty) {
    auto it = foreign.find(client);
    if (it == foreign.end()) continue;
    if (auto read = read_client(x, client)) {
      const sim::SimWindowSpec spec = model_window(*read, current);
      model.edit_window(it->second, [&](sim::SimWindowSpec& look) { look = spec; });
    }
  }
  x.end_trap();
  clients_dirty.clear();
}

void X11Session::Impl::refresh_windows() {
  windows_dirty = false;
  clients_dirty.clear();
  Connection& x = *events;
  const std::uint32_t me = static_cast<std::uint32_t>(::getpid());
  x.begin_trap();
  auto stacking = x.cardinals(x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
  if (!stacking) stacking = x.cardinals(x.root(), x.atom("_NET_CLIENT_LIST"), XA_WINDOW);
  const auto current = first_cardinal(x, x.root(), "_NET_CURRENT_DESKTOP");
  const auto active = x.cardinals(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);

  std::map<unsigned long, WindowHandle> seen;
  std::vector<WindowHandle> bottom_up;
  for (unsigned long client : stacking.value_or(std::vector<unsigned long>{})) {
    auto read = read_client(x, client);
    if (!read || read->process_id == me) continue;  // gone meanwhile, or one of ours
    watch(client);
    const sim::SimWindowSpec spec = model_window(*read, current);
    WindowHandle handle;
    if (auto it = foreign.find(client); it != foreign.end()) {
      handle = it->second;
      model.edit_window(handle, [&](sim::SimWindowSpec& look) { look = spec; });
    } else {
      handle = model.add_window(spec);
    }
    seen[client] = handle;
    bottom_up.push_back(handle);
  }
  x.end_trap();
  for (const auto& [client, handle] : foreign) {
    if (!seen.contains(client)) model.remove_window(handle);
  }
  std::erase_if(watched, [&](unsigned long w) { return !seen.contains(w); });
  foreign = std::move(seen);
  // The window manager's order, from the bottom; the program's own windows keep their band.
  for (WindowHandle handle : bottom_up) (void)instance->windows().set_z_order(handle, ZPlacement::top());

  const unsigned long focused = active && !active->empty() ? (*active)[0] : 0;
  if (auto it = foreign.find(focused); it != foreign.end()) {
    model.set_foreground(it->second);
  } else if (focused == 0) {
    model.set_foreground({});
  }
  // One of ours in the foreground: the shell records it as it takes the focus.
}

void X11Session::Impl::refresh_monitors() {
  monitors_dirty = false;
  Connection& x = *events;
  std::vector<Rect> bounds;
  if (has_randr) {
    int n = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(x.display(), x.root(), 1, &n)) {
      for (int i = 0; i < n; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        bounds.push_back({m.x, m.y, m.x + m.width, m.y + m.height});
      }
      XRRFreeMonitors(monitors);
    }
  }
  if (bounds.empty()) {
    bounds.push_back({0, 0, DisplayWidth(x.display(), x.screen()), DisplayHeight(x.display(), x.screen())});
  }
  std::optional<Rect> work;
  const auto current = first_cardinal(x, x.root(), "_NET_CURRENT_DESKTOP").value_or(0);
  if (auto area = x.cardinals(x.root(), x.atom("_NET_WORKAREA"), XA_CARDINAL); area && area->size() >= 4) {
    const std::size_t at = area->size() >= 4 * (current + 1) ? 4 * current : 0;
    const auto v = [&](std::size_t i) { return static_cast<std::int32_t>((*area)[at + i]); };
    work = Rect{v(0), v(1), v(0) + v(2), v(1) + v(3)};
  }
  model.set_monitors(monitors_with_work_area(bounds, work));
}

}  // namespace tovik::platform::x11
