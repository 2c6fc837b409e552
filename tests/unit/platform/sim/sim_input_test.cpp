/*
 * These tests inject keys, mouse events and session changes into a simulated desktop and check who
 * hears them, in which order and on which thread. An injected event meets the hooks while the
 * inject call is still running, and what survives is queued for windows. Tests that expect window
 * messages therefore call `pump` before they look at `seen`, the log shared by hooks and window
 * procedures. Time comes from a manual clock, so tick values are exact. Tests with a second thread
 * use atomics for start-up and a posted quit message to end it.
 */
#include "platform/sim/sim_input.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_instance.hpp"

namespace tovik::platform::sim {
namespace {

struct InputFixture : ::testing::Test {
  ManualClock clock;
  // The desktop keeps a pointer to `clock`, and `app` and `p` are obtained from the desktop.
  // Members are built in declaration order and destroyed in reverse, so this order must stay.
  SimDesktop desk{{.clock = &clock, .boot_tick_ms = 1000}};
  SimInstance& app = desk.add_instance();
  Platform p = app.platform();
  std::vector<std::string> seen;

  // A window of this instance that notes every message it gets as "{tag}:{id}".
  WindowHandle recording_window(const std::string& tag) {
    // The window covers 0 to 100 on both axes and is visible, so mouse events injected at points
    // such as (10, 10) can land on it.
    auto w = p.desktop.create_window({.class_name = u"Rec", .rect = {0, 0, 100, 100}, .visible = true});
    EXPECT_TRUE(w.has_value());
    // The tag is captured by copy because the procedure outlives this call, while the parameter is
    // only a reference to the caller's string.
    auto old = p.desktop.replace_window_procedure(*w, [this, tag](const Message& m) -> std::int64_t {
      seen.push_back(tag + ":" + std::to_string(m.id));
      return 0;
    });
    EXPECT_TRUE(old.has_value());
    return *w;
  }
  // Peeking does not wait, so the loop ends as soon as the calling thread's queue is empty.
  // Messages of windows made on another thread are not delivered from here.
  void pump() {
    while (auto m = p.messages.peek_message()) p.messages.dispatch_message(*m);
  }
  // Pressing a key again without a release in between counts as auto-repeat, which the no-repeat
  // hotkey test relies on.
  void press(std::uint32_t key) { desk.inject_key({.virtual_key = key, .down = true}); }
  void release(std::uint32_t key) { desk.inject_key({.virtual_key = key, .down = false}); }
};

TEST_F(InputFixture, HooksRunNewestFirstAndASwallowStopsTheChainAndTheKey) {
  const WindowHandle focus = recording_window("focus");
  desk.set_foreground(focus);
  // The newer hook holds this flag by reference, so the test can change its verdict between two
  // presses without installing another hook.
  bool second_swallows = false;
  // The returned hook handle is dropped at once, yet the hook stays installed: only an explicit
  // `remove_hook` takes it out.
  ASSERT_TRUE(p.input.install_keyboard_hook([&](const KeyboardHookEvent&) {
    seen.push_back("first");
    return HookVerdict::pass;
  }));
  ASSERT_TRUE(p.input.install_keyboard_hook([&](const KeyboardHookEvent& e) {
    seen.push_back("second:" + std::to_string(e.virtual_key));
    return second_swallows ? HookVerdict::swallow : HookVerdict::pass;
  }));

  // 'A' is virtual key 65. The second hook was installed last and so runs first, then the first
  // hook, and after both pass the focused window gets key-down message 256.
  press('A');
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"second:65", "first", "focus:256"}));

  seen.clear();
  // With the newest hook swallowing, neither the older hook nor the window may add an entry, so
  // one line remains for 'B', which is 66.
  second_swallows = true;
  press('B');
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"second:66"}));
  // The key state follows the injected input even when a hook swallows it.
  EXPECT_TRUE(p.input.is_key_down('B'));
}

