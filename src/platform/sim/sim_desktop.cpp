// The desktop session itself: windows of every program, the z-order, monitors,
// processes and the hosted program instances.
#include "platform/sim/sim_desktop.hpp"

#include <algorithm>
#include <chrono>

#include "platform/sim/sim_data_protector.hpp"
#include "platform/sim/sim_installer_runner.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_launcher.hpp"
#include "platform/sim/sim_registry.hpp"
#include "platform/sim/sim_state.hpp"

namespace tovik::platform::sim {

// Runs a simulated session whose state sits behind one mutex; methods ending in _locked expect the
// caller to hold it. Windows are stored by handle. Those without a parent are also listed front to
// back in z_order, with topmost windows ahead of ordinary ones, while a child is listed in its
// parent, newest first. Hit testing walks these lists from the front, and destroying a window
// removes it from them. The registry, protector, launcher and installer runner draw on the
// desktop's one fault table.
SimDesktop::SimDesktop(SimDesktopOptions options)
    : options_(std::move(options)),
      state_(std::make_unique<SimState>()),
      registry_(std::make_unique<SimRegistry>(faults_)),
      protector_(std::make_unique<SimDataProtector>(faults_, options_.key_file)),
      launcher_(std::make_unique<SimLauncher>(faults_, options_.launch_urls)),
      installer_runner_(std::make_unique<SimInstallerRunner>(faults_, options_.refuse_installers)) {}

SimDesktop::~SimDesktop() = default;

// Fractions of a millisecond are cut off: with boot_tick_ms at 1000 and a clock reading 2.5 ms,
// the result is 1002.
std::uint64_t SimDesktop::now_ms() const {
  Clock& clock = options_.clock ? *options_.clock : default_clock();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now());
  return options_.boot_tick_ms + static_cast<std::uint64_t>(ms.count());
}

SimInstance& SimDesktop::add_instance(SimInstanceSpec spec) {
  std::uint32_t pid = 0;
  if (spec.process_id) {
    pid = *spec.process_id;
    // Locked in this branch only, because add_process takes the same non-recursive mutex itself.
    // The lock ends with the block, before the instance is constructed.
    std::lock_guard hold(mutex_);
    state_->processes[pid] = {.image_path = spec.image_path};
  } else {
    pid = add_process({.image_path = spec.image_path});
  }
  // Each instance is held by pointer, so the returned reference stays valid when the vector grows.
  instances_.push_back(std::make_unique<SimInstance>(*this, pid, std::move(spec)));
  return *instances_.back();
}

std::uint32_t SimDesktop::add_process(SimProcessSpec spec) {
  std::lock_guard hold(mutex_);
  const std::uint32_t pid = state_->next_process_id;
  state_->next_process_id += 4;
  state_->processes[pid] = std::move(spec);
  return pid;
}

WindowHandle SimDesktop::add_window(SimWindowSpec spec) {
  std::lock_guard hold(mutex_);
  return add_window_locked(spec, 0);
}

bool SimDesktop::edit_window(WindowHandle window,
                             const std::function<void(SimWindowSpec&)>& edit) {
  std::lock_guard hold(mutex_);
  SimWindow* w = state_->find(window);
  if (!w) return false;
  const bool was_topmost = w->look.extended_style & exstyle::kTopmost;
  // The callback runs with the mutex held, so it must not call desktop methods that lock, or it
  // would deadlock.
  edit(w->look);
  const bool is_topmost = w->look.extended_style & exstyle::kTopmost;
  if (was_topmost != is_topmost && !w->look.parent) {
    set_z_order_locked(window, is_topmost ? ZPlacement::topmost() : ZPlacement::not_topmost());
  }
  return true;
}

bool SimDesktop::remove_window(WindowHandle window) {
  std::lock_guard hold(mutex_);
  const SimWindow* w = state_->find(window);
  if (!w || w->thread_id != 0) return false;
  destroy_window_locked(window);
  return true;
}

void SimDesktop::set_monitors(const std::vector<MonitorInfo>& monitors) {
  std::lock_guard hold(mutex_);
  state_->monitors.clear();
  // Every monitor gets a fresh handle, even one with unchanged bounds, so handles from the earlier
  // layout no longer match. Windows draw on the same counter.
  for (const MonitorInfo& info : monitors) state_->monitors.push_back({MonitorHandle{state_->next_handle++}, info});
}

MonitorHandle SimDesktop::add_monitor(Rect bounds, Rect work_area) {
  std::lock_guard hold(mutex_);
  MonitorHandle handle{state_->next_handle++};
  state_->monitors.push_back({handle, {bounds, work_area}});
  return handle;
}

void SimDesktop::set_foreground(WindowHandle window) {
  std::lock_guard hold(mutex_);
  state_->foreground = window;
}

void SimDesktop::set_cursor(Point point) {
  std::lock_guard hold(mutex_);
  state_->cursor = point;
}

std::optional<std::uint32_t> SimDesktop::hotkey_holder(std::uint32_t modifiers,
                                                       std::uint32_t virtual_key) {
  std::lock_guard hold(mutex_);
  // The no-repeat flag is masked out on both sides, so a combination registered with it is found
  // by a query without it, and the reverse.
  const std::uint32_t wanted = modifiers & ~hotkey_mod::kNoRepeat;
  for (const SimHotkey& h : state_->hotkeys) {
    if ((h.modifiers & ~hotkey_mod::kNoRepeat) == wanted && h.virtual_key == virtual_key) {
      return h.process_id;
    }
  }
  return std::nullopt;
}

