// Ctrl+Q and Ctrl+D on the keyboard hook, raw input and the system hotkeys, and
// the session unlock.
#include "input_fixture.hpp"

namespace tovik::hooks {
namespace {

using Keyboard = InputFixture;

std::size_t toggles(SimInputProgram& p) { return p.events("boss-key").size(); }

TEST_F(Keyboard, OneCtrlQPressTogglesOnceRepeatsAreIgnoredAndTogglesKeep150MsApart) {
  auto p = program();
  key(vk::kLeftControl, true);
  key('Q', true);
  key('Q', true);  // auto-repeats
  key('Q', true);
  key('Q', false);
  p->sink_barrier();
  p->call_on_main([] {});
  EXPECT_EQ(toggles(*p), 1u);
  EXPECT_TRUE(p->state().bossActive.load());
  EXPECT_FALSE(key_passed(msg::kKeyDown, 'Q'));  // armed Q never reaches other programs
  EXPECT_FALSE(key_passed(msg::kKeyUp, 'Q'));

  clock.advance(149ms);
  press('Q');
  p->sink_barrier();
  EXPECT_EQ(toggles(*p), 1u);
  clock.advance(1ms);
  press('Q');
  p->sink_barrier();
  EXPECT_EQ(toggles(*p), 2u);
  EXPECT_FALSE(p->state().bossActive.load());
}

TEST_F(Keyboard, WithoutTheHooksRawInputAndTheHotkeyDeliverOnePressOnce) {
  auto p = program({}, /*hooks=*/false);
  ASSERT_EQ(desk.hotkey_holder(platform::hotkey_mod::kControl, 'Q'), p->instance().process_id());
  key(vk::kLeftControl, true);
  key('Q', true);
  key('Q', false);
  p->call_on_main([] {});
  p->sink_barrier();
  EXPECT_EQ(toggles(*p), 1u);
  EXPECT_FALSE(p->state().qHeld.load());
  // The same press's hotkey message handled late by a busy main thread, past
  // the toggle gap: raw input already took that press, so it toggles nothing.
  clock.advance(200ms);
  auto hotkey = [&] {
    p->call_on_main([&] {
      p->input().pet_window_subclass_proc({p->window("pet"), msg::kHotkey, kBossHotkeyId, 0});
    });
    p->sink_barrier();
  };
  hotkey();
  EXPECT_EQ(toggles(*p), 1u);
  // The hotkey alone, for a press no other road saw (no raw report reaches a window without raw input).
  clock.advance(std::chrono::milliseconds(kHotkeyBehindMs));
  hotkey();
  EXPECT_EQ(toggles(*p), 2u);
}

TEST_F(Keyboard, AQKeyUpIsSwallowedOnlyWhenItsKeyDownWas) {
  auto p = program();
  key('Q', true);  // before the gate: the focused window gets it
  p->call_on_main([] {});  // raw input has read the press before the gate goes down
  key(vk::kLeftControl, true);
  key('Q', false);
  EXPECT_TRUE(key_passed(msg::kKeyDown, 'Q'));
  EXPECT_TRUE(key_passed(msg::kKeyUp, 'Q'));
  p->sink_barrier();
  EXPECT_EQ(toggles(*p), 0u);
  forget_passed();
  // A swallowed press keeps its release, even when the gate went up first.
  key('Q', true);
  key(vk::kLeftControl, false);
  key('Q', false);
  EXPECT_FALSE(key_passed(msg::kKeyDown, 'Q'));
  EXPECT_FALSE(key_passed(msg::kKeyUp, 'Q'));
}

TEST_F(Keyboard, BossKeyOffLetsQPassAndNothingToggles) {
  auto p = program({.boss_key_enabled = false});
  EXPECT_EQ(desk.hotkey_holder(platform::hotkey_mod::kControl, 'Q'), std::nullopt);
  key(vk::kLeftControl, true);
  press('Q');
  p->call_on_main([&] {
    p->input().pet_window_subclass_proc({p->window("pet"), msg::kHotkey, kBossHotkeyId, 0});
  });
  p->sink_barrier();
  EXPECT_EQ(toggles(*p), 0u);
  EXPECT_TRUE(key_passed(msg::kKeyDown, 'Q'));
  EXPECT_TRUE(key_passed(msg::kKeyUp, 'Q'));
}

TEST_F(Keyboard, RightCtrlArmsTheBossKeyButIsNotTheGate) {
  auto p = program();
  key(vk::kRightControl, true);
  press('Q');
  p->sink_barrier();
  EXPECT_EQ(toggles(*p), 1u);
  EXPECT_FALSE(core::is_gate_modifier_pressed(p->state(), p->input().now_ms(), p->platform().input));
}

TEST_F(Keyboard, OnlyCtrlQWithNoOtherModifierIsTheBossKeyOnEveryRoad) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> held;
    bool boss;
  };
  const std::vector<Case> cases{
      {"Ctrl", {vk::kLeftControl}, true},
      {"right Ctrl", {vk::kRightControl}, true},
      {"AltGr (left Ctrl, right Alt)", {vk::kLeftControl, vk::kRightAlt}, false},
      {"Ctrl+Shift", {vk::kLeftControl, vk::kLeftShift}, false},
      {"Ctrl+right Shift", {vk::kRightControl, vk::kRightShift}, false},
      {"Ctrl+Alt", {vk::kLeftControl, vk::kLeftAlt}, false},
      {"Ctrl+Win", {vk::kLeftControl, vk::kLeftWin}, false},
  };
  auto hotkey_mods = [](const Case& c) {
    std::uint32_t mods = 0;
    for (std::uint32_t k : c.held) {
      if (k == vk::kLeftControl || k == vk::kRightControl) mods |= platform::hotkey_mod::kControl;
      if (k == vk::kLeftShift || k == vk::kRightShift) mods |= platform::hotkey_mod::kShift;
      if (k == vk::kLeftAlt || k == vk::kRightAlt) mods |= platform::hotkey_mod::kAlt;
      if (k == vk::kLeftWin) mods |= platform::hotkey_mod::kWin;
    }
    return mods;
  };
  focus_other_program();
  for (const char* road : {"hook", "raw input", "hotkey"}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + " on " + road;
      auto p = program({}, /*hooks=*/road == std::string_view("hook"));
      forget_passed();
      (void)focused_key_downs();
      for (std::uint32_t k : c.held) key(k, true);
      if (road == std::string_view("hotkey")) {
        // The hotkey's message as the desktop would send it for this chord.
        p->call_on_main([&] {
          p->input().pet_window_subclass_proc(
              {p->window("pet"), msg::kHotkey, kBossHotkeyId, std::int64_t{'Q'} << 16 | hotkey_mods(c)});
        });
      } else {
        press('Q');
      }
      for (std::uint32_t k : c.held) key(k, false);
      p->call_on_main([] {});
      p->sink_barrier();
      EXPECT_EQ(toggles(*p), c.boss ? 1u : 0u) << what;
      if (!c.boss && road != std::string_view("hotkey")) {
        std::vector<std::uint32_t> typed = c.held;
        typed.push_back('Q');
        EXPECT_EQ(focused_key_downs(), typed) << what;
        EXPECT_TRUE(key_passed(msg::kKeyDown, 'Q')) << what;
      }
      clock.advance(1s);
    }
  }
}