TEST_F(InputFixture, RemovedHookIsNoLongerCalled) {
  int calls = 0;
  auto hook = p.input.install_mouse_hook([&](const MouseHookEvent&) {
    ++calls;
    return HookVerdict::pass;
  });
  ASSERT_TRUE(hook);
  // There is no window under the point and no pump, which shows that the hook is called inside the
  // injection itself, not on delivery to a window.
  desk.inject_mouse({.action = MouseInput::Action::left_down, .at = {5, 5}});
  ASSERT_TRUE(p.input.remove_hook(*hook));
  desk.inject_mouse({.action = MouseInput::Action::left_up, .at = {5, 5}});
  EXPECT_EQ(calls, 1);
  // A handle works for one removal. Using it again is reported as a failure, not quietly accepted.
  EXPECT_FALSE(p.input.remove_hook(*hook));
}

TEST_F(InputFixture, KeyGoesThroughHooksThenRawInputThenHotkeysThenTheFocusedWindow) {
  const WindowHandle sink = recording_window("raw");
  const WindowHandle holder = recording_window("hotkey");
  const WindowHandle focus = recording_window("focus");
  // All three windows cover the same area, but keys follow the foreground window, not the stacking
  // order, so only "focus" can receive ordinary key messages.
  desk.set_foreground(focus);
  ASSERT_TRUE(p.input.install_keyboard_hook([&](const KeyboardHookEvent& e) {
    if (e.message == msg::kKeyDown) seen.push_back("hook:" + std::to_string(e.virtual_key));
    return HookVerdict::pass;
  }));
  // Passing true lets the sink hear keys even while another program is in front. The test for a
  // foreground-only sink passes false.
  ASSERT_TRUE(p.input.register_raw_keyboard(sink, true));
  ASSERT_TRUE(p.input.register_hotkey(holder, 7, hotkey_mod::kControl | hotkey_mod::kNoRepeat, 'Q'));

  // Control stays down for the rest of the test because the hotkey needs it. Its own press leaves
  // entries as well, so the log is cleared before 'Q'.
  press(vk::kLeftControl);
  pump();
  seen.clear();
  press('Q');  // the hotkey: consumed before the focused window
  pump();
  // 'Q' is 81. Raw input arrives as message 255 even though the hotkey, message 786, then consumes
  // the key, and the missing "focus" entry proves that it was consumed.
  EXPECT_EQ(seen, (std::vector<std::string>{"hook:81", "raw:255", "hotkey:786"}));

  seen.clear();
  // Control is still held here, so a held modifier alone does not divert a key: Control with 'W'
  // is not registered by anyone.
  press('W');  // no hotkey: reaches the focused window
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"hook:87", "raw:255", "focus:256"}));
}

TEST_F(InputFixture, RawReportCarriesTheMakeCodeAndBreakAndE0Flags) {
  std::vector<RawInput> reports;
  // The sink is created without a rectangle or visibility, since raw input goes to the registered
  // window and not to a place on the screen.
  auto sink = p.desktop.create_window({.class_name = u"Sink"});
  ASSERT_TRUE(sink);
  ASSERT_TRUE(p.desktop.replace_window_procedure(*sink, [&](const Message& m) -> std::int64_t {
    if (m.id == msg::kInput) {
      EXPECT_EQ(m.wparam, msg::kInputBackground);  // another program has the foreground
      // The message carries only a handle in `lparam`. The report itself is fetched through that
      // handle while the message is being handled.
      auto r = p.input.read_raw_input(m.lparam);
      EXPECT_TRUE(r.has_value());
      if (r) reports.push_back(*r);
    }
    return 0;
  }));
  ASSERT_TRUE(p.input.register_raw_keyboard(*sink, true));
  press(vk::kLeftControl);
  release(vk::kLeftControl);
  press(vk::kRightControl);
  pump();
  // The reports come in injection order: left down, left up, right down. The size is asserted
  // first because the checks below index up to 2.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].make_code, 0x1D);
  EXPECT_EQ(reports[0].flags, 0);
  // Reports name the generic Control key, not the side. Left and right differ only in the E0 flag,
  // as the third report shows.
  EXPECT_EQ(reports[0].virtual_key, vk::kControl);
  EXPECT_EQ(reports[1].flags, RawInput::kBreak);
  EXPECT_EQ(reports[2].flags, RawInput::kE0);
  EXPECT_FALSE(p.input.read_raw_input(999999));
}

