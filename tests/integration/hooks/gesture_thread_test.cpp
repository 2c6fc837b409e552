// The gesture thread's ticks on a simulated desktop: the probes' schedule,
// the hooks watchdog, the hotkey re-registration and the gestures, run tick by
// tick without sleeping.
#include "hooks/gesture_thread.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"

namespace tovik::hooks {
namespace {

using namespace std::chrono_literals;

class RecordingLinks final : public GestureLinks {
 public:
  bool gate_held(std::int64_t now) override {
    std::lock_guard hold(mutex);
    gate_reads.push_back(now);
    return gate;
  }
  void emit(std::string_view event, const support::json::Value& payload) override {
    ASSERT_EQ(event, kPetGestureEvent);
    gestures.push_back(payload.at("gesture").get<std::string>());
  }
  void reregister_hotkeys(platform::WindowHandle pet) override { registrations.push_back(pet); }

  std::mutex mutex;
  std::vector<std::int64_t> gate_reads;  // the ticks' times
  std::atomic<bool> gate = false;
  std::vector<std::string> gestures;
  std::vector<platform::WindowHandle> registrations;
};

class GestureThreadTest : public testing::DesktopFixture {
 protected:
  GestureThreadTest() : process_clock(clock), thread(*state, values(), ports(process_clock)) {}

  GestureHookValues values() {
    return {.cursorOverDesktop = cursorOverDesktop,
            .elevatedForeground = elevatedForeground,
            .watchdog = {.lastHookTick = lastHookTick,
                         .hooksThreadId = hooksThreadId,
                         .hooksSilent = hooksSilent,
                         .lastReinstallRequestTick = lastReinstallRequestTick},
            .bossHotkeyRegistered = bossHotkeyRegistered,
            .danceHotkeyRegistered = danceHotkeyRegistered};
  }

  GestureThreadPorts ports(core::ProcessClock& ticks_clock) {
    return {.desktop = platform.desktop,
            .input = platform.input,
            .messages = platform.messages,
            .processes = platform.processes,
            .clock = ticks_clock,
            .detection = detection,
            .links = links,
            .debug = [this](std::string_view line) { debug_lines.emplace_back(line); },
            .stop_program = {}};
  }

  // Ticks from..to at 30 ms each, the cursor placed by `at` before each.
  void run(std::uint32_t from, std::uint32_t to, const std::function<platform::Point(std::uint32_t)>& at = {}) {
    for (std::uint32_t n = from; n <= to; ++n) {
      if (at) desk.set_cursor(at(n));
      thread.step(n, static_cast<std::int64_t>(n) * kGestureTickMs);
    }
  }

