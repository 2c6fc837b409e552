// The low-level mouse hook: a right press on the pet opens its menu, a right
// press elsewhere outside the menu closes it, and a left press on the pet with
// the gate held (or over the desktop) makes the pet window interactive before
// the press arrives.
#include "hooks/desktop_input.hpp"

namespace tovik::hooks {

namespace {

bool inside(const core::RectValue& r, platform::Point p) {
  const std::int64_t x = p.x;
  const std::int64_t y = p.y;
  return r.x <= x && x < static_cast<std::int64_t>(r.x) + r.width && r.y <= y &&
         y < static_cast<std::int64_t>(r.y) + r.height;
}

}  // namespace

platform::HookVerdict DesktopInput::mouse_hook_proc(const platform::MouseHookEvent& event) {
  using platform::HookVerdict;
  namespace msg = platform::msg;
  globals_.lastHookTick.store(ports_.input.tick_count_64(), std::memory_order_relaxed);
  globals_.hooksSilent.store(false, std::memory_order_relaxed);
  if (!context_set()) return HookVerdict::pass;

  const double scale = state_.scale_factor() > 0 ? state_.scale_factor() : 1.0;
  switch (event.message) {
    case msg::kRightButtonUp:
      return globals_.swallowRightUp.exchange(false) ? HookVerdict::swallow : HookVerdict::pass;

    case msg::kRightButtonDown: {
      // A new press settles the swallow flag afresh: a release whose press was
      // not swallowed must reach its window, however the last one ended.
      globals_.swallowRightUp.store(false);
      const auto hit = core::hit_test_pet(state_, event.point);
      if (state_.clickThroughEnabled.load() && hit) {
        globals_.swallowRightUp.store(true);
        send_hook_event(HookEvent::context_menu(hit->x / scale, hit->y / scale));
        return HookVerdict::swallow;
      }
      const core::RectValue menu = state_.menuRect.load();
      if (menu.width < 1 || menu.height < 1 || !inside(menu, event.point)) {
        send_hook_event(HookEvent::menu_dismiss());
      }
      return HookVerdict::pass;
    }

    case msg::kLeftButtonDown: {
      if (!state_.clickThroughEnabled.load()) return HookVerdict::pass;
      const auto hit = core::hit_test_pet(state_, event.point);
      if (!hit) return HookVerdict::pass;
      if (!core::hook_gate_modifier_held(state_.gate, now_ms(), ports_.input) &&
          !globals_.cursorOverDesktop.load()) {
        return HookVerdict::pass;
      }
      if (const platform::WindowHandle pet = state_.pet_window()) {
        constexpr std::uint32_t kClickThrough = platform::exstyle::kLayered | platform::exstyle::kTransparent;
        if (auto style = ports_.desktop.extended_style(pet); style && (*style & kClickThrough)) {
          (void)ports_.desktop.set_extended_style(pet, *style & ~kClickThrough);
        }
        const platform::WindowHandle menu = state_.menu_window();
        const auto placement = menu && ports_.desktop.is_visible(menu) ? platform::ZPlacement::after(menu)
                                                                       : platform::ZPlacement::topmost();
        (void)ports_.desktop.set_z_order(pet, placement);
      }
      send_hook_event(HookEvent::force_interactive(hit->x / scale, hit->y / scale));
      return HookVerdict::pass;
    }

    default:
      return HookVerdict::pass;
  }
}

}  // namespace tovik::hooks