TEST_F(InputFixture, ForegroundOnlyRawSinkHearsNothingWhileAnotherProgramIsInFront) {
  const WindowHandle sink = recording_window("raw");
  // The foreground window belongs to another process, so a sink registered with false is not
  // entitled to the key, and no recording window has the focus either.
  desk.set_foreground(desk.add_window({.process_id = 1, .class_name = u"Other"}));
  ASSERT_TRUE(p.input.register_raw_keyboard(sink, false));
  press('A');
  pump();
  EXPECT_TRUE(seen.empty());
}

TEST_F(InputFixture, HotkeyHasOneHolderAcrossInstances) {
  SimInstance& other = desk.add_instance();
  Platform q = other.platform();
  auto mine = p.desktop.create_window({.class_name = u"Pet"});
  auto theirs = q.desktop.create_window({.class_name = u"Pet"});
  ASSERT_TRUE(mine && theirs);
  const std::uint32_t ctrl_norepeat = hotkey_mod::kControl | hotkey_mod::kNoRepeat;

  ASSERT_TRUE(p.input.register_hotkey(*mine, 45137, ctrl_norepeat, 'Q'));
  // The no-repeat flag is not part of the combination. Control+'Q' without it still collides with
  // the registration that has it.
  auto refused = q.input.register_hotkey(*theirs, 45137, hotkey_mod::kControl, 'Q');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "register hotkey: Hot key is already registered. (os error 1409)");
  // The holder is looked up without the no-repeat flag and is still found, for the same reason as
  // the refusal above.
  EXPECT_EQ(desk.hotkey_holder(hotkey_mod::kControl, 'Q'), app.process_id());

  // Released by its holder, the combination is free for the other instance.
  ASSERT_TRUE(p.input.unregister_hotkey(*mine, 45137));
  ASSERT_TRUE(q.input.register_hotkey(*theirs, 45137, ctrl_norepeat, 'Q'));
  EXPECT_EQ(desk.hotkey_holder(hotkey_mod::kControl, 'Q'), other.process_id());
}

TEST_F(InputFixture, NoRepeatHotkeyFiresOncePerPressButStillConsumesRepeats) {
  const WindowHandle holder = recording_window("hotkey");
  const WindowHandle focus = recording_window("focus");
  desk.set_foreground(focus);
  ASSERT_TRUE(p.input.register_hotkey(holder, 1, hotkey_mod::kControl | hotkey_mod::kNoRepeat, 'D'));
  // The hotkey asks for Control without a side, so the right Control key satisfies it. The entry
  // its press leaves in the focused window is cleared below.
  press(vk::kRightControl);
  pump();
  seen.clear();
  // Three downs without a release are one press and two repeats. Only the first fires the hotkey,
  // and the repeats are consumed too, so no "focus:256" appears.
  press('D');
  press('D');  // auto-repeat
  press('D');
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"hotkey:786"}));
  seen.clear();
  // The release is not consumed: the focused window sees key-up message 257. It also ends the
  // repeat run, so the next press fires again.
  release('D');
  press('D');
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"focus:257", "hotkey:786"}));
}

