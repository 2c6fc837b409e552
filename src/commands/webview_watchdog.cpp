// The webview watchdog.
#include "commands/webview_watchdog.hpp"

#include <fmt/format.h>

#include "commands/web_windows.hpp"
#include "support/thread.hpp"

namespace tovik::commands {

void window_alive(core::AppState& state, std::string label) {
  bool first = false;
  {
    auto alive = state.aliveWindows.lock();
    if (!alive) return;
    first = (*alive)->insert(label).second;
  }
  // The trace lets a developer (and the browser tests) see which pages came alive.
  if (first) core::debug_log(fmt::format("watchdog: {} alive", label));
}

namespace {

// A poisoned set counts as "reported": reloading on a guess could loop a page.
bool reported(core::AppState& state, std::string_view label) {
  auto alive = state.aliveWindows.lock();
  if (!alive) return true;
  return (*alive)->contains(std::string(label));
}

}  // namespace

void webview_watchdog_main(shell::Shell& app, core::AppState& state, platform::Clock& clock, core::DebugLog& log) {
  clock.sleep_for(kWatchdogFirstWait);
  for (int pass = 0; pass < kWatchdogPasses; ++pass) {
    for (std::string_view label : kWatchedLabels) {
      if (reported(state, label)) continue;
      auto window = find_webview_window(app, label);
      if (!window) continue;
      // A page waiting for its window's first show is not late: it has not been asked to load.
      if (window->page_loads() == 0) continue;
      log.write(fmt::format("watchdog: reload {} (no alive report)", label));
      (void)window->reload();
    }
    clock.sleep_for(kWatchdogInterval);
  }
}

Status spawn_webview_watchdog(shell::Shell& app, std::shared_ptr<core::AppState> state, platform::Clock& clock,
                              core::DebugLog& log) {
  auto thread = spawn_thread({.name = std::string(kWatchdogThreadName)},
                             [&app, state = std::move(state), &clock, &log] {
                               webview_watchdog_main(app, *state, clock, log);
                             });
  if (!thread) return fail("spawn webview watchdog");
  thread->detach();
  return {};
}

}  // namespace tovik::commands
