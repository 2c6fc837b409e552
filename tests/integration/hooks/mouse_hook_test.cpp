// The low-level mouse hook: the context menu, the menu dismiss and making the
// pet window interactive.
#include "input_fixture.hpp"

namespace tovik::hooks {
namespace {

using Action = MouseInput::Action;
using MouseHook = InputFixture;

// The pet window is at (100, 100) 320 x 320; the menu rectangle at (500, 100).
constexpr platform::Point kOnPet{250, 190};
constexpr platform::Point kOffPet{50, 50};

TEST_F(MouseHook, RightPressOnThePetOpensTheMenuAndItsReleaseIsSwallowed) {
  auto p = program();
  p->state().set_scale_factor(1.5);
  mouse(Action::right_down, kOnPet);
  mouse(Action::right_up, kOnPet);
  ASSERT_TRUE(p->wait_for("pet-context-menu", 1));
  EXPECT_EQ(support::json::to_compact(p->events("pet-context-menu")[0].payload), R"({"x":100.0,"y":60.0})");
  EXPECT_EQ(mouse_passed(msg::kRightButtonDown), 0);
  EXPECT_EQ(mouse_passed(msg::kRightButtonUp), 0);
  // A later release without such a press passes.
  mouse(Action::right_up, kOnPet);
  EXPECT_EQ(mouse_passed(msg::kRightButtonUp), 1);
  p->sink_barrier();
  EXPECT_TRUE(p->events("pet-menu-dismiss").empty());
}

TEST_F(MouseHook, TheNextRightPressClearsTheSwallowFlag) {
  auto p = program();
  mouse(Action::right_down, kOnPet);  // its release never comes
  mouse(Action::right_down, kOffPet);
  mouse(Action::right_up, kOffPet);
  EXPECT_EQ(mouse_passed(msg::kRightButtonDown), 1);
  EXPECT_EQ(mouse_passed(msg::kRightButtonUp), 1);  // the unrelated release reaches its window
  EXPECT_FALSE(p->input().globals().swallowRightUp.load());
}

TEST_F(MouseHook, RightPressElsewhereDismissesUnlessInsideTheLastMenuRectangle) {
  auto p = program();
  mouse(Action::right_down, {600, 200});  // menu never placed: all zero
  p->sink_barrier();
  EXPECT_EQ(p->events("pet-menu-dismiss").size(), 1u);
  p->state().menuRect.store({500, 100, 350, 560});
  mouse(Action::right_down, {600, 200});  // inside, although the menu is closed
  mouse(Action::right_down, {849, 659});
  p->sink_barrier();
  EXPECT_EQ(p->events("pet-menu-dismiss").size(), 1u);
  mouse(Action::right_down, {850, 200});
  p->sink_barrier();
  EXPECT_EQ(p->events("pet-menu-dismiss").size(), 2u);
  EXPECT_EQ(mouse_passed(msg::kRightButtonDown), 4);
}

TEST_F(MouseHook, WithClickThroughOffARightPressOnThePetIsThePagesOwn) {
  auto p = program({.click_through_enabled = false});
  mouse(Action::right_down, kOnPet);
  mouse(Action::right_up, kOnPet);
  p->sink_barrier();
  EXPECT_TRUE(p->events("pet-context-menu").empty());
  EXPECT_EQ(p->events("pet-menu-dismiss").size(), 1u);
  EXPECT_EQ(mouse_passed(msg::kRightButtonDown), 1);
  EXPECT_EQ(mouse_passed(msg::kRightButtonUp), 1);
}

TEST_F(MouseHook, LeftPressWithTheGateMakesThePetWindowInteractive) {
  auto p = program();
  auto& desktop = p->platform().desktop;
  const auto pet = p->window("pet");
  p->input().globals().cursorOverDesktop = false;
  // Gate up, cursor over another program: nothing.
  mouse(Action::left_down, kOnPet);
  p->sink_barrier();
  EXPECT_TRUE(p->events("pet-force-interactive").empty());
  EXPECT_EQ(*desktop.extended_style(pet) & platform::exstyle::kTransparent, platform::exstyle::kTransparent);

  // Another topmost window above the pet; the gate held.
  auto above = desk.add_window({.rect = {0, 0, 10, 10}, .extended_style = platform::exstyle::kTopmost});
  ASSERT_EQ(desktop.top_window(), above);
  key(vk::kLeftControl, true);
  mouse(Action::left_down, kOnPet);
  ASSERT_TRUE(p->wait_for("pet-force-interactive", 1));
  EXPECT_EQ(support::json::to_compact(p->events("pet-force-interactive")[0].payload), R"({"x":150.0,"y":90.0})");
  const std::uint32_t style = *desktop.extended_style(pet);
  EXPECT_EQ(style & (platform::exstyle::kLayered | platform::exstyle::kTransparent), 0u);
  EXPECT_EQ(desktop.top_window(), pet);
  EXPECT_EQ(mouse_passed(msg::kLeftButtonDown), 2);  // never swallowed

  // With the menu open and visible, the pet goes directly below it.
  const auto menu = p->window("pet-menu");
  ASSERT_TRUE(desktop.show_window(menu, true));
  ASSERT_TRUE(desktop.set_z_order(menu, platform::ZPlacement::topmost()));
  ASSERT_TRUE(desktop.set_z_order(above, platform::ZPlacement::topmost()));
  p->state().menuHwnd = menu;
  mouse(Action::left_down, kOnPet);
  ASSERT_TRUE(p->wait_for("pet-force-interactive", 2));
  EXPECT_EQ(desktop.next_window(menu), pet);
}

TEST_F(MouseHook, LeftPressCountsOverTheDesktopUntilTheFirstProbeButNeverOffThePet) {
  auto p = program();
  mouse(Action::left_down, kOffPet);
  mouse(Action::left_down, kOnPet);
  ASSERT_TRUE(p->wait_for("pet-force-interactive", 1));
  p->sink_barrier();
  EXPECT_EQ(p->events("pet-force-interactive").size(), 1u);

  auto off = program({.click_through_enabled = false});
  mouse(Action::left_down, kOnPet);
  off->sink_barrier();
  EXPECT_TRUE(off->events("pet-force-interactive").empty());
}

}  // namespace
}  // namespace tovik::hooks