TEST_F(InputFixture, HotkeyMustBeRegisteredOnTheThreadThatOwnsTheWindow) {
  auto w = p.desktop.create_window({.class_name = u"Pet"});
  ASSERT_TRUE(w);
  Status from_elsewhere;
  // The window belongs to the test thread, so registering from a new thread must be refused.
  // Joining before the result is read keeps access to `from_elsewhere` free of a race.
  std::thread([&] { from_elsewhere = p.input.register_hotkey(*w, 1, hotkey_mod::kControl, 'Q'); }).join();
  ASSERT_FALSE(from_elsewhere);
  EXPECT_NE(from_elsewhere.error().find("(os error 1408)"), std::string::npos);
}

TEST_F(InputFixture, HookOfAThreadReadingItsMessagesRunsOnThatThread) {
  std::atomic<std::uint32_t> hook_thread{0};
  std::atomic<std::uint32_t> called_on{0};
  std::atomic<bool> installed{false};
  std::thread hooks([&] {
    // The id is stored before `installed` is set, so the test thread can use it once it sees the
    // flag.
    hook_thread = p.messages.current_thread_id();
    auto h = p.input.install_keyboard_hook([&](const KeyboardHookEvent&) {
      called_on = p.messages.current_thread_id();
      return HookVerdict::swallow;
    });
    ASSERT_TRUE(h);
    installed = true;
    // Blocking in `get_message` is what lets this thread answer hook calls. The loop ends on a
    // failed read or on a quit, which comes back as a success holding no message.
    while (true) {
      auto m = p.messages.get_message();
      if (!m || !*m) break;
    }
    p.input.remove_hook(*h);
  });
  while (!installed) std::this_thread::yield();
  // The hook is only called once its thread reads messages; inject until it does.
  while (called_on == 0) press('A');
  EXPECT_EQ(called_on.load(), hook_thread.load());
  // The quit ends the hook thread's loop. The thread must be joined before this test returns,
  // because its hook and loop refer to local variables here.
  ASSERT_TRUE(p.messages.post_thread_message(hook_thread, {{}, msg::kQuit, 0, 0}));
  hooks.join();
}

TEST_F(InputFixture, HookOnAnotherThreadCanSendBackToTheInjectingThread) {
  // The injector waits for the hook's answer and serves what is sent to it meanwhile.
  const WindowHandle mine = recording_window("mine");
  std::atomic<bool> installed{false};
  std::atomic<std::uint32_t> hook_thread{0};
  std::thread hooks([&] {
    hook_thread = p.messages.current_thread_id();
    ASSERT_TRUE(p.input.install_keyboard_hook([&](const KeyboardHookEvent&) {
      // The target window belongs to the thread that is waiting inside `press`. If that wait did
      // not serve sent messages, both threads would wait for each other.
      EXPECT_TRUE(p.messages.send_message({mine, msg::kApp, 0, 0}));
      return HookVerdict::swallow;
    }));
    installed = true;
    while (true) {
      auto m = p.messages.get_message();
      if (!m || !*m) break;
    }
  });
  while (!installed) std::this_thread::yield();
  while (seen.empty()) press('A');
  EXPECT_EQ(seen.front(), "mine:" + std::to_string(msg::kApp));
  ASSERT_TRUE(p.messages.post_thread_message(hook_thread, {{}, msg::kQuit, 0, 0}));
  hooks.join();
}

TEST_F(InputFixture, HookOfAThreadThatReadsNoMessagesIsPassedOver) {
  const WindowHandle focus = recording_window("focus");
  desk.set_foreground(focus);
  std::atomic<int> calls{0};
  // The thread has ended before the key is injected, but its hook was not removed. It must be
  // skipped, otherwise its swallow verdict would keep 'A' from the focused window.
  std::thread([&] {
    ASSERT_TRUE(p.input.install_keyboard_hook([&](const KeyboardHookEvent&) {
      ++calls;
      return HookVerdict::swallow;
    }));
  }).join();
  press('A');
  pump();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"focus:256"}));
}