TEST_F(Keyboard, CtrlDIsLeftToTheFocusedProgramUnlessTheHooksAreJudgedSilent) {
  auto p = program({}, /*hooks=*/false);  // the hooks see nothing: the fallback's case
  const auto pid = p->instance().process_id();
  focus_other_program();
  auto ctrl_d = [&] {
    key(vk::kLeftControl, true);
    press('D');
    key(vk::kLeftControl, false);
    p->call_on_main([] {});
    p->sink_barrier();
  };
  auto follow_verdict = [&](bool silent) {
    p->input().globals().hooksSilent.store(silent);  // what the watchdog judged
    p->call_on_main([&] { p->input().register_dance_hotkey_closure(p->window("pet")); });
  };
  EXPECT_EQ(desk.hotkey_holder(platform::hotkey_mod::kControl, 'D'), std::nullopt);
  ctrl_d();
  EXPECT_EQ(focused_key_downs(), (std::vector<std::uint32_t>{vk::kLeftControl, 'D'}));

  follow_verdict(true);
  EXPECT_EQ(desk.hotkey_holder(platform::hotkey_mod::kControl, 'D'), pid);
  EXPECT_TRUE(p->input().globals().danceHotkeyRegistered.load());
  ctrl_d();
  EXPECT_EQ(p->events("hotkey-dance").size(), 1u);
  EXPECT_EQ(focused_key_downs(), (std::vector<std::uint32_t>{vk::kLeftControl}));

  clock.advance(1s);
  follow_verdict(false);
  EXPECT_EQ(desk.hotkey_holder(platform::hotkey_mod::kControl, 'D'), std::nullopt);
  EXPECT_FALSE(p->input().globals().danceHotkeyRegistered.load());
  ctrl_d();
  EXPECT_EQ(focused_key_downs(), (std::vector<std::uint32_t>{vk::kLeftControl, 'D'}));
  EXPECT_EQ(p->events("hotkey-dance").size(), 1u);
}

