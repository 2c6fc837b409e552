// The settings commands' effects on the running program.
#include "commands/settings_effects.hpp"

#include <fmt/format.h>

#include "commands/tray.hpp"
#include "commands/web_windows.hpp"
#include "core/settings_changes.hpp"
#include "core/settings_json.hpp"

namespace tovik::commands {

// Adapters through which the settings commands and the input code act on the shell: each holds
// references to the shell and AppState and passes calls on to the tray, window and settings
// functions. Boss mode, the hotkey sync and autostart instead go through switches plugged in from
// outside, which may be unset. Saving the boss key stores the setting first and sends the event
// after, so a failed save tells the pages nothing.
Status SettingsEffects::apply_pet_always_on_top(bool on_top) {
  // The namespace is needed: inside the class the bare name finds this member, which hides the
  // free function.
  commands::apply_pet_always_on_top(app_, on_top);
  return {};
}

void SettingsEffects::apply_boss_mode(bool active) {
  if (boss_) boss_(active);
}

void SettingsEffects::sync_boss_hotkey() {
  if (hotkey_sync_) hotkey_sync_();
}

Status SettingsEffects::set_autostart(bool enabled) {
  // An unset switch is an error here, where the two effects above, having no status to return,
  // skip it silently.
  if (!autostart_) return fail("autostart: not available");
  return autostart_(enabled);
}

Status SettingsEffects::refresh_tray_menu() {
  commands::refresh_tray_menu(app_, state_);
  return {};
}

Status SettingsEffects::refresh_tray_appearance() {
  commands::refresh_tray_appearance(app_, state_);
  return {};
}

Status SettingsEffects::emit(std::string_view event, const support::json::Value& payload) { return app_.emit(event, payload); }

void ShellInputEffects::emit(std::string_view event, const support::json::Value& payload) {
  (void)app_.emit(event, payload);
}

Status ShellInputEffects::hide_window(std::string_view label) {
  auto window = find_webview_window(app_, label);
  if (!window) return fail(fmt::format("window not found: {}", label));
  return window->hide();
}

Status ShellInputEffects::show_window(std::string_view label) {
  auto window = find_webview_window(app_, label);
  if (!window) return fail(fmt::format("window not found: {}", label));
  return window->show();
}

void ShellInputEffects::refresh_tray_appearance() { commands::refresh_tray_appearance(app_, state_); }

void ShellInputEffects::refresh_tray_menu() { commands::refresh_tray_menu(app_, state_); }

void ShellInputEffects::set_window_cursor_region(std::string_view label, std::vector<platform::Rect> region) {
  if (auto window = find_webview_window(app_, label)) (void)window->set_cursor_region(std::move(region));
}

bool ShellInputEffects::run_on_main_thread(std::function<void()> task) {
  // True means the task was queued, not that it has run.
  return app_.loop().post(std::move(task)).has_value();
}

bool ShellBossKeySettings::pet_visible() { return core::snapshot_settings(state_.settings).petVisible; }

Status ShellBossKeySettings::save_boss_key_enabled(bool enabled) {
  return commands::save_boss_key_enabled(app_, state_, enabled);
}

Status save_boss_key_enabled(shell::Shell& app, core::AppState& state, bool enabled) {
  // The event below carries the settings this update returned, not a second snapshot that a later
  // change could already have altered.
  auto saved = core::update_settings(state.settings, core::boss_key_change(enabled));
  if (!saved) return fail(std::move(saved.error()));
  (void)app.emit(core::kSettingsChangedEvent, core::settings_to_frontend_json(*saved));
  // Success even when the emit failed, because the setting is already stored.
  return {};
}

}  // namespace tovik::commands
