// The boss key across two instances on one desktop, set_boss_mode and the
// Ctrl+Q hotkey's bookkeeping.
#include "input_fixture.hpp"

namespace tovik::hooks {
namespace {

using BossKey = InputFixture;
constexpr std::uint32_t kCtrl = platform::hotkey_mod::kControl;

void ctrl_q(InputFixture& f) {
  f.key(vk::kLeftControl, true);
  f.press('Q');
  f.key(vk::kLeftControl, false);
}

// A's toggle is applied, broadcast, and taken over by B's main thread.
void settle(SimInputProgram& a, SimInputProgram& b) {
  a.sink_barrier();
  a.call_on_main([] {});
  b.call_on_main([] {});
}

TEST_F(BossKey, BossModeInOneInstanceHidesTheWindowsOfTheOther) {
  auto a = program();
  auto b = program({}, /*hooks=*/false);
  for (auto* p : {a.get(), b.get()}) ASSERT_TRUE(p->platform().desktop.show_window(p->window("settings"), true));
  ctrl_q(*this);
  settle(*a, *b);
  for (auto* p : {a.get(), b.get()}) {
    EXPECT_TRUE(p->state().bossActive.load());
    EXPECT_FALSE(p->state().petVisible.load());
    for (const char* label : {"pet", "settings", "pet-menu", "pet-onboarding"}) EXPECT_FALSE(p->visible(label)) << label;
    EXPECT_TRUE(p->visible("share"));
    EXPECT_TRUE(p->visible("login"));
    ASSERT_EQ(p->events("boss-key").size(), 1u);  // A ignores its own broadcast coming back
    EXPECT_EQ(p->events("boss-key")[0].payload, (support::json::Value{{"active", true}}));
  }
  EXPECT_EQ(a->state().lastSyncAppliedMs.load(), core::kNoTime);
  EXPECT_EQ(b->state().lastSyncAppliedMs.load(), 0);

  // B's own toggle within 300 ms of taking A's state over is suppressed.
  clock.advance(299ms);
  b->call_on_main([&] { b->input().trigger_boss_key_locally(); });
  EXPECT_TRUE(b->state().bossActive.load());
  clock.advance(1ms);
  b->call_on_main([&] { b->input().trigger_boss_key_locally(); });
  a->call_on_main([] {});
  for (auto* p : {a.get(), b.get()}) {
    EXPECT_FALSE(p->state().bossActive.load());
    EXPECT_TRUE(p->visible("pet"));
    EXPECT_TRUE(p->state().petVisible.load());
    EXPECT_FALSE(p->visible("settings"));  // only the pet comes back
  }
}

TEST_F(BossKey, AnInstanceWithItsBossKeyOffIgnoresActiveButFollowsInactive) {
  auto a = program();
  auto b = program({.boss_key_enabled = false}, /*hooks=*/false);
  ctrl_q(*this);
  settle(*a, *b);
  EXPECT_TRUE(a->state().bossActive.load());
  EXPECT_FALSE(b->state().bossActive.load());
  EXPECT_TRUE(b->visible("pet"));
  EXPECT_TRUE(b->events("boss-key").empty());

  // B is somehow in boss mode (switched off after it went in): A's "inactive" brings it back.
  b->call_on_main([&] { b->input().apply_boss_mode(true); });
  clock.advance(200ms);
  ctrl_q(*this);
  settle(*a, *b);
  EXPECT_FALSE(a->state().bossActive.load());
  EXPECT_FALSE(b->state().bossActive.load());
  EXPECT_TRUE(b->visible("pet"));
}

TEST_F(BossKey, LeavingFromTheTrayOrTheSettingsIsFollowedByTheOtherInstance) {
  auto a = program();
  auto b = program({}, /*hooks=*/false);
  auto both_in = [&](bool active) {
    for (auto* p : {a.get(), b.get()}) {
      EXPECT_EQ(p->state().bossActive.load(), active);
      EXPECT_EQ(p->visible("pet"), !active);
    }
  };
  ctrl_q(*this);
  settle(*a, *b);
  both_in(true);

  // B's tray: the disarm item.
  clock.advance(1s);
  b->call_on_main([&] { b->input().change_boss_mode(false); });
  a->call_on_main([] {});
  both_in(false);
  EXPECT_EQ(b->events("boss-key").size(), 2u);  // B ignores its own broadcast

  // A's settings: the boss key switched off while hidden.
  clock.advance(1s);
  ctrl_q(*this);
  settle(*a, *b);
  both_in(true);
  clock.advance(1s);
  a->call_on_main([&] { a->input().boss_key_setting_changed(false); });
  b->call_on_main([] {});
  both_in(false);
  EXPECT_EQ(a->events("boss-key").size(), 4u);
  EXPECT_EQ(b->events("boss-key").size(), 4u);
}

TEST_F(BossKey, AnInstanceDropsItsOwnEchoAndAnyStateOlderThanItsLastChange) {
  auto a = program({}, /*hooks=*/false);
  auto b = program({}, /*hooks=*/false);
  const std::uint32_t sync = a->input().globals().bossSyncMessage.load();
  ASSERT_NE(sync, 0u);
  auto deliver = [&](SimInputProgram& to, bool active, std::uint32_t sender, std::uint32_t stamp) {
    to.call_on_main([&] {
      to.input().pet_window_subclass_proc({to.window("pet"), sync, active ? 1u : 0u, boss_sync_lparam(sender, stamp)});
    });
  };
  const std::uint32_t a_pid = a->instance().process_id();

  a->call_on_main([&] { a->input().trigger_boss_key_locally(); });
  const std::uint32_t went_in = a->input().globals().lastBossChangeStamp.load();
  b->call_on_main([] {});
  clock.advance(200ms);
  a->call_on_main([&] { a->input().trigger_boss_key_locally(); });
  b->call_on_main([] {});
  ASSERT_FALSE(b->state().bossActive.load());
  EXPECT_EQ(b->input().globals().lastBossChangeStamp.load(), went_in + 200);

  // A's first broadcast, arriving late: A drops its own echo, B an old state.
  deliver(*a, true, a_pid, went_in);
  deliver(*b, true, a_pid, went_in);
  EXPECT_FALSE(a->state().bossActive.load());
  EXPECT_FALSE(b->state().bossActive.load());
  EXPECT_EQ(a->events("boss-key").size(), 2u);
  EXPECT_EQ(b->events("boss-key").size(), 2u);

  // A newer state counts, across the tick count's wrap too, and so does one
  // from a sender that stamps nothing.
  const std::uint32_t newer = went_in + 300;
  deliver(*b, true, a_pid, newer);
  EXPECT_TRUE(b->state().bossActive.load());
  EXPECT_FALSE(boss_sync_stale(0x10u, 0xFFFFFF00u));  // 0x110 ms later, after the wrap
  EXPECT_TRUE(boss_sync_stale(0xFFFFFF00u, 0x10u));
  deliver(*b, false, a_pid, 0);
  EXPECT_FALSE(b->state().bossActive.load());
}

TEST_F(BossKey, LeavingBossModeWithThePetSettingOffShowsNothingButStillTellsThePages) {
  auto p = program({.pet_visible_setting = false});
  p->input().apply_boss_mode(true);
  p->input().apply_boss_mode(false);
  EXPECT_FALSE(p->visible("pet"));
  EXPECT_FALSE(p->state().petVisible.load());
  ASSERT_EQ(p->events("boss-key").size(), 2u);
  EXPECT_EQ(p->events("boss-key")[1].payload, (support::json::Value{{"active", false}}));
  EXPECT_EQ(p->tray_refreshes, 2);
}

TEST_F(BossKey, SwitchingTheBossKeyOffUnregistersCtrlQAndOnRegistersItAgain) {
  auto p = program();
  const auto pid = p->instance().process_id();
  ASSERT_EQ(desk.hotkey_holder(kCtrl, 'Q'), pid);
  p->input().apply_boss_mode(true);

  ASSERT_TRUE(p->input().set_boss_mode(false));
  p->call_on_main([] {});
  EXPECT_EQ(desk.hotkey_holder(kCtrl, 'Q'), std::nullopt);  // other programs get Ctrl+Q back
  EXPECT_FALSE(p->state().bossActive.load());
  EXPECT_TRUE(p->visible("pet"));
  EXPECT_EQ(p->saved_boss_key, (std::vector<bool>{false}));

  // The periodic re-registration leaves it alone while the key is off.
  p->call_on_main([&] { p->input().register_dance_hotkey_closure(p->window("pet")); });
  EXPECT_EQ(desk.hotkey_holder(kCtrl, 'Q'), std::nullopt);

  ASSERT_TRUE(p->input().set_boss_mode(true));
  p->call_on_main([] {});
  EXPECT_EQ(desk.hotkey_holder(kCtrl, 'Q'), pid);

  // The settings page's road (set_settings) does the same.
  p->input().boss_key_setting_changed(false);
  p->call_on_main([] {});
  EXPECT_EQ(desk.hotkey_holder(kCtrl, 'Q'), std::nullopt);
  EXPECT_FALSE(p->state().bossEnabled.load());
  p->input().boss_key_setting_changed(true);
  p->call_on_main([] {});
  EXPECT_EQ(desk.hotkey_holder(kCtrl, 'Q'), pid);
}

TEST_F(BossKey, AStaleRegistrationRequestNeverTakesCtrlQWhileTheKeyIsOff) {
  auto p = program();
  // Queued while on, run after the key went off.
  p->call_on_main([&] {
    p->input().boss_key_setting_changed(false);
    p->input().set_boss_key_closure(p->window("pet"));
  });
  p->call_on_main([] {});
  EXPECT_EQ(desk.hotkey_holder(kCtrl, 'Q'), std::nullopt);
}

TEST_F(BossKey, AFailedSaveChangesNothingLive) {
  auto p = program();
  p->input().apply_boss_mode(true);
  p->save_fails = true;
  EXPECT_EQ(p->input().set_boss_mode(false).error(), "write settings.toml: No space left on device (os error 28)");
  p->call_on_main([] {});
  EXPECT_TRUE(p->state().bossEnabled.load());
  EXPECT_TRUE(p->state().bossActive.load());
  EXPECT_EQ(desk.hotkey_holder(kCtrl, 'Q'), p->instance().process_id());
}

TEST_F(BossKey, OnlyOneInstanceHoldsCtrlQAndAnotherTakesItOverWhenFreed) {
  auto a = program({}, /*hooks=*/false);
  auto b = program({}, /*hooks=*/false);
  EXPECT_TRUE(a->input().globals().bossHotkeyRegistered.load());
  EXPECT_FALSE(b->input().globals().bossHotkeyRegistered.load());
  // Ctrl+D stays with the focused program while the hooks answer.
  EXPECT_FALSE(a->input().globals().danceHotkeyRegistered.load());
  EXPECT_FALSE(b->input().globals().danceHotkeyRegistered.load());
  ASSERT_TRUE(a->input().set_boss_mode(false));
  a->call_on_main([] {});
  b->call_on_main([&] { b->input().register_dance_hotkey_closure(b->window("pet")); });
  EXPECT_EQ(desk.hotkey_holder(kCtrl, 'Q'), b->instance().process_id());
}

TEST_F(BossKey, WithoutAPetWindowTheHotkeysAndSyncAreMissingButTheHooksWork) {
  auto p = program({.cache_pet_window = false});
  EXPECT_EQ(p->install_result.error(), "pet window hwnd not ready");
  EXPECT_EQ(desk.hotkey_holder(kCtrl, 'Q'), std::nullopt);
  EXPECT_EQ(p->input().globals().bossSyncMessage.load(), 0u);
  ctrl_q(*this);
  p->sink_barrier();
  EXPECT_EQ(p->events("boss-key").size(), 1u);
  EXPECT_EQ(p->events("gate-changed").size(), 2u);
}

}  // namespace
}  // namespace tovik::hooks
