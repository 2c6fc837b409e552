// The pages' three settings commands. Their effects on the rest of the running
// program (the pet window, boss mode, autostart, the tray, the pages' event)
// go through the small interfaces below, which the window, input, registry
// and shell layers implement.
#pragma once

#include <string_view>

#include "core/app_state.hpp"
#include "core/settings_model.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::core {

namespace json = support::json;

inline constexpr std::string_view kSettingsChangedEvent = "settings-changed";

class PetWindowControl {
 public:
  virtual ~PetWindowControl() = default;
  virtual Status apply_pet_always_on_top(bool on_top) = 0;
};

class BossModeControl {
 public:
  virtual ~BossModeControl() = default;
  virtual void apply_boss_mode(bool active) = 0;
  // The Ctrl+Q system hotkey follows bossEnabled: held while on, given back to
  // every other program while off.
  virtual void sync_boss_hotkey() = 0;
};

class AutostartControl {
 public:
  virtual ~AutostartControl() = default;
  virtual Status set_autostart(bool enabled) = 0;
};

class TrayControl {
 public:
  virtual ~TrayControl() = default;
  virtual Status refresh_tray_menu() = 0;
  virtual Status refresh_tray_appearance() = 0;
};

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // To every page.
  virtual Status emit(std::string_view event, const json::Value& payload) = 0;
};

struct SettingsCommandContext {
  AppState& state;
  PetWindowControl& window;
  BossModeControl& boss;
  AutostartControl& autostart;
  TrayControl& tray;
  EventEmitter& events;
};

// The settings as the pages see them. Never fails.
json::Value get_settings(AppState& state);

// Saves the page's record (keeping the stored account) and carries what
// changed over to the running program, then tells every page. On a failed
// save nothing else happens and the save's error text is the answer.
Status set_settings(const SettingsCommandContext& context, PetSettings settings);

// set_settings with the defaults: the account stays signed in.
Status reset_settings(const SettingsCommandContext& context);

}  // namespace tovik::core
