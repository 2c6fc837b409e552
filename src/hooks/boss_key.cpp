// The boss key: applying boss mode, the local toggle with its broadcast to the
// other instances, taking over their state, the Ctrl+Q hotkey and set_boss_mode.
#include "hooks/desktop_input.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/os_error_code.hpp"

namespace tovik::hooks {

namespace {

const char* bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

void DesktopInput::apply_boss_mode(bool active) {
  state_.bossActive.store(active);
  if (active) {
    for (std::string_view label : kBossHiddenWindows) (void)ports_.effects.hide_window(label);
    state_.petVisible.store(false);
  } else if (ports_.settings.pet_visible()) {
    (void)ports_.effects.show_window("pet");
    state_.petVisible.store(true);
  }
  ports_.effects.refresh_tray_appearance();
  ports_.effects.refresh_tray_menu();
  ports_.effects.emit(kBossKeyEvent, support::json::Value{{"active", active}});
}

std::int64_t boss_sync_lparam(std::uint32_t sender, std::uint32_t stamp) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(stamp) << 32 | sender);
}

BossSyncNote read_boss_sync(std::uint64_t wparam, std::int64_t lparam) {
  const auto bits = static_cast<std::uint64_t>(lparam);
  return {.active = wparam == 1,
          .sender = static_cast<std::uint32_t>(bits),
          .stamp = static_cast<std::uint32_t>(bits >> 32)};
}

bool boss_sync_stale(std::uint32_t stamp, std::uint32_t last_change) {
  if (stamp == 0 || last_change == 0) return false;
  return static_cast<std::int32_t>(stamp - last_change) < 0;
}

void DesktopInput::change_boss_mode(bool active) {
  // 0 reads as "unstamped", so a change at tick 0 takes the next one.
  const std::uint32_t stamp = std::max<std::uint32_t>(ports_.input.tick_count(), 1);
  globals_.lastBossChangeStamp.store(stamp);
  apply_boss_mode(active);
  if (const std::uint32_t sync = globals_.bossSyncMessage.load()) {
    (void)ports_.messages.broadcast(sync, active ? 1 : 0,
                                    boss_sync_lparam(ports_.processes.current_process_id(), stamp),
                                    platform::Delivery::send_notify);
  }
}

void DesktopInput::trigger_boss_key_locally() {
  const std::int64_t now = now_ms();
  const std::int64_t synced = state_.lastSyncAppliedMs.load();
  if (synced >= 0 && now - synced < kSyncSuppressMs) {
    debug("boss: local trigger suppressed (sync just applied)");
    return;
  }
  const bool active = !state_.bossActive.load();
  debug(fmt::format("boss: local trigger -> active={}", bool_text(active)));
  change_boss_mode(active);
}

void DesktopInput::on_boss_sync_message(std::uint64_t wparam, std::int64_t lparam) {
  const BossSyncNote note = read_boss_sync(wparam, lparam);
  // Our own broadcast comes back to us, possibly after a later change of ours.
  if (note.sender == ports_.processes.current_process_id()) return;
  // Broadcasts are not delivered in order across instances: a state stamped
  // before the last change we made or took is old news.
  if (boss_sync_stale(note.stamp, globals_.lastBossChangeStamp.load())) {
    debug(fmt::format("boss: stale sync ignored -> active={}", bool_text(note.active)));
    return;
  }
  if (note.stamp != 0) globals_.lastBossChangeStamp.store(note.stamp);
  apply_boss_key_sync(note.active);
}

void DesktopInput::apply_boss_key_sync(bool active) {
  if (active == state_.bossActive.load()) return;  // our own broadcast ends here
  // An instance whose boss key is off never hides on another's word, but still
  // comes back with the others.
  if (active && !state_.bossEnabled.load()) return;
  debug(fmt::format("boss: sync received -> active={}", bool_text(active)));
  apply_boss_mode(active);
  state_.lastSyncAppliedMs.store(now_ms());
}

void DesktopInput::register_boss_hotkey(platform::WindowHandle window, bool register_it) {
  if (!window) return;
  if (!register_it) {
    if (globals_.bossHotkeyRegistered.load()) {
      (void)ports_.input.unregister_hotkey(window, kBossHotkeyId);
      globals_.bossHotkeyRegistered.store(false);
      debug("boss: Ctrl+Q hotkey unregistered");
    }
    return;
  }
  if (globals_.bossHotkeyRegistered.load()) return;
  auto registered = ports_.input.register_hotkey(
      window, kBossHotkeyId, platform::hotkey_mod::kControl | platform::hotkey_mod::kNoRepeat, 'Q');
  if (registered) {
    globals_.bossHotkeyRegistered.store(true);
    debug("boss: Ctrl+Q hotkey registered");
    return;
  }
  const std::int64_t now = now_ms();
  const std::int64_t logged = globals_.lastHotkeyFailLogMs.load();
  if (logged < 0 || now - logged > kHotkeyFailLogGapMs) {
    globals_.lastHotkeyFailLogMs.store(now);
    debug(fmt::format("boss: hotkey register failed err={}（兄弟实例已持有则属正常）",
                      platform::os_error_code(registered.error())));
  }
}

void DesktopInput::set_boss_key_closure(platform::WindowHandle window) {
  register_boss_hotkey(window, state_.bossEnabled.load());
}

void DesktopInput::register_dance_hotkey_closure(platform::WindowHandle window) {
  register_boss_hotkey(window, state_.bossEnabled.load());
  if (window) follow_hooks_verdict(window);
}

void DesktopInput::sync_boss_hotkey() {
  if (const platform::WindowHandle pet = state_.pet_window()) {
    (void)ports_.effects.run_on_main_thread([this, pet] { set_boss_key_closure(pet); });
  }
}

void DesktopInput::boss_key_setting_changed(bool enabled) {
  state_.bossEnabled.store(enabled);
  sync_boss_hotkey();
  if (!enabled && state_.bossActive.load()) change_boss_mode(false);
}

Status DesktopInput::set_boss_mode(bool enabled) {
  // The live flag follows only a saved setting: a failed save must not leave
  // the running program disagreeing with what the next start reads.
  if (auto saved = ports_.settings.save_boss_key_enabled(enabled); !saved) return saved;
  boss_key_setting_changed(enabled);
  return {};
}

}  // namespace tovik::hooks
