// The low-level keyboard hook: the left-Ctrl gate, the Ctrl+Q boss key and the
// Ctrl+D dance key. The Q and D debounces are shared with raw input and the
// hotkeys, so a press that several roads see acts once.
#include "hooks/desktop_input.hpp"

namespace tovik::hooks {

bool DesktopInput::armed(std::int64_t now) {
  return core::hook_gate_modifier_held(state_.gate, now, ports_.input) ||
         ports_.input.is_key_down(platform::vk::kRightControl);
}

bool DesktopInput::other_boss_modifier_held() {
  // Read on the sides, as low-level input reports them. AltGr arrives as the
  // left Ctrl with the right Alt, and AltGr+Q types "@" on German keyboards.
  for (std::uint32_t key : {platform::vk::kLeftShift, platform::vk::kRightShift, platform::vk::kLeftAlt,
                            platform::vk::kRightAlt, platform::vk::kLeftWin, platform::vk::kRightWin}) {
    if (ports_.input.is_key_down(key)) return true;
  }
  return false;
}

bool DesktopInput::boss_key_armed(std::int64_t now) {
  return state_.bossEnabled.load() && armed(now) && !other_boss_modifier_held();
}

bool DesktopInput::take_q_press(std::int64_t now) {
  // One exchange each, so that the hook and raw input, which can both see one
  // press, cannot both accept it.
  const std::int64_t previous_down = state_.lastQDownMs.exchange(now);
  const bool was_held = state_.qHeld.exchange(true);
  return !(was_held && (previous_down < 0 || now - previous_down < kQRepeatMs));
}

bool DesktopInput::take_boss_toggle(std::int64_t now) {
  const std::int64_t last = state_.lastBossToggleMs.load();
  if (last >= 0 && now - last < kBossToggleGapMs) return false;
  state_.lastBossToggleMs.store(now);
  return true;
}

platform::HookVerdict DesktopInput::on_q_key(bool down, std::int64_t now) {
  using platform::HookVerdict;
  if (!down) {
    // Only the release of a press this hook swallowed is swallowed: a Q that
    // went down before the gate belongs to the window that got it.
    const bool paired = globals_.qDownSwallowed.exchange(false);
    if (state_.bossEnabled.load() && armed(now)) state_.qHeld.store(false);
    return paired ? HookVerdict::swallow : HookVerdict::pass;
  }
  if (!boss_key_armed(now)) return HookVerdict::pass;
  globals_.qDownSwallowed.store(true);
  if (take_q_press(now) && take_boss_toggle(now)) send_hook_event(HookEvent::boss_toggle());
  return HookVerdict::swallow;
}

platform::HookVerdict DesktopInput::keyboard_hook_proc(const platform::KeyboardHookEvent& event) {
  using platform::HookVerdict;
  namespace msg = platform::msg;
  globals_.lastHookTick.store(ports_.input.tick_count_64(), std::memory_order_relaxed);
  globals_.hooksSilent.store(false, std::memory_order_relaxed);
  if (!context_set()) return HookVerdict::pass;

  const bool down = event.message == msg::kKeyDown || event.message == msg::kSysKeyDown;
  switch (event.virtual_key) {
    case platform::vk::kLeftControl: {
      if (down) {
        state_.gate.lastCtrlDownMs.store(now_ms());
        state_.gate.released.store(false);
        state_.gate.pressed.ring();
      } else {
        state_.gate.released.store(true);
      }
      send_hook_event(HookEvent::gate_changed(down));
      return HookVerdict::pass;
    }
    case 'Q':
      return on_q_key(down, now_ms());
    case 'D': {
      if (!down) {
        globals_.danceKeyHeld.store(false);
        return HookVerdict::pass;
      }
      const std::int64_t now = now_ms();
      if (!armed(now) || globals_.danceKeyHeld.exchange(true)) return HookVerdict::pass;
      const std::int64_t last = globals_.lastDanceMs.load();
      if (last >= 0 && now - last < kDanceGapMs) return HookVerdict::pass;
      globals_.lastDanceMs.store(now);
      send_hook_event(HookEvent::hotkey_dance());
      return HookVerdict::pass;  // D always reaches the focused window
    }
    default:
      return HookVerdict::pass;
  }
}

}  // namespace tovik::hooks
