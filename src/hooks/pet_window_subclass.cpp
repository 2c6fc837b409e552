// The pet window's subclass procedure: raw keyboard input (the gate's held flag
// and Ctrl+Q when the hook missed it), the two hotkeys, the session unlock and
// the boss state of other instances. Whatever it does not consume goes on to
// the window's own procedure.
#include "hooks/desktop_input.hpp"

#include "core/debug_log.hpp"

namespace tovik::hooks {

namespace {

constexpr std::uint16_t kLeftCtrlMakeCode = 0x1D;

}  // namespace

void DesktopInput::on_raw_input(std::int64_t handle) {
  auto report = ports_.input.read_raw_input(handle);
  if (!report || report->kind != platform::RawInput::Kind::keyboard || !context_set()) return;
  const bool broken = report->flags & platform::RawInput::kBreak;
  if (report->make_code == kLeftCtrlMakeCode && !(report->flags & platform::RawInput::kE0)) {
    state_.gate.rawHeld.store(!broken);
    if (!broken) state_.gate.pressed.ring();
    ports_.effects.emit(kGateChangedEvent, support::json::Value{{"pressed", !broken}});
  }
  if (report->virtual_key != 'Q') return;
  const std::int64_t now = now_ms();
  if (broken) {
    if (armed(now) && state_.bossEnabled.load()) state_.qHeld.store(false);
    return;
  }
  if (boss_key_armed(now) && take_q_press(now) && take_boss_toggle(now)) trigger_boss_key_locally();
}

std::int64_t DesktopInput::pet_window_subclass_proc(const platform::Message& message) {
  namespace msg = platform::msg;
  auto pass_on = [&]() -> std::int64_t { return previous_wnd_proc_ ? previous_wnd_proc_(message) : 0; };

  // An unregistered sync message id is 0; it must match nothing.
  if (message.id == msg::kNull) return pass_on();
  if (message.id == msg::kInput) {
    on_raw_input(message.lparam);
    return pass_on();
  }
  if (message.id == msg::kSessionChange) {
    if (message.wparam == msg::kSessionUnlock && context_set()) {
      ports_.effects.emit(kSystemUnlockedEvent, support::json::Value::object());
    }
    return 0;
  }
  if (message.id == globals_.bossSyncMessage.load()) {
    if (context_set()) on_boss_sync_message(message.wparam, message.lparam);
    return 0;
  }
  if (message.id == msg::kHotkey) {
    const std::int64_t now = now_ms();
    if (message.wparam == static_cast<std::uint64_t>(kBossHotkeyId)) {
      // The modifiers of the press travel in lParam's low word; the key
      // registered is Ctrl alone, and anything more is another program's.
      const auto extra = static_cast<std::uint32_t>(message.lparam & 0xFFFF) &
                         (platform::hotkey_mod::kAlt | platform::hotkey_mod::kShift | platform::hotkey_mod::kWin);
      const std::int64_t last_q = state_.lastQDownMs.load();
      const bool taken_by_another_road = last_q >= 0 && now - last_q < kHotkeyBehindMs;
      if (context_set() && state_.bossEnabled.load() && extra == 0 && !taken_by_another_road &&
          take_boss_toggle(now)) {
        debug("boss: hotkey WM_HOTKEY trigger");
        send_hook_event(HookEvent::boss_toggle());
      }
      return 0;
    }
    if (message.wparam == static_cast<std::uint64_t>(kDanceHotkeyId)) {
      const std::int64_t last = globals_.lastDanceMs.load();
      if (last < 0 || now - last >= kDanceGapMs) {
        globals_.lastDanceMs.store(now);
        debug("dance: hotkey WM_HOTKEY trigger");
        send_hook_event(HookEvent::hotkey_dance());
      }
      return 0;
    }
  }
  return pass_on();
}

}  // namespace tovik::hooks
