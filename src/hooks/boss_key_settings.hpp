// The two settings values of the boss key, read and saved through the settings
// store's snapshot and its locked update.
#pragma once

#include "core/settings_store.hpp"
#include "commands/input_effects.hpp"

namespace tovik::hooks {

class StoreBossKeySettings final : public commands::BossKeySettings {
 public:
  explicit StoreBossKeySettings(core::SettingsStore& store) : store_(store) {}
  bool pet_visible() override;
  Status save_boss_key_enabled(bool enabled) override;

 private:
  core::SettingsStore& store_;
};

}  // namespace tovik::hooks
