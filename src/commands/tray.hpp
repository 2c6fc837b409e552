// The one tray icon "main-tray" and its menu: open the settings, show and hide
// the pet, leave boss mode (only while it is on) and quit, in the user's
// language; in boss mode the icon turns into a plain document or the tooltip
// says the pet is hidden. Built afresh from the settings and bossActive every
// time; the tray keeps no state of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "shell/shell.hpp"
#include "support/result.hpp"

namespace tovik::commands {

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kTraySettings = "tray.settings";
inline constexpr std::string_view kTrayShow = "tray.show";
inline constexpr std::string_view kTrayHide = "tray.hide";
inline constexpr std::string_view kTrayDisarm = "tray.disarm";
inline constexpr std::string_view kTrayQuit = "tray.quit";
inline constexpr std::string_view kProductTooltip = "Tovik Felba";

// Leaving boss mode belongs to the input code; it is handed in here.
using BossModeSwitch = std::function<void(bool active)>;

shell::TrayMenuItem tray_disarm_item(std::string label);
Result<shell::TrayMenu> build_tray_menu(core::AppState& state);

// Creates the icon with its menu, the product tooltip and the default window
// icon; the menu opens on a right click only. The shell's error on failure.
Status create_tray(shell::Shell& app, core::AppState& state, BossModeSwitch leave_boss_mode);

// Both never report: a missing icon or a refused change keeps what was shown.
void refresh_tray_menu(shell::Shell& app, core::AppState& state);
void refresh_tray_appearance(shell::Shell& app, core::AppState& state);

// What a click on a menu item does.
void handle_tray_menu_event(shell::Shell& app, core::AppState& state, const BossModeSwitch& leave_boss_mode,
                            std::string_view item_id);

}  // namespace tovik::commands
