// The left-Ctrl gate on its three roads: the keyboard hook, raw input and the
// system's key state.
#include "input_fixture.hpp"

namespace tovik::hooks {
namespace {

using Gate = InputFixture;

TEST_F(Gate, HookRoadHoldsFor500MsAfterAKeyDownWhoseReleaseWasLost) {
  // No pet window: the hooks alone, no raw input.
  auto p = program({.cache_pet_window = false});
  EXPECT_EQ(p->install_result.error(), "pet window hwnd not ready");
  // Something above the program eats the release, as a lost key-up would be.
  auto top = desk.add_instance().platform();
  key(vk::kLeftControl, true);
  ASSERT_TRUE(top.input.install_keyboard_hook([](const platform::KeyboardHookEvent& e) {
    return e.message == msg::kKeyUp ? platform::HookVerdict::swallow : platform::HookVerdict::pass;
  }));
  key(vk::kLeftControl, false);
  EXPECT_FALSE(p->state().gate.released.load());
  auto held = [&] { return core::is_gate_modifier_pressed(p->state(), p->input().now_ms(), p->platform().input); };
  clock.advance(499ms);
  EXPECT_TRUE(held());
  clock.advance(1ms);
  EXPECT_FALSE(held());
  ASSERT_TRUE(p->wait_for("gate-changed", 1));
  EXPECT_EQ(p->events("gate-changed")[0].payload, (support::json::Value{{"pressed", true}}));
}

TEST_F(Gate, ALostReleaseHoldsTheGateNoLongerThanTheKeyIsReallyDown) {
  auto p = program();  // the hook and raw input both
  focus_other_program();
  key(vk::kLeftControl, true);
  p->call_on_main([] {});
  ASSERT_TRUE(p->state().gate.rawHeld.load());
  // The release never reaches the program: neither its hook nor raw input sees it.
  auto top = desk.add_instance().platform();
  ASSERT_TRUE(top.input.install_keyboard_hook([](const platform::KeyboardHookEvent& e) {
    const bool ctrl_up = e.virtual_key == vk::kLeftControl && e.message == msg::kKeyUp;
    return ctrl_up ? platform::HookVerdict::swallow : platform::HookVerdict::pass;
  }));
  key(vk::kLeftControl, false);
  p->call_on_main([] {});
  EXPECT_TRUE(p->state().gate.rawHeld.load());
  clock.advance(1s);  // past the hook's 500 ms

  // A plain Q typed afterwards is the focused program's, and nothing toggles.
  (void)focused_key_downs();
  press('Q');
  p->call_on_main([] {});
  p->sink_barrier();
  EXPECT_TRUE(key_passed(msg::kKeyDown, 'Q'));
  EXPECT_EQ(focused_key_downs(), std::vector<std::uint32_t>{'Q'});
  EXPECT_TRUE(p->events("boss-key").empty());
  EXPECT_FALSE(p->state().gate.rawHeld.load());
  EXPECT_FALSE(core::is_gate_modifier_pressed(p->state(), p->input().now_ms(), p->platform().input));
}

TEST_F(Gate, EveryHookEventOfTheLeftCtrlReachesThePagesInOrder) {
  auto p = program({.cache_pet_window = false});  // the hook's road alone
  auto& bell = p->state().gate.pressed;  // wakes the resting gesture thread
  key(vk::kLeftControl, true);
  EXPECT_TRUE(bell.take());
  key(vk::kLeftControl, true);  // auto-repeat
  key(vk::kLeftControl, false);
  (void)bell.take();
  key(vk::kRightControl, true);
  key(vk::kRightControl, false);
  EXPECT_FALSE(bell.take());
  key(vk::kLeftControl, true);
  EXPECT_TRUE(bell.take());
  p->sink_barrier();
  std::vector<bool> pressed;
  for (const auto& e : p->events("gate-changed")) pressed.push_back(e.payload["pressed"].get<bool>());
  EXPECT_EQ(pressed, (std::vector<bool>{true, true, false, true}));
  EXPECT_FALSE(p->state().gate.released.load());
  EXPECT_TRUE(key_passed(msg::kKeyDown, vk::kLeftControl));  // never swallowed
}

TEST_F(Gate, RawInputRoadHoldsTheGateWithoutTheHooks) {
  auto p = program({}, /*hooks=*/false);
  ASSERT_TRUE(p->install_result);
  key(vk::kLeftControl, true);
  p->call_on_main([] {});
  EXPECT_TRUE(p->state().gate.rawHeld.load());
  EXPECT_TRUE(p->state().gate.pressed.take());
  EXPECT_EQ(p->state().gate.lastCtrlDownMs.load(), core::kNoTime);
  ASSERT_EQ(p->events("gate-changed").size(), 1u);
  EXPECT_TRUE(p->events("gate-changed")[0].payload["pressed"].get<bool>());
  clock.advance(10s);
  EXPECT_TRUE(core::is_gate_modifier_pressed(p->state(), p->input().now_ms(), p->platform().input));
  key(vk::kLeftControl, false);
  p->call_on_main([] {});
  EXPECT_FALSE(p->state().gate.rawHeld.load());
  EXPECT_FALSE(p->state().gate.pressed.take());
  EXPECT_FALSE(p->events("gate-changed")[1].payload["pressed"].get<bool>());
}

TEST_F(Gate, KeyStateRoadWhenNeitherHookNorRawInputSawTheKey) {
  auto p = program({.install = false}, /*hooks=*/false);
  key(vk::kLeftControl, true);
  EXPECT_TRUE(core::is_gate_modifier_pressed(p->state(), p->input().now_ms(), p->platform().input));
  EXPECT_FALSE(p->state().gate.rawHeld.load());
  key(vk::kLeftControl, false);
  EXPECT_FALSE(core::is_gate_modifier_pressed(p->state(), p->input().now_ms(), p->platform().input));
}

TEST_F(Gate, BeforeInstallTheHooksOnlyPassEventsOn) {
  auto p = program({.install = false});
  press(vk::kLeftControl);
  EXPECT_EQ(p->state().gate.lastCtrlDownMs.load(), core::kNoTime);
  EXPECT_NE(p->input().globals().lastHookTick.load(), 0u);
  EXPECT_TRUE(key_passed(msg::kKeyDown, vk::kLeftControl));
}

}  // namespace
}  // namespace tovik::hooks
