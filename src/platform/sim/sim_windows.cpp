// Window queries and changes of one instance; windows of other programs can be
// read but only the instance's own windows can be restyled or subclassed.
#include "platform/sim/sim_windows.hpp"

#include <algorithm>
#include <utility>

#include "platform/sim/sim_state.hpp"

namespace tovik::platform::sim {

namespace {

// Reads and changes the windows in the desktop's shared state on behalf of one process. A typical
// method checks for a set fault, locks the desktop's mutex, finds the window by handle and reports
// an invalid handle if it is gone. The lock is held until the method returns, because the pointers
// from find lead into the shared map. Destroying, restyling and replacing a procedure also demand
// that the window belongs to this process, while moving, showing and setting properties do not.
// Plain queries without an error result answer false or empty for a missing window.
std::unexpected<std::string> gone(std::string_view step) {
  return fail(std::string(step) + ": " + kInvalidWindowText);
}

}  // namespace

// Returns from the method that uses it when a fault is set for the step. Uses stand before the
// lock, so a faulted call neither waits for the desktop nor changes it. It needs desktop_ in scope
// and a return type that fail() converts to.
#define TOVIK_SIM_FAULT(fault, step) \
  if (auto failed = desktop_.faults().failure(Fault::fault, step)) return fail(*failed)

Result<WindowHandle> SimWindows::create_window(const WindowSpec& spec) {
  TOVIK_SIM_FAULT(create_window, "create window");
  std::lock_guard hold(desktop_.mutex_);
  // A window without a parent is top-level; one that names a parent needs it to exist at this
  // moment, under the same lock that adds the child.
  if (spec.parent && !desktop_.state_->find(spec.parent)) return gone("create window");
  SimWindowSpec look{.process_id = process_id_,
                     .class_name = spec.class_name,
                     .title = spec.title,
                     .rect = spec.rect,
                     .visible = spec.visible,
                     .extended_style = spec.extended_style,
                     .parent = spec.parent};
  // The helpers ending in _locked are used because the mutex is already held here.
  return desktop_.add_window_locked(look, desktop_.thread_id_locked());
}

Status SimWindows::destroy_window(WindowHandle window) {
  TOVIK_SIM_FAULT(destroy_window, "destroy window");
  std::lock_guard hold(desktop_.mutex_);
  SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("destroy window");
  // Existence is checked before ownership, so a stale handle is reported as invalid and not as
  // denied access.
  if (w->look.process_id != process_id_) return fail(std::string("destroy window: ") + kAccessDeniedText);
  desktop_.destroy_window_locked(window);
  return {};
}

bool SimWindows::is_window(WindowHandle window) {
  std::lock_guard hold(desktop_.mutex_);
  return desktop_.state_->find(window) != nullptr;
}

WindowOwner SimWindows::window_owner(WindowHandle window) {
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return {};
  // The thread id can be 0 for an existing window, namely one of another program that reads no
  // messages, so test the process id as well before taking the window for missing.
  return {w->look.process_id, w->thread_id};
}

Result<std::u16string> SimWindows::class_name(WindowHandle window) {
  TOVIK_SIM_FAULT(class_name, "read class name");
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("read class name");
  return w->look.class_name;
}

Result<std::u16string> SimWindows::window_text(WindowHandle window) {
  TOVIK_SIM_FAULT(window_text, "read window text");
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("read window text");
  return w->look.title;
}

Result<Rect> SimWindows::window_rect(WindowHandle window) {
  TOVIK_SIM_FAULT(window_rect, "read window rectangle");
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("read window rectangle");
  // Lets a single window fail this read, where the fault above applies to the step before any
  // window is looked up.
  if (w->look.rect_read_fails) return fail(std::string("read window rectangle: ") + kAccessDeniedText);
  return w->look.rect;
}

Result<Rect> SimWindows::extended_frame_bounds(WindowHandle window) {
  TOVIK_SIM_FAULT(extended_frame_bounds, "read extended frame bounds");
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("read extended frame bounds");
  if (w->look.frame_read_fails) {
    return fail(std::string("read extended frame bounds: ") + kAccessDeniedText);
  }
  // Without a frame of its own, a window's visible bounds are its plain rectangle.
  return w->look.frame.value_or(w->look.rect);
}

Status SimWindows::set_window_rect(WindowHandle window, Rect rect) {
  TOVIK_SIM_FAULT(set_window_rect, "set window rectangle");
  std::lock_guard hold(desktop_.mutex_);
  SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("set window rectangle");
  // A frame set apart from the rectangle (shadows) keeps its offsets.
  if (w->look.frame) {
    // The old rectangle must be read before it is overwritten below, as the offsets are measured
    // from it. With rectangle 0,0,100,100 and frame 7,0,93,93 (left, top, right, bottom), a move
    // to 50,50,250,150 gives the frame 57,50,243,143.
    const Rect old = w->look.rect;
    Rect& f = *w->look.frame;
    f = {rect.left + (f.left - old.left), rect.top + (f.top - old.top),
         rect.right + (f.right - old.right), rect.bottom + (f.bottom - old.bottom)};
  }
  w->look.rect = rect;
  return {};
}

bool SimWindows::is_visible(WindowHandle window) {
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  // Only the window's own flag counts; a hidden parent or a minimized state does not change the
  // answer.
  return w && w->look.visible;
}

bool SimWindows::is_minimized(WindowHandle window) {
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  return w && w->look.minimized;
}

Status SimWindows::show_window(WindowHandle window, bool visible) {
  TOVIK_SIM_FAULT(show_window, visible ? "show window" : "hide window");
  std::lock_guard hold(desktop_.mutex_);
  SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone(visible ? "show window" : "hide window");
  w->look.visible = visible;
  // Showing also restores a minimized window. Hiding leaves the minimized flag, so is_minimized
  // can still be true for a hidden window.
  if (visible) w->look.minimized = false;
  return {};
}

Result<std::uint32_t> SimWindows::extended_style(WindowHandle window) {
  TOVIK_SIM_FAULT(extended_style, "read extended style");
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("read extended style");
  return w->look.extended_style;
}

Status SimWindows::set_extended_style(WindowHandle window, std::uint32_t style) {
  TOVIK_SIM_FAULT(set_extended_style, "set extended style");
  std::lock_guard hold(desktop_.mutex_);
  SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("set extended style");
  if (w->look.process_id != process_id_) {
    return fail(std::string("set extended style: ") + kAccessDeniedText);
  }
  // The topmost bit is carried over from the current style and the caller's bit is ignored,
  // whether set or clear. A style call can therefore neither put a window in the topmost band nor
  // take it out, and the bit cannot drift from z_order this way.
  const std::uint32_t topmost = w->look.extended_style & exstyle::kTopmost;
  w->look.extended_style = (style & ~exstyle::kTopmost) | topmost;
  return {};
}

Result<bool> SimWindows::is_cloaked(WindowHandle window) {
  TOVIK_SIM_FAULT(cloaked, "read cloaked state");
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("read cloaked state");
  // A failed read is an error and not "not cloaked", so callers can tell the two apart.
  if (w->look.cloak_read_fails) return fail(std::string("read cloaked state: ") + kAccessDeniedText);
  return w->look.cloaked;
}

Status SimWindows::set_property(WindowHandle window, std::string_view name, std::intptr_t value) {
  TOVIK_SIM_FAULT(set_property, "set window property");
  std::lock_guard hold(desktop_.mutex_);
  SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("set window property");
  // A second call with the same name replaces the value.
  w->properties.insert_or_assign(std::string(name), value);
  return {};
}

std::optional<std::intptr_t> SimWindows::property(WindowHandle window, std::string_view name) {
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  // A missing window and a missing property look the same to the caller. A stored 0 is still a
  // present value.
  if (!w) return std::nullopt;
  auto it = w->properties.find(name);
  if (it == w->properties.end()) return std::nullopt;
  return it->second;
}

Status SimWindows::remove_property(WindowHandle window, std::string_view name) {
  TOVIK_SIM_FAULT(remove_property, "remove window property");
  std::lock_guard hold(desktop_.mutex_);
  SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("remove window property");
  auto it = w->properties.find(name);
  // Removing a property that is not there succeeds, so cleanup may run twice; only a missing
  // window is an error.
  if (it != w->properties.end()) w->properties.erase(it);
  return {};
}

Result<WindowProcedure> SimWindows::replace_window_procedure(WindowHandle window,
                                                             WindowProcedure procedure) {
  TOVIK_SIM_FAULT(replace_window_procedure, "replace window procedure");
  std::lock_guard hold(desktop_.mutex_);
  SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("replace window procedure");
  // An empty procedure is refused with the same text as a window of another process, so a
  // replacement cannot leave the window without one.
  if (w->look.process_id != process_id_ || !procedure) {
    return fail(std::string("replace window procedure: ") + kAccessDeniedText);
  }
  // Installs the new procedure and returns the previous one in a single step under the lock. The
  // caller needs that result to pass messages on or to put the old procedure back; it may be empty
  // if none was set.
  return std::exchange(w->procedure, std::move(procedure));
}

WindowHandle SimWindows::parent(WindowHandle window) {
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  return w ? w->look.parent : WindowHandle{};
}

// Climbs the parent links to the outermost window that still exists. A top-level window is its own
// root.
WindowHandle SimWindows::root_ancestor(WindowHandle window) {
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return {};
  while (w->look.parent) {
    const SimWindow* up = desktop_.state_->find(w->look.parent);
    // The parent handle is set but its window is gone, so the climb ends at the last window found.
    if (!up) break;
    w = up;
  }
  return w->handle;
}

// The list runs front to back, so its first entry is the topmost window, visible or not.
WindowHandle SimWindows::top_window() {
  std::lock_guard hold(desktop_.mutex_);
  const auto& order = desktop_.state_->z_order;
  return order.empty() ? WindowHandle{} : order.front();
}

// Gives the window directly behind this one among its siblings. With the order A, B, C, the window
// after A is B, and after C comes an empty handle, which ends a walk begun at top_window.
WindowHandle SimWindows::next_window(WindowHandle window) {
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return {};
  const std::vector<WindowHandle>* siblings = &desktop_.state_->z_order;
  // A child is looked up among its parent's children; without a parent that can be found, the
  // top-level order is used.
  if (const SimWindow* parent = desktop_.state_->find(w->look.parent)) siblings = &parent->children;
  auto it = std::ranges::find(*siblings, window);
  // The end test must come first, since std::next on the end iterator is not allowed.
  if (it == siblings->end() || std::next(it) == siblings->end()) return {};
  return *std::next(it);
}

Status SimWindows::set_z_order(WindowHandle window, ZPlacement placement) {
  TOVIK_SIM_FAULT(set_z_order, "set window position");
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("set window position");
  // z_order holds top-level windows only, so a child has no place in it to move.
  if (w->look.parent) {
    return fail("set window position: only top-level windows are ordered on this desktop");
  }
  if (placement.kind == ZPlacement::Kind::after) {
    // The window to be placed behind must exist and be top-level too, or there would be no entry
    // in z_order to insert after.
    const SimWindow* other = desktop_.state_->find(placement.after_window);
    if (!other || other->look.parent) return gone("set window position");
  }
  desktop_.set_z_order_locked(window, placement);
  return {};
}

WindowHandle SimWindows::window_at_point(Point point) {
  std::lock_guard hold(desktop_.mutex_);
  return desktop_.window_at_point_locked(point);
}

WindowHandle SimWindows::foreground_window() {
  std::lock_guard hold(desktop_.mutex_);
  return desktop_.state_->foreground;
}

// Activates the top-level window that holds the given one: naming a child two levels down makes
// its root the foreground window. Fails only for a set fault or a missing window.
Status SimWindows::set_foreground_window(WindowHandle window) {
  TOVIK_SIM_FAULT(set_foreground_window, "set foreground window");
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(window);
  if (!w) return gone("set foreground window");
  WindowHandle root = window;
  while (const SimWindow* x = desktop_.state_->find(root)) {
    // Stops at a window with no parent or with one that is gone, so root still names an existing
    // window afterwards.
    if (!x->look.parent || !desktop_.state_->find(x->look.parent)) break;
    root = x->look.parent;
  }
  desktop_.state_->foreground = root;
  // Brings the root forward in the same locked section, so no other holder of the mutex sees the
  // new foreground with the old order.
  desktop_.set_z_order_locked(root, ZPlacement::top());
  return {};
}

// The first monitor in list order that contains the point wins. A point outside all of them gives
// no value, not the nearest monitor.
std::optional<MonitorHandle> SimWindows::monitor_from_point(Point point) {
  std::lock_guard hold(desktop_.mutex_);
  for (const SimMonitor& m : desktop_.state_->monitors) {
    if (m.info.bounds.contains(point)) return m.handle;
  }
  return std::nullopt;
}

Result<MonitorInfo> SimWindows::monitor_info(MonitorHandle monitor) {
  TOVIK_SIM_FAULT(monitor_info, "read monitor information");
  std::lock_guard hold(desktop_.mutex_);
  for (const SimMonitor& m : desktop_.state_->monitors) {
    // Returns a copy, so later changes to the monitor list do not reach the caller.
    if (m.handle == monitor) return m.info;
  }
  return fail("read monitor information: The parameter is incorrect. (os error 87)");
}

#undef TOVIK_SIM_FAULT

}  // namespace tovik::platform::sim