TEST(SimTicks, InputStampsTheLastInputTickAndTheShortTickCountWraps) {
  ManualClock clock;
  // The clock starts five ticks before the 32-bit count wraps: 2^32 - 5 is 0xFFFFFFFB. Advancing
  // by 20 gives 2^32 + 15, whose low 32 bits are 15.
  SimDesktop desk({.clock = &clock, .boot_tick_ms = (1ULL << 32) - 5});
  Platform p = desk.add_instance().platform();
  EXPECT_EQ(p.input.tick_count_64(), (1ULL << 32) - 5);
  EXPECT_EQ(p.input.tick_count(), 0xFFFFFFFBu);
  // The move is injected before the clock advances, so the last input tick stays at the old value
  // while the current tick wraps.
  desk.inject_mouse({.action = MouseInput::Action::move, .at = {40, 50}});
  clock.advance(std::chrono::milliseconds(20));
  EXPECT_EQ(p.input.tick_count(), 15u);
  EXPECT_EQ(p.input.tick_count_64(), (1ULL << 32) + 15);
  EXPECT_EQ(p.input.last_input_tick(), 0xFFFFFFFBu);
  // Across the wrap the unsigned difference still measures the idle time.
  EXPECT_EQ(static_cast<std::uint32_t>(p.input.tick_count() - *p.input.last_input_tick()), 20u);
  EXPECT_EQ(p.input.cursor_position(), (Point{40, 50}));
}

TEST_F(InputFixture, KeyStateTracksSidesAndTheGenericModifier) {
  press(vk::kRightControl);
  // No pump is needed, because key state changes at injection and does not wait for the message to
  // be read.
  EXPECT_TRUE(p.input.is_key_down(vk::kRightControl));
  EXPECT_FALSE(p.input.is_key_down(vk::kLeftControl));
  // The generic key counts as down while a side key is held, and goes up again when the only held
  // side is released.
  EXPECT_TRUE(p.input.is_key_down(vk::kControl));
  release(vk::kRightControl);
  EXPECT_FALSE(p.input.is_key_down(vk::kControl));
  desk.inject_mouse({.action = MouseInput::Action::left_down, .at = {1, 1}});
  EXPECT_TRUE(p.input.is_key_down(vk::kLeftButton));
}

TEST_F(InputFixture, MouseGoesToTheWindowUnderTheCursorUnlessAHookSwallowsIt) {
  const WindowHandle under = recording_window("under");
  // No foreground window was set. Mouse input is routed by position, and (10, 10) lies inside the
  // recording window.
  desk.inject_mouse({.action = MouseInput::Action::right_down, .at = {10, 10}});
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"under:516"}));
  seen.clear();
  // The hook swallows only the button release, so it is the verdict for that event, not the mere
  // presence of a hook, that keeps the message away.
  ASSERT_TRUE(p.input.install_mouse_hook([](const MouseHookEvent& e) {
    return e.message == msg::kRightButtonUp ? HookVerdict::swallow : HookVerdict::pass;
  }));
  desk.inject_mouse({.action = MouseInput::Action::right_up, .at = {10, 10}});
  pump();
  EXPECT_TRUE(seen.empty());
  (void)under;
}

TEST_F(InputFixture, SessionLockAndUnlockReachRegisteredWindows) {
  std::vector<std::uint64_t> changes;
  auto w = p.desktop.create_window({.class_name = u"Pet"});
  ASSERT_TRUE(w);
  ASSERT_TRUE(p.desktop.replace_window_procedure(*w, [&](const Message& m) -> std::int64_t {
    if (m.id == msg::kSessionChange) changes.push_back(m.wparam);
    return 0;
  }));
  desk.unlock_session();  // before registering: nothing
  ASSERT_TRUE(p.input.register_session_notifications(*w));
  desk.lock_session();
  desk.unlock_session();
  pump();
  // The kind of change travels in `wparam`. The unlock made before registration is not replayed,
  // so the list starts with the lock.
  EXPECT_EQ(changes, (std::vector<std::uint64_t>{msg::kSessionLock, msg::kSessionUnlock}));
}

}  // namespace
}  // namespace tovik::platform::sim