  std::atomic<bool> cursorOverDesktop{true};
  std::atomic<bool> elevatedForeground{false};
  std::atomic<std::uint64_t> lastHookTick{0};
  std::atomic<std::uint32_t> hooksThreadId{0};
  std::atomic<bool> hooksSilent{false};
  std::atomic<std::uint64_t> lastReinstallRequestTick{0};
  std::atomic<bool> bossHotkeyRegistered{false};
  std::atomic<bool> danceHotkeyRegistered{false};
  RecordingLinks links;
  std::vector<std::string> debug_lines;
  core::ProcessClock process_clock;
  GestureThread thread;
};

TEST_F(GestureThreadTest, TheCursorIsProbedOnEveryFifthTick) {
  add_shell();
  add_app({0, 0, 1000, 1000});
  desk.set_cursor({500, 500});
  run(1, 4);
  EXPECT_TRUE(cursorOverDesktop.load());  // the start value until the first probe
  run(5, 5);
  EXPECT_FALSE(cursorOverDesktop.load());
  desk.set_cursor({1500, 500});
  run(6, 9);
  EXPECT_FALSE(cursorOverDesktop.load());
  run(10, 10);
  EXPECT_TRUE(cursorOverDesktop.load());
  // An unreadable cursor leaves the answer.
  desk.set_cursor({500, 500});
  desk.faults().fail(platform::sim::Fault::cursor_position, "denied");
  run(15, 15);
  EXPECT_TRUE(cursorOverDesktop.load());
}

TEST_F(GestureThreadTest, TheElevationProbeRunsEveryEighthTickAndLogsChanges) {
  const std::uint32_t admin = desk.add_process({.elevated = true});
  const std::uint32_t locked = desk.add_process({.can_open = false});
  const std::uint32_t tokenless = desk.add_process({.elevated = true, .token_readable = false});
  desk.set_foreground(desk.add_window({.process_id = admin, .class_name = u"A", .rect = {0, 0, 10, 10}}));
  run(1, 7);
  EXPECT_FALSE(elevatedForeground.load());
  run(8, 8);
  EXPECT_TRUE(elevatedForeground.load());
  run(16, 16);
  desk.set_foreground(desk.add_window({.process_id = locked, .class_name = u"L", .rect = {0, 0, 10, 10}}));
  run(24, 24);
  EXPECT_TRUE(elevatedForeground.load());
  desk.set_foreground(desk.add_window({.process_id = tokenless, .class_name = u"T", .rect = {0, 0, 10, 10}}));
  run(32, 32);
  EXPECT_FALSE(elevatedForeground.load());
  desk.set_foreground(add_pet({0, 0, 10, 10}));
  run(40, 40);
  EXPECT_FALSE(elevatedForeground.load());
  EXPECT_EQ(debug_lines, (std::vector<std::string>{"elevated-foreground -> true", "elevated-foreground -> false"}));
}

TEST_F(GestureThreadTest, MissingHotkeysAreRegisteredAgainAtTick500AndEvery1000Ticks) {
  state->bossEnabled.store(true);
  run(1, 600);
  EXPECT_TRUE(links.registrations.empty());  // no pet window yet
  const auto pet = add_pet({0, 0, 100, 100});
  run(601, 1499);
  EXPECT_TRUE(links.registrations.empty());
  run(1500, 1500);
  EXPECT_EQ(links.registrations, std::vector<platform::WindowHandle>{pet});
  // Ctrl+Q held, Ctrl+D left alone while the hooks answer: nothing to do.
  bossHotkeyRegistered.store(true);
  run(2500, 2500);
  EXPECT_EQ(links.registrations.size(), 1u);
  // With the boss key off a missing Ctrl+Q does not count.
  state->bossEnabled.store(false);
  bossHotkeyRegistered.store(false);
  run(3500, 3500);
  EXPECT_EQ(links.registrations.size(), 1u);
}

TEST_F(GestureThreadTest, CtrlDIsTakenAndGivenBackWithTheWatchdogsVerdict) {
  const auto pet = add_pet({0, 0, 100, 100});
  bossHotkeyRegistered.store(true);
  auto user_moves = [&] { desk.inject_mouse({.action = platform::sim::MouseInput::Action::move, .at = {5, 5}}); };
  lastHookTick.store(platform.input.tick_count_64());
  clock.advance(5s);
  user_moves();
  run(1, 99);
  EXPECT_TRUE(links.registrations.empty());
  run(100, 100);  // judged silent: the fallback is asked for at once
  ASSERT_TRUE(hooksSilent.load());
  EXPECT_EQ(links.registrations, std::vector<platform::WindowHandle>{pet});
  danceHotkeyRegistered.store(true);
  run(101, 200);
  EXPECT_EQ(links.registrations.size(), 1u);

  // The hooks answer again: at the next verdict Ctrl+D goes back.
  lastHookTick.store(platform.input.tick_count_64());
  user_moves();
  run(201, 299);
  EXPECT_EQ(links.registrations.size(), 1u);
  run(300, 300);
  EXPECT_FALSE(hooksSilent.load());
  EXPECT_EQ(links.registrations.size(), 2u);
  danceHotkeyRegistered.store(false);
  run(301, 600);
  EXPECT_EQ(links.registrations.size(), 2u);
}

TEST_F(GestureThreadTest, TheWatchdogRunsEveryHundredthTick) {
  lastHookTick.store(platform.input.tick_count_64());
  clock.advance(20s);
  desk.inject_mouse({.action = platform::sim::MouseInput::Action::move, .at = {5, 5}});
  run(1, 99);
  EXPECT_FALSE(hooksSilent.load());
  run(100, 100);
  EXPECT_TRUE(hooksSilent.load());
  EXPECT_EQ(lastReinstallRequestTick.load(), platform.input.tick_count_64());
}

TEST_F(GestureThreadTest, AFlickIsNoHoldGestureButASwipeOnRelease) {
  links.gate = true;
  // 300 px in 250 ms: ticks 1..9 at 30 ms.
  run(1, 9, [](std::uint32_t n) { return platform::Point{100 + static_cast<int>(n - 1) * 37, 500}; });
  EXPECT_TRUE(links.gestures.empty());
  EXPECT_EQ(thread.trail().size(), 9u);
  links.gate = false;
  run(10, 10);
  EXPECT_EQ(links.gestures, std::vector<std::string>{"swipe-h"});
  EXPECT_TRUE(thread.trail().empty());
  EXPECT_EQ(debug_lines, (std::vector<std::string>{"gate down", "gate up, trail=9", "emit(release): swipe-h"}));
}

TEST_F(GestureThreadTest, AHeldCircleIsNamedWhileHeldThenNothingFor1200Ms) {
  links.gate = true;
  auto circle = [](std::uint32_t n) {
    const double a = 2 * 3.14159265 * (n - 1) / 24;
    return platform::Point{static_cast<int>(500 + 100 * std::cos(a)), static_cast<int>(500 + 100 * std::sin(a))};
  };
  std::uint32_t n = 1;
  for (; n <= 40 && links.gestures.empty(); ++n) run(n, n, circle);
  ASSERT_EQ(links.gestures, std::vector<std::string>{"circle"});
  const std::uint32_t emitted_at = n - 1;
  EXPECT_GE(emitted_at, 11u);  // at least 300 ms of trail
  EXPECT_TRUE(thread.trail().empty());
  EXPECT_EQ(debug_lines.back(), "emit(hold): circle");
  // Circles drawn on at once are not named during the 1200 ms cool-down (40 ticks) ...
  run(emitted_at + 1, emitted_at + 39, [&](std::uint32_t k) { return circle(k - emitted_at); });
  EXPECT_EQ(links.gestures.size(), 1u);
  EXPECT_FALSE(thread.trail().empty());
  // ... and releasing within it discards the trail unclassified.
  links.gate = false;
  run(emitted_at + 39, emitted_at + 39);
  EXPECT_TRUE(thread.trail().empty());
  EXPECT_EQ(links.gestures.size(), 1u);
  EXPECT_TRUE(debug_lines.back().starts_with("gate up, trail="));
  // Once the cool-down is over a circle counts again.
  links.gate = true;
  run(emitted_at + 40, emitted_at + 80, [&](std::uint32_t k) { return circle(k - emitted_at); });
  EXPECT_EQ(links.gestures.size(), 2u);
}

TEST_F(GestureThreadTest, ASlowDrawingNeverKeepsMoreThan1500Ms) {
  links.gate = true;
  run(1, 200, [](std::uint32_t n) { return platform::Point{static_cast<int>(n % 2), 500}; });
  ASSERT_FALSE(thread.trail().empty());
  EXPECT_LE(thread.trail().back().t - thread.trail().front().t, kTrailKeepMs);
  EXPECT_EQ(thread.trail().size(), 51u);  // 1500 ms / 30 ms, both ends kept
  links.gate = false;
  run(201, 201);
  EXPECT_TRUE(thread.trail().empty());
  EXPECT_EQ(debug_lines.back(), "release classify: none (trail=51)");
  EXPECT_TRUE(links.gestures.empty());
}

TEST_F(GestureThreadTest, TwoSamplesOnReleaseAreNoGesture) {
  links.gate = true;
  run(1, 2, [](std::uint32_t n) { return platform::Point{static_cast<int>(n) * 400, 0}; });
  links.gate = false;
  run(3, 3);
  EXPECT_TRUE(links.gestures.empty());
  EXPECT_EQ(debug_lines.back(), "release classify: none (trail=2)");
}

TEST_F(GestureThreadTest, BossModePausesGesturesAndKeepsTheTrailEmpty) {
  state->bossActive.store(true);
  links.gate = true;
  run(1, 20, [](std::uint32_t n) { return platform::Point{static_cast<int>(n) * 40, 0}; });
  EXPECT_TRUE(thread.trail().empty());
  links.gate = false;
  run(21, 21);
  EXPECT_TRUE(links.gestures.empty());
  EXPECT_TRUE(debug_lines.empty());  // the gate was never seen going down
  // The probes go on meanwhile.
  add_shell();
  add_app({0, 0, 1000, 1000});
  desk.set_cursor({10, 10});
  run(25, 25);
  EXPECT_FALSE(cursorOverDesktop.load());
}

TEST_F(GestureThreadTest, TheRealThreadTicksOnTheInjectedClock) {
  std::vector<std::string> lines;
  links.gate = false;
  thread.spawn();
  // The manual clock jumps 30 ms per sleep, so the thread races through its ticks;
  // the probe's answer shows it is running.
  add_shell();
  add_app({0, 0, 1000, 1000});
  desk.set_cursor({10, 10});
  for (int i = 0; i < 2000 && cursorOverDesktop.load(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(cursorOverDesktop.load());
}

// Time that moves only when the thread sleeps; a left-Ctrl make comes at
// `press_at_ms`, and after `until_ms` every sleep is a real millisecond, so the
// test reads what happened before then at its leisure.
class ScriptedClock final : public platform::Clock {
 public:
  ScriptedClock(std::int64_t press_at_ms, std::int64_t until_ms, std::function<void()> press)
      : press_at_(press_at_ms * 1ms), until_(until_ms * 1ms), press_(std::move(press)) {}

  std::chrono::nanoseconds monotonic_now() override { return now_.load(); }
  std::uint64_t unix_time_ms() override { return 0; }
  std::string local_date() override { return "2024-01-01"; }
  void sleep_for(std::chrono::nanoseconds duration) override { (void)pass(duration); }
  bool sleep_or_wake(std::chrono::nanoseconds duration, support::Doorbell& bell) override {
    if (!pass(duration)) return false;
    bell.ring();
    return bell.take();
  }
  bool done() const { return now_.load() >= until_; }

 private:
  // Moves time on by `duration`, or to the press if it falls within; true then.
  bool pass(std::chrono::nanoseconds duration) {
    if (done()) {
      std::this_thread::sleep_for(1ms);
      return false;
    }
    const auto now = now_.load();
    if (!pressed_ && press_at_ > now && press_at_ <= now + duration) {
      pressed_ = true;
      now_.store(press_at_);
      press_();
      return true;
    }
    now_.store(now + duration);
    return false;
  }

  std::atomic<std::chrono::nanoseconds> now_{0ns};
  const std::chrono::nanoseconds press_at_, until_;
  std::function<void()> press_;
  bool pressed_ = false;
};

TEST_F(GestureThreadTest, WhileTheGateIsUpTheThreadWakesOnlyForItsProbesAndAPressResumesEveryTick) {
  ScriptedClock scripted(1000, 1230, [this] { links.gate = true; });
  core::ProcessClock ticks_clock(scripted);
  (void)ticks_clock.monotonic_ms();  // times count from here
  {
    GestureThread rested(*state, values(), ports(ticks_clock));
    rested.spawn();
    while (!scripted.done()) std::this_thread::sleep_for(1ms);
  }
  std::vector<std::int64_t> reads;
  for (std::int64_t t : links.gate_reads) {
    if (t <= 1200) reads.push_back(t);
  }
  // Ticks 5, 8, 10, ... on the 30 ms grid until the press at 1000 ms during the
  // rest after tick 32; then tick 34 (its time on the grid) and every tick after.
  const std::vector<std::int64_t> expected{150, 240, 300,  450,  480,  600,  720,  750,  900,
                                           960, 1020, 1050, 1080, 1110, 1140, 1170, 1200};
  EXPECT_EQ(reads, expected);
}

}  // namespace
}  // namespace tovik::hooks