WindowHandle SimDesktop::add_window_locked(const SimWindowSpec& spec, std::uint32_t thread_id) {
  WindowHandle handle{state_->next_handle++};
  SimWindow w{.handle = handle, .thread_id = thread_id, .look = spec};
  w.procedure = [](const Message&) -> std::int64_t { return 0; };
  // A parent handle that is not found is treated as none: the field is cleared below and the
  // window becomes top-level.
  SimWindow* parent = spec.parent ? state_->find(spec.parent) : nullptr;
  if (parent) {
    parent->children.insert(parent->children.begin(), handle);
  } else {
    w.look.parent = {};
  }
  const bool top_level = !parent;
  // The window must be stored before it is placed, because set_z_order_locked looks it up by
  // handle to learn its band.
  state_->windows.emplace(handle.value, std::move(w));
  if (top_level) set_z_order_locked(handle, ZPlacement::top());
  return handle;
}

void SimDesktop::destroy_window_locked(WindowHandle window) {
  SimWindow* w = state_->find(window);
  if (!w) return;
  // A copy is needed because destroying each child erases it from this very list.
  const std::vector<WindowHandle> children = w->children;
  for (WindowHandle child : children) destroy_window_locked(child);
  // Looked up again because the recursive calls have changed the window table since the first
  // lookup.
  w = state_->find(window);
  if (SimWindow* parent = state_->find(w->look.parent)) {
    std::erase(parent->children, window);
  }
  std::erase(state_->z_order, window);
  std::erase_if(state_->hotkeys, [&](const SimHotkey& h) { return h.window == window; });
  std::erase_if(state_->raw_sinks, [&](const auto& entry) { return entry.second.window == window; });
  state_->session_windows.erase(window);
  if (state_->foreground == window) state_->foreground = {};
  state_->windows.erase(window.value);
}

// The lock must be held and the window must exist, as its style is written through the pointer
// found here. The topmost bit decides the band, so moves between bands change the bit before
// inserting.
void SimDesktop::set_z_order_locked(WindowHandle window, ZPlacement placement) {
  SimWindow* w = state_->find(window);
  auto& order = state_->z_order;
  auto is_topmost = [&](WindowHandle h) {
    const SimWindow* x = state_->find(h);
    return x && (x->look.extended_style & exstyle::kTopmost);
  };
  auto set_topmost = [&](bool on) {
    if (on) {
      w->look.extended_style |= exstyle::kTopmost;
    } else {
      w->look.extended_style &= ~exstyle::kTopmost;
    }
  };
  // Above every window of its band: after the topmost ones for an ordinary window.
  auto insert_top_of_band = [&] {
    if (is_topmost(window)) {
      order.insert(order.begin(), window);
      return;
    }
    // Finds the first ordinary window. With T1 and T2 topmost, placing C on top of T1, T2, A, B
    // gives T1, T2, C, A, B.
    auto it = std::find_if(order.begin(), order.end(), [&](WindowHandle h) { return !is_topmost(h); });
    order.insert(it, window);
  };

  if (placement.kind == ZPlacement::Kind::not_topmost && !is_topmost(window) &&
      std::ranges::find(order, window) != order.end()) {
    return;  // already in the ordinary band: no change
  }
  // Must come before the erase: a window placed after itself would lose its own anchor and land at
  // the bottom.
  if (placement.kind == ZPlacement::Kind::after && placement.after_window == window) return;
  std::erase(order, window);
  switch (placement.kind) {
    case ZPlacement::Kind::top:
      insert_top_of_band();
      break;
    case ZPlacement::Kind::bottom:
      // The back of the list belongs to the ordinary band, so a topmost window sent there has to
      // give up its bit.
      set_topmost(false);
      order.push_back(window);
      break;
    case ZPlacement::Kind::topmost:
      set_topmost(true);
      insert_top_of_band();
      break;
    case ZPlacement::Kind::not_topmost:
      set_topmost(false);
      insert_top_of_band();
      break;
    case ZPlacement::Kind::after: {
      // Directly below the other window, in its band.
      set_topmost(is_topmost(placement.after_window));
      // In T1, A, B with T1 topmost, placing B after T1 makes B topmost and gives T1, B, A. If the
      // other window is not in the list, this one goes to the end.
      auto it = std::ranges::find(order, placement.after_window);
      order.insert(it == order.end() ? it : std::next(it), window);
      break;
    }
  }
}

WindowHandle SimDesktop::window_at_point_locked(Point point) {
  auto hit = [&](WindowHandle h) {
    const SimWindow* w = state_->find(h);
    if (!w || !w->look.visible || w->look.minimized || !w->look.rect.contains(point)) return false;
    // Both styles are required for a click to pass through; a window with just one of them is
    // still hit.
    const std::uint32_t click_through = exstyle::kLayered | exstyle::kTransparent;
    return (w->look.extended_style & click_through) != click_through;
  };
  WindowHandle found;
  for (WindowHandle h : state_->z_order) {
    if (hit(h)) {
      found = h;
      break;
    }
  }
  // Descend to the deepest child under the point.
  while (found) {
    // Children are tested against the same point, so their rectangles share the parent's
    // coordinates. A child's part outside its parent is not reached through that parent.
    const SimWindow* w = state_->find(found);
    WindowHandle deeper;
    for (WindowHandle child : w->children) {
      if (hit(child)) {
        deeper = child;
        break;
      }
    }
    if (!deeper) break;
    found = deeper;
  }
  return found;
}

}  // namespace tovik::platform::sim
