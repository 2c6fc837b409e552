// Pages report themselves alive once loaded; a short-lived thread reloads the
// watched pages that have not, in ten passes from 12 to 66 seconds after it
// starts. A label that reported once is never reloaded again.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/debug_log.hpp"
#include "platform/clock.hpp"
#include "shell/shell.hpp"
#include "support/result.hpp"

namespace tovik::commands {

// "login" is not watched: it stays hidden until asked for and loads on demand.
inline constexpr std::array<std::string_view, 5> kWatchedLabels = {"pet", "settings", "pet-menu", "pet-onboarding",
                                                                  "share"};
inline constexpr std::chrono::seconds kWatchdogFirstWait{12};
inline constexpr int kWatchdogPasses = 10;
inline constexpr std::chrono::seconds kWatchdogInterval{6};
inline constexpr std::string_view kWatchdogThreadName = "tovik-webview-watchdog";

// The command `window_alive`: records any label. A poisoned set drops the report.
void window_alive(core::AppState& state, std::string label);

// The thread's body: waits, passes, waits on `clock`, then returns.
void webview_watchdog_main(shell::Shell& app, core::AppState& state, platform::Clock& clock, core::DebugLog& log);

// Starts the detached thread; "spawn webview watchdog" when it cannot be started.
Status spawn_webview_watchdog(shell::Shell& app, std::shared_ptr<core::AppState> state,
                              platform::Clock& clock = platform::default_clock(),
                              core::DebugLog& log = core::process_debug_log());

}  // namespace tovik::commands
