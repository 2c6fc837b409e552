// The hooks watchdog on the simulated desktop's tick counts: a reinstall is
// asked for only while the user is active and the hooks are silent, and at
// most every 10 s.
#include "hooks/hooks_watchdog.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"

namespace tovik::hooks {
namespace {

using namespace std::chrono_literals;
using platform::sim::MouseInput;

class HooksWatchdogTest : public ::testing::Test {
 protected:
  explicit HooksWatchdogTest(std::uint64_t boot_tick = 100'000)
      : desk({.clock = &clock, .boot_tick_ms = boot_tick}), instance(desk.add_instance()) {
    // The test thread stands in for "tovik-hooks".
    hooksThreadId.store(instance.messages().current_thread_id());
  }

  std::uint64_t tick() { return instance.input().tick_count_64(); }
  void user_moves() { desk.inject_mouse({.action = MouseInput::Action::move, .at = {1, 1}}); }
  void hook_fires() { lastHookTick.store(tick()); }
  WatchdogVerdict check() {
    return check_hooks(instance.input(), instance.messages(), values, [this](std::string_view l) { lines.emplace_back(l); });
  }
  int reinstall_messages() {
    int count = 0;
    while (auto m = instance.messages().peek_message()) {
      if (m->id == kReinstallHooksMessage && !m->window) ++count;
    }
    return count;
  }

  platform::sim::ManualClock clock;
  platform::sim::SimDesktop desk;
  platform::sim::SimInstance& instance;
  std::atomic<std::uint64_t> lastHookTick{0};
  std::atomic<std::uint32_t> hooksThreadId{0};
  std::atomic<bool> hooksSilent{false};
  std::atomic<std::uint64_t> lastReinstallRequestTick{0};
  HooksWatchdogValues values{lastHookTick, hooksThreadId, hooksSilent, lastReinstallRequestTick};
  std::vector<std::string> lines;
};

TEST_F(HooksWatchdogTest, SilentHooksWhileTheUserTypesAskForAReinstallAtMostEvery10s) {
  hook_fires();
  clock.advance(3999ms);
  user_moves();
  EXPECT_EQ(check(), WatchdogVerdict::hooks_alive);
  EXPECT_FALSE(hooksSilent.load());

  clock.advance(1ms);  // 4000 ms of silence
  user_moves();
  EXPECT_EQ(check(), WatchdogVerdict::reinstall_asked);
  EXPECT_TRUE(hooksSilent.load());
  EXPECT_EQ(reinstall_messages(), 1);
  EXPECT_EQ(lines, std::vector<std::string>{"watchdog: hooks silent while input active, requesting reinstall"});
  const std::uint64_t asked_at = lastReinstallRequestTick.load();
  EXPECT_EQ(asked_at, tick());

  // Every 3 s the check runs again: silent, but no new request before 10 s.
  for (int i = 0; i < 3; ++i) {
    clock.advance(3s);
    user_moves();
    EXPECT_EQ(check(), WatchdogVerdict::hooks_silent);
  }
  clock.advance(999ms);  // 9999 ms since the request
  user_moves();
  EXPECT_EQ(check(), WatchdogVerdict::hooks_silent);
  EXPECT_EQ(reinstall_messages(), 0);
  clock.advance(1ms);
  user_moves();
  EXPECT_EQ(check(), WatchdogVerdict::reinstall_asked);
  EXPECT_EQ(reinstall_messages(), 1);

  // The reinstalled hooks report again: silence is over.
  hook_fires();
  user_moves();
  EXPECT_EQ(check(), WatchdogVerdict::hooks_alive);
  EXPECT_FALSE(hooksSilent.load());
}

TEST_F(HooksWatchdogTest, AnIdleUserOrHooksNeverSeenAreNotJudged) {
  // No hook activity yet: never a request, however long the silence.
  clock.advance(60s);
  user_moves();
  EXPECT_EQ(check(), WatchdogVerdict::not_judged);

  hook_fires();
  user_moves();
  clock.advance(2001ms);  // the last input is 2001 ms old
  EXPECT_EQ(check(), WatchdogVerdict::not_judged);
  hooksSilent.store(true);
  clock.advance(20s);
  EXPECT_EQ(check(), WatchdogVerdict::not_judged);
  EXPECT_TRUE(hooksSilent.load());  // an idle check keeps the last verdict
  EXPECT_EQ(reinstall_messages(), 0);

  // 2000 ms counts as active.
  user_moves();
  clock.advance(2000ms);
  EXPECT_EQ(check(), WatchdogVerdict::reinstall_asked);
}

TEST_F(HooksWatchdogTest, WithoutAHooksThreadTheRequestIsSkippedButStillSpaced) {
  hooksThreadId.store(0);
  hook_fires();
  clock.advance(5s);
  user_moves();
  EXPECT_EQ(check(), WatchdogVerdict::reinstall_asked);
  EXPECT_EQ(lastReinstallRequestTick.load(), tick());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(reinstall_messages(), 0);
  clock.advance(3s);
  user_moves();
  EXPECT_EQ(check(), WatchdogVerdict::hooks_silent);
}

TEST_F(HooksWatchdogTest, AnUnreadableLastInputSkipsTheCheck) {
  hook_fires();
  clock.advance(5s);
  user_moves();
  desk.faults().fail(platform::sim::Fault::last_input_tick, "denied", 1);
  EXPECT_EQ(check(), WatchdogVerdict::no_input_time);
  EXPECT_FALSE(hooksSilent.load());
}

class HooksWatchdogAfterWrapTest : public HooksWatchdogTest {
 protected:
  // The 32-bit tick count wraps 5 s after the hooks last fired.
  HooksWatchdogAfterWrapTest() : HooksWatchdogTest((1ULL << 32) - 5'000) {}
};

TEST_F(HooksWatchdogAfterWrapTest, TheIdleTimeIsMeasuredAcrossThe32BitWrap) {
  hook_fires();
  clock.advance(10s);
  user_moves();
  clock.advance(500ms);
  EXPECT_EQ(check(), WatchdogVerdict::reinstall_asked);
}

}  // namespace
}  // namespace tovik::hooks
