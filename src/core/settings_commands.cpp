// get_settings, set_settings and reset_settings.
#include "core/settings_commands.hpp"

#include "core/settings_changes.hpp"
#include "core/settings_json.hpp"
#include "core/settings_store.hpp"

namespace tovik::core {

json::Value get_settings(AppState& state) { return settings_to_frontend_json(snapshot_settings(state.settings)); }

Status set_settings(const SettingsCommandContext& context, PetSettings settings) {
  AppState& state = context.state;
  // Taken before the update: a change another caller makes in between is
  // compared against this older copy.
  const PetSettings old = snapshot_settings(state.settings);
  auto updated = update_settings(state.settings, page_settings_change(std::move(settings)));
  if (!updated) return fail(std::move(updated.error()));
  const PetSettings& now = *updated;

  // Failures of the effects below are the other layers' to report; the
  // settings are saved either way.
  state.clickThroughEnabled.store(now.clickThroughEnabled);
  if (now.alwaysOnTop != old.alwaysOnTop) (void)context.window.apply_pet_always_on_top(now.alwaysOnTop);
  if (now.bossKeyEnabled != old.bossKeyEnabled) {
    state.bossEnabled.store(now.bossKeyEnabled);
    context.boss.sync_boss_hotkey();
    if (!now.bossKeyEnabled && state.bossActive.load()) context.boss.apply_boss_mode(false);
  }
  if (now.autoStart != old.autoStart) (void)context.autostart.set_autostart(now.autoStart);
  if (now.language != old.language || now.trayDisguiseEnabled != old.trayDisguiseEnabled ||
      now.activePetId != old.activePetId) {
    (void)context.tray.refresh_tray_menu();
  }
  (void)context.tray.refresh_tray_appearance();
  (void)context.events.emit(kSettingsChangedEvent, settings_to_frontend_json(now));
  return {};
}

Status reset_settings(const SettingsCommandContext& context) { return set_settings(context, default_settings()); }

}  // namespace tovik::core
