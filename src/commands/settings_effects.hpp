// What the settings commands change beyond the settings themselves, done by
// the window layer: the pet window, the tray and the pages' event. Boss mode
// and autostart belong to the input and registry code, which plug their
// switches in here; until then those effects do nothing.
#pragma once

#include <functional>

#include "core/app_state.hpp"
#include "core/settings_commands.hpp"
#include "commands/input_effects.hpp"
#include "shell/shell.hpp"

namespace tovik::commands {

class SettingsEffects final : public core::PetWindowControl,
                              public core::BossModeControl,
                              public core::AutostartControl,
                              public core::TrayControl,
                              public core::EventEmitter {
 public:
  SettingsEffects(shell::Shell& app, core::AppState& state) : app_(app), state_(state) {}

  // Set before the shell starts.
  void set_boss_mode_switch(std::function<void(bool active)> apply) { boss_ = std::move(apply); }
  void set_autostart_switch(std::function<Status(bool enabled)> apply) { autostart_ = std::move(apply); }
  void set_boss_hotkey_sync(std::function<void()> sync) { hotkey_sync_ = std::move(sync); }

  core::SettingsCommandContext context() { return {state_, *this, *this, *this, *this, *this}; }

  Status apply_pet_always_on_top(bool on_top) override;
  void apply_boss_mode(bool active) override;
  void sync_boss_hotkey() override;
  Status set_autostart(bool enabled) override;
  Status refresh_tray_menu() override;
  Status refresh_tray_appearance() override;
  Status emit(std::string_view event, const support::json::Value& payload) override;

 private:
  shell::Shell& app_;
  core::AppState& state_;
  std::function<void(bool)> boss_;
  std::function<Status(bool)> autostart_;
  std::function<void()> hotkey_sync_;
};

// The input code's view of the shell and the settings (hooks/input_effects.hpp).
class ShellInputEffects final : public commands::InputEffects {
 public:
  ShellInputEffects(shell::Shell& app, core::AppState& state) : app_(app), state_(state) {}
  void emit(std::string_view event, const support::json::Value& payload) override;
  Status hide_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  void set_window_cursor_region(std::string_view label, std::vector<platform::Rect> region) override;
  void refresh_tray_appearance() override;
  void refresh_tray_menu() override;
  bool run_on_main_thread(std::function<void()> task) override;

 private:
  shell::Shell& app_;
  core::AppState& state_;
};

// The boss key's two settings values; a saved change is told to the pages.
class ShellBossKeySettings final : public commands::BossKeySettings {
 public:
  ShellBossKeySettings(shell::Shell& app, core::AppState& state) : app_(app), state_(state) {}
  bool pet_visible() override;
  Status save_boss_key_enabled(bool enabled) override;

 private:
  shell::Shell& app_;
  core::AppState& state_;
};

// Saves `bossKeyEnabled` through the locked update and tells the pages the
// saved settings, so that a page's stale copy sent back later cannot switch
// it back. For the input code's set_boss_mode. The save's error text on failure.
Status save_boss_key_enabled(shell::Shell& app, core::AppState& state, bool enabled);

}  // namespace tovik::commands
