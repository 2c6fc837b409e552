// The webview watchdog on a clock that the test drives: each sleep moves time
// on and runs what the pages do at those moments.
#include "commands/webview_watchdog.hpp"

#include <gtest/gtest.h>

#include "platform/sim/manual_clock.hpp"
#include "support/command_harness.hpp"

namespace tovik::commands {
namespace {

using namespace std::chrono_literals;

// Runs the webview watchdog on scripted time, so that more than a minute of waiting passes at
// once. Each sleep advances a manual clock and fires the page actions that fall due on the way,
// between the watchdog's passes. The fixture joins this clock to a debug log, and the tests
// compare page loads, recorded sleeps and log lines. Most of them call the watchdog's main routine
// directly; the last one runs it on a thread and serves the main loop meanwhile.
class ScriptedClock final : public platform::Clock {
 public:
  // Register actions in order of time and before the run. sleep_for walks them in this order and
  // does not turn the clock back, so an earlier time added later would fire late; adding one from
  // inside an action could break the loop over the vector.
  void at(std::chrono::nanoseconds when, std::function<void()> action) { actions_.emplace_back(when, std::move(action)); }
  std::chrono::nanoseconds monotonic_now() override { return inner_.monotonic_now(); }
  std::uint64_t unix_time_ms() override { return inner_.unix_time_ms(); }
  std::string local_date() override { return inner_.local_date(); }
  // Stops at each due action on the way and then goes on to the end. With an action at 20 s, the
  // sleep from 18 to 24 s moves to 20, runs it and moves on to 24. An action due exactly at the
  // end still runs within the sleep.
  void sleep_for(std::chrono::nanoseconds d) override {
    const auto until = inner_.monotonic_now() + d;
    for (auto& [when, action] : actions_) {
      if (action && when <= until) {
        if (when > inner_.monotonic_now()) inner_.advance(when - inner_.monotonic_now());
        // The slot is emptied before the call, so an action runs once and later sleeps skip it.
        std::exchange(action, nullptr)();
      }
    }
    inner_.advance(until - inner_.monotonic_now());
    sleeps.push_back(d);
    ++sleep_count;
  }
  std::vector<std::chrono::nanoseconds> sleeps;
  // Atomic because the thread test polls it while the watchdog sleeps on another thread; the plain
  // vector above is read only where everything runs on one thread.
  std::atomic<int> sleep_count{0};

 private:
  platform::sim::ManualClock inner_;
  std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> actions_;
};

class WebviewWatchdogTest : public ::testing::Test, protected testing::CommandHarness {
 protected:
  // The first load is not a reload, hence minus 1. The window must still exist, since the lookup's
  // result is used unchecked.
  int reloads(std::string_view label) { return window(label)->page_loads() - 1; }

  ScriptedClock watchdog_clock;
  ScriptedClock thread_clock;
  // Member order matters: this refers to watchdog_clock and the log refers to this, so each has to
  // be declared after what it uses.
  core::ProcessClock process_clock{watchdog_clock};
  core::DebugLog log{core::DebugLogEnvironment{
                         .get_env = [](const std::string& name) -> std::optional<std::string> {
                           // Switches the log on for the test without touching the real
                           // environment; its file lands in the base directory given below.
                           if (name == "TOVIK_DEBUG") return "1";
                           return std::nullopt;
                         },
                         .temp_dir = [this]() -> std::optional<std::filesystem::path> { return base.path(); },
                     },
                     process_clock, files};
};

TEST_F(WebviewWatchdogTest, ReloadsExactlyThePagesThatNeverReported) {
  // "pet" and "share" report at once, "settings" only 20 s in; "pet-menu" and
  // "login" never; "pet-onboarding" was closed.
  ASSERT_EQ(*call("pet", "window_alive", {{"label", "pet"}}), nullptr);
  ASSERT_EQ(*call("share", "window_alive", {{"label", "share"}}), nullptr);
  ASSERT_EQ(*call("share", "window_alive", {{"label", "x"}}), nullptr);
  // Falls between the passes at 18 and 24 s, so "settings" is reloaded at 12 and 18 s and left
  // alone from 24 s on.
  watchdog_clock.at(20s, [this] { ASSERT_TRUE(call("settings", "window_alive", {{"label", "settings"}})); });
  ASSERT_TRUE(window("pet-onboarding")->close());

  webview_watchdog_main(shell, *state, watchdog_clock, log);

  EXPECT_EQ(reloads("pet"), 0);
  EXPECT_EQ(reloads("share"), 0);
  EXPECT_EQ(reloads("settings"), 2) << "at 12 and 18 s";
  EXPECT_EQ(reloads("pet-menu"), 10);
  EXPECT_EQ(reloads("login"), 0) << "never watched";
  // 12 s, then ten passes each followed by 6 s.
  ASSERT_EQ(watchdog_clock.sleeps.size(), 11u);
  EXPECT_EQ(watchdog_clock.sleeps[0], 12s);
  EXPECT_EQ(watchdog_clock.sleeps[1], 6s);
  // 12 s + 10 x 6 s = 72 s; the passes themselves take no time on this clock.
  EXPECT_EQ(watchdog_clock.monotonic_now(), 72s);
  // One debug line per reload, none for the closed window.
  const std::string lines = test_support::read_file(base / "tovikfelba-debug.log");
  std::size_t menu_lines = 0;
  for (std::size_t at = 0; (at = lines.find("watchdog: reload pet-menu (no alive report)\n", at)) != std::string::npos;
       ++at) {
    ++menu_lines;
  }
  EXPECT_EQ(menu_lines, 10u);
  EXPECT_EQ(lines.find("pet-onboarding"), std::string::npos);
  // The space after "pet" matters: without it the search would also match the lines for
  // "pet-menu".
  EXPECT_EQ(lines.find("watchdog: reload pet "), std::string::npos);
}

TEST_F(WebviewWatchdogTest, SkipsAPageThatWaitsForItsWindowsFirstShow) {
  window("share")->defer_page_load();
  window("settings")->defer_page_load();
  ASSERT_TRUE(window("settings")->show());  // loaded now, and then never reports
  webview_watchdog_main(shell, *state, watchdog_clock, log);
  EXPECT_EQ(window("share")->page_loads(), 0) << "never asked to load, so never late";
  EXPECT_EQ(window("settings")->page_loads(), 11) << "the load at its show, then ten reloads";
  EXPECT_EQ(test_support::read_file(base / "tovikfelba-debug.log").find("reload share"), std::string::npos);
}

TEST_F(WebviewWatchdogTest, PoisonedSetCountsAsReported) {
  // The watchdog can no longer tell who reported. It must then leave the pages alone, since
  // reloading would also hit those that work.
  state->aliveWindows.poison();
  EXPECT_EQ(*call("pet", "window_alive", {{"label", "pet"}}), nullptr);
  webview_watchdog_main(shell, *state, watchdog_clock, log);
  EXPECT_EQ(reloads("pet-menu"), 0);
}

TEST_F(WebviewWatchdogTest, RunsOnItsOwnThread) {
  // Real thread, test clock: it posts its reloads to the main loop, which we serve here.
  ASSERT_TRUE(spawn_webview_watchdog(shell, state, thread_clock, log));
  // The eleventh sleep follows the tenth pass, so the loop is served until the last pass is over.
  // Without run_pending the posted reloads would not be carried out.
  while (thread_clock.sleep_count.load() < 11) {
    shell.loop().run_pending();
    std::this_thread::yield();
  }
  EXPECT_EQ(reloads("pet-menu"), 10);
}

}  // namespace
}  // namespace tovik::commands
