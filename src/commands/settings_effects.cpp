// The settings commands' effects on the running program.
#include "commands/settings_effects.hpp"

#include "commands/tray.hpp"
#include "commands/web_windows.hpp"
#include "core/settings_changes.hpp"
#include "core/settings_json.hpp"

namespace tovik::commands {

Status SettingsEffects::apply_pet_always_on_top(bool on_top) {
  commands::apply_pet_always_on_top(app_, on_top);
  return {};
}

void SettingsEffects::apply_boss_mode(bool active) {
  if (boss_) boss_(active);
}

Status SettingsEffects::set_autostart(bool enabled) {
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

Status save_boss_key_enabled(shell::Shell& app, core::AppState& state, bool enabled) {
  auto saved = core::update_settings(state.settings, core::boss_key_change(enabled));
  if (!saved) return fail(std::move(saved.error()));
  (void)app.emit(core::kSettingsChangedEvent, core::settings_to_frontend_json(*saved));
  return {};
}

}  // namespace tovik::commands