TEST_F(Keyboard, CtrlDSendsOneDancePerPressAndPassesD) {
  auto p = program();
  key(vk::kLeftControl, true);
  key('D', true);
  key('D', true);  // held
  key('D', false);
  p->call_on_main([] {});  // the hotkey of the same press lands within 500 ms
  p->sink_barrier();
  EXPECT_EQ(p->events("hotkey-dance").size(), 1u);
  EXPECT_TRUE(p->events("hotkey-dance")[0].payload.is_null());
  EXPECT_TRUE(key_passed(msg::kKeyDown, 'D'));
  clock.advance(499ms);
  press('D');
  p->call_on_main([] {});  // the hotkey's message of the same press
  p->sink_barrier();
  EXPECT_EQ(p->events("hotkey-dance").size(), 1u);
  clock.advance(1ms);
  press('D');
  p->call_on_main([] {});  // the hotkey's message of the same press
  p->sink_barrier();
  EXPECT_EQ(p->events("hotkey-dance").size(), 2u);
  key(vk::kLeftControl, false);
  p->call_on_main([] {});  // raw input has seen the release too
  clock.advance(1s);
  press('D');  // not armed
  p->sink_barrier();
  EXPECT_EQ(p->events("hotkey-dance").size(), 2u);
}

TEST_F(Keyboard, UnlockSendsOneSystemUnlockedAndLockNothing) {
  auto p = program();
  desk.lock_session();
  p->call_on_main([] {});
  EXPECT_TRUE(p->events("system-unlocked").empty());
  desk.unlock_session();
  p->call_on_main([] {});
  ASSERT_EQ(p->events("system-unlocked").size(), 1u);
  EXPECT_EQ(p->events("system-unlocked")[0].payload, support::json::Value::object());
  for (std::uint32_t id : p->pet_messages()) EXPECT_NE(id, msg::kSessionChange);  // never passed on
}

TEST_F(Keyboard, WatchdogReinstallReplacesBothHooks) {
  auto p = program();
  clock.advance(5s);
  const std::uint64_t before = p->input().globals().lastHookTick.load();
  ASSERT_TRUE(p->platform().messages.post_thread_message(p->input().globals().hooksThreadId.load(),
                                                         {.id = kReinstallHooksMessage}));
  while (p->input().globals().lastHookTick.load() == before) std::this_thread::yield();
  EXPECT_EQ(p->input().globals().lastHookTick.load(), 6000u);
  key(vk::kLeftControl, true);
  key('Q', true);
  p->sink_barrier();
  EXPECT_EQ(toggles(*p), 1u);  // one hook pair, one toggle
}

}  // namespace
}  // namespace tovik::hooks
