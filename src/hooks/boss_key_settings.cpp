// The boss key's settings values over the settings store.
#include "hooks/boss_key_settings.hpp"

#include "core/settings_changes.hpp"

namespace tovik::hooks {

bool StoreBossKeySettings::pet_visible() { return core::snapshot_settings(store_).petVisible; }

Status StoreBossKeySettings::save_boss_key_enabled(bool enabled) {
  auto saved = core::update_settings(store_, core::boss_key_change(enabled));
  if (!saved) return fail(std::move(saved.error()));
  return {};
}

}  // namespace tovik::hooks
