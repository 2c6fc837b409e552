// The six web windows as the back end handles them: lookup by label, showing
// and hiding, the pet's visibility with its saved setting, geometry and the
// cache of it the input hooks read, the menu's place in the z-order, the login
// entry, and the window-event handler that hides the settings, share and login
// windows instead of closing them. The windows themselves are the shell's;
// nothing here creates or destroys one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "platform/desktop.hpp"
#include "shell/shell.hpp"
#include "support/result.hpp"

namespace tovik::commands {

inline constexpr std::string_view kPetLabel = "pet";
inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::string_view kMenuLabel = "pet-menu";
inline constexpr std::string_view kOnboardingLabel = "pet-onboarding";
inline constexpr std::string_view kShareLabel = "share";
inline constexpr std::string_view kLoginLabel = "login";
inline constexpr std::string_view kLoginOpenEvent = "login-open";

// The web window of that label, or null when there is none (or it was closed).
std::shared_ptr<shell::WebWindow> find_webview_window(shell::Shell& app, std::string_view label);

// Show, unminimise, focus; "window not found: {}" or the first failing step's text.
Status show_window_by_label(shell::Shell& app, std::string_view label);

// Shows or hides the pet, records it in AppState, saves `petVisible`, tells the
// pages the saved settings and rebuilds the tray menu. "pet window not found";
// a failed show or hide changes nothing else; a failed save keeps the window
// and the flag as they now are and returns the save's text.
Status set_pet_visible(shell::Shell& app, core::AppState& state, bool visible);
// The new visibility.
Result<bool> toggle_pet_visibility(shell::Shell& app, core::AppState& state);

// Failures are ignored: the setting is saved whether or not the window follows.
void apply_pet_always_on_top(shell::Shell& app, bool on);

// Outer position, outer size, scale factor and native handle into AppState;
// a read that fails leaves its fields as they were.
void cache_pet_geometry(shell::WebWindow& window, core::AppState& state);

// Stores the entry (none: empty), shows "login" and emits "login-open".
Status open_login(shell::Shell& app, core::AppState& state, std::optional<std::string> entry);
// Takes the stored entry, leaving the empty one.
Result<std::string> get_login_entry(core::AppState& state);

// open: records the menu's handle and puts the pet directly below the menu;
// closed: forgets the handle.
Status menu_z_order(shell::Shell& app, core::AppState& state, platform::Desktop& desktop, bool open);

// Resizes when the inner size differs, moves, then caches for "pet" and "pet-menu".
Status set_window_geometry(shell::Shell& app, core::AppState& state, std::string_view label, std::int32_t x,
                           std::int32_t y, std::uint32_t width, std::uint32_t height);

// The shell's window-event handler.
void handle_window_event(core::AppState& state, shell::WebWindow& window, shell::WindowEvent& event);

}  // namespace tovik::commands
