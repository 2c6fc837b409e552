/*
 * These tests check the simulated window list: stacking order, hit testing, parents, procedures,
 * properties, monitors and the foreground window. Windows are kept in two bands, topmost above
 * normal, and an order change can move a window from one band to the other. Handles from the
 * instance's own `create_window` can be changed through the platform, while windows added straight
 * to the desktop stand for other programs and refuse some changes. `walk` reads the top-level
 * order back from top to bottom for comparison.
 */
#include "platform/sim/sim_windows.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"

namespace tovik::platform::sim {
namespace {

struct WindowsFixture : ::testing::Test {
  SimDesktop desk{{}};
  SimInstance& app = desk.add_instance();
  Platform p = app.platform();

  // The walk starts at the top and stops at the null handle that `next_window` gives after the
  // last window. Child windows do not appear.
  std::vector<WindowHandle> walk() {
    std::vector<WindowHandle> out;
    for (WindowHandle w = p.desktop.top_window(); w; w = p.desktop.next_window(w)) out.push_back(w);
    return out;
  }
  // Process id 77 marks the window as belonging to another program, which matters where the tests
  // expect changes to be refused.
  WindowHandle foreign(Rect rect, std::uint32_t ex = 0) {
    return desk.add_window({.process_id = 77, .class_name = u"App", .rect = rect, .extended_style = ex});
  }
};

TEST_F(WindowsFixture, NewWindowsGoOnTopOfTheirBandAndTheTopmostBandLeads) {
  const WindowHandle a = foreign({0, 0, 10, 10});
  const WindowHandle pinned = foreign({0, 0, 10, 10}, exstyle::kTopmost);
  const WindowHandle b = foreign({0, 0, 10, 10});
  // `b` is the newest window but has no topmost style, so it ranks above `a` and still below
  // `pinned`.
  EXPECT_EQ(walk(), (std::vector{pinned, b, a}));
}

TEST_F(WindowsFixture, InsertAfterPlacesDirectlyBelowAndTakesTheOthersBand) {
  const WindowHandle a = foreign({0, 0, 10, 10});
  const WindowHandle menu = foreign({0, 0, 10, 10}, exstyle::kTopmost);
  const WindowHandle other_top = foreign({0, 0, 10, 10}, exstyle::kTopmost);
  auto pet = p.desktop.create_window({.class_name = u"Pet"});
  ASSERT_TRUE(pet);
  // The pet is new and not topmost, so it starts at the head of the normal band, just above `a`.
  EXPECT_EQ(walk(), (std::vector{other_top, menu, *pet, a}));

  // Below a topmost window: the pet joins the topmost band right under it.
  ASSERT_TRUE(p.desktop.set_z_order(*pet, ZPlacement::after(menu)));
  EXPECT_EQ(walk(), (std::vector{other_top, menu, *pet, a}));
  // The visible order did not change, because the pet already sat right below `menu`. Only the
  // style bit shows that it moved into the topmost band.
  EXPECT_TRUE(*p.desktop.extended_style(*pet) & exstyle::kTopmost);

  ASSERT_TRUE(p.desktop.set_z_order(*pet, ZPlacement::topmost()));
  // Asking for topmost moves the window to the head of that band, above windows that were already
  // topmost.
  EXPECT_EQ(walk(), (std::vector{*pet, other_top, menu, a}));

  // The reverse of the earlier move: placed after a normal window, the pet leaves the topmost band
  // and loses the bit.
  ASSERT_TRUE(p.desktop.set_z_order(*pet, ZPlacement::after(a)));
  EXPECT_EQ(walk(), (std::vector{other_top, menu, a, *pet}));
  EXPECT_FALSE(*p.desktop.extended_style(*pet) & exstyle::kTopmost);

  // `top` means the top of the window's own band, so the pet passes `a` but stays below both
  // topmost windows.
  ASSERT_TRUE(p.desktop.set_z_order(*pet, ZPlacement::top()));
  EXPECT_EQ(walk(), (std::vector{other_top, menu, *pet, a}));

  // `menu` goes from last in the topmost band to first in the normal one. The order looks the
  // same, so the bit is checked as well.
  ASSERT_TRUE(p.desktop.set_z_order(menu, ZPlacement::not_topmost()));
  EXPECT_EQ(walk(), (std::vector{other_top, menu, *pet, a}));
  EXPECT_FALSE(*p.desktop.extended_style(menu) & exstyle::kTopmost);

  // `bottom` puts the window below the normal ones even though it was topmost.
  ASSERT_TRUE(p.desktop.set_z_order(other_top, ZPlacement::bottom()));
  EXPECT_EQ(walk(), (std::vector{menu, *pet, a, other_top}));

  // A reference window that does not exist makes the call fail.
  EXPECT_FALSE(p.desktop.set_z_order(*pet, ZPlacement::after(WindowHandle{12345})));
}

TEST_F(WindowsFixture, WindowAtPointSkipsClickThroughHiddenAndMinimisedWindows) {
  const WindowHandle bottom = foreign({0, 0, 100, 100});
  const WindowHandle layered_only = foreign({0, 0, 100, 100}, exstyle::kLayered);
  const WindowHandle click_through = foreign({0, 0, 100, 100}, exstyle::kLayered | exstyle::kTransparent);
  // `click_through` is the highest window but is skipped, because it has both the layered and the
  // transparent style. Layered alone still takes the hit.
  EXPECT_EQ(p.desktop.window_at_point({50, 50}), layered_only);

  desk.edit_window(layered_only, [](SimWindowSpec& w) { w.visible = false; });
  EXPECT_EQ(p.desktop.window_at_point({50, 50}), bottom);
  desk.edit_window(bottom, [](SimWindowSpec& w) { w.minimized = true; });
  EXPECT_EQ(p.desktop.window_at_point({50, 50}), WindowHandle{});
  // Right and bottom edges lie outside.
  desk.edit_window(click_through, [](SimWindowSpec& w) { w.extended_style = 0; });
  // The rectangle covers 0 to 99 in each direction. At (100, 50) the point is outside all three
  // windows, so the null handle comes back.
  EXPECT_EQ(p.desktop.window_at_point({99, 99}), click_through);
  EXPECT_EQ(p.desktop.window_at_point({100, 50}), WindowHandle{});
}

TEST_F(WindowsFixture, WindowAtPointFindsTheChildAndRootAncestorClimbsBack) {
  const WindowHandle top = foreign({0, 0, 100, 100});
  const WindowHandle child = desk.add_window({.process_id = 77, .rect = {10, 10, 50, 50}, .parent = top});
  // Child rectangles are in screen coordinates. Were this one relative to its parent at (10, 10),
  // it would start at 30 and miss the point (25, 25).
  const WindowHandle grandchild = desk.add_window({.process_id = 77, .rect = {20, 20, 30, 30}, .parent = child});
  EXPECT_EQ(p.desktop.window_at_point({25, 25}), grandchild);
  // (15, 15) lies inside the child but outside the grandchild, so the search stops one level
  // higher.
  EXPECT_EQ(p.desktop.window_at_point({15, 15}), child);
  EXPECT_EQ(p.desktop.root_ancestor(grandchild), top);
  EXPECT_EQ(p.desktop.root_ancestor(top), top);
  EXPECT_EQ(p.desktop.parent(grandchild), child);
  EXPECT_EQ(walk(), (std::vector{top}));  // children are not top-level
}

TEST_F(WindowsFixture, ReplacingTheProcedureReturnsThePreviousForChaining) {
  auto w = p.desktop.create_window({.class_name = u"Pet"});
  ASSERT_TRUE(w);
  ASSERT_TRUE(p.desktop.replace_window_procedure(*w, [](const Message&) -> std::int64_t { return 7; }));
  // A subclass keeps what it replaced and hands on what it does not handle.
  auto previous = std::make_shared<WindowProcedure>();
  // The old procedure is known only after this call returns, but the new one needs it. The shared
  // holder is captured empty and filled in right afterwards, before any message is sent.
  auto replaced = p.desktop.replace_window_procedure(*w, [previous](const Message& m) -> std::int64_t {
    return m.id == 1 ? 42 : (*previous)(m);
  });
  ASSERT_TRUE(replaced);
  *previous = *replaced;
  EXPECT_EQ((*replaced)({*w, 1, 0, 0}), 7);
  // Message 1 is handled by the new procedure, while message 2 is handed on and answered with 7 by
  // the old one. Sending to a window of the same thread needs no pump.
  EXPECT_EQ(p.messages.send_message({*w, 1, 0, 0}), 42);
  EXPECT_EQ(p.messages.send_message({*w, 2, 0, 0}), 7);
  // Other programs' windows cannot be subclassed or restyled.
  const WindowHandle other = foreign({0, 0, 1, 1});
  EXPECT_FALSE(p.desktop.replace_window_procedure(other, [](const Message&) -> std::int64_t { return 0; }));
  EXPECT_FALSE(p.desktop.set_extended_style(other, 0));
}

TEST_F(WindowsFixture, PropertiesOwnersTextsAndStyles) {
  // The escape ends before the 'x', which is not a hex digit, so the title is 't', a lone
  // surrogate and 'x'.
  auto w = p.desktop.create_window({.class_name = u"Pet", .title = u"t\xD800x"});
  ASSERT_TRUE(w);
  EXPECT_EQ(p.desktop.property(*w, "TovikFelbaWndTag"), std::nullopt);
  ASSERT_TRUE(p.desktop.set_property(*w, "TovikFelbaWndTag", 1));
  EXPECT_EQ(p.desktop.property(*w, "TovikFelbaWndTag"), 1);
  EXPECT_EQ(p.desktop.window_owner(*w).process_id, app.process_id());
  EXPECT_EQ(p.desktop.window_owner(*w).thread_id, p.messages.current_thread_id());
  // An unknown window gives an empty owner instead of an error.
  EXPECT_EQ(p.desktop.window_owner(WindowHandle{999}), WindowOwner{});
  EXPECT_EQ(p.desktop.window_text(*w), std::u16string(u"t\xD800x"));  // a lone surrogate survives

  // The topmost bit belongs to the z-order, not to the style word.
  ASSERT_TRUE(p.desktop.set_extended_style(*w, exstyle::kLayered | exstyle::kTransparent | exstyle::kTopmost));
  // The topmost bit was asked for but is dropped from the result. Only `set_z_order` moves a
  // window between bands, which keeps the bit and the order in step.
  EXPECT_EQ(p.desktop.extended_style(*w), exstyle::kLayered | exstyle::kTransparent);
}

TEST_F(WindowsFixture, FrameBoundsCloakingAndRectReadsCanFailOrBeEmpty) {
  // An empty frame is a successful read with nothing in it, and callers must tell it apart from
  // the failed read below.
  const WindowHandle ghost = desk.add_window({.process_id = 77, .rect = {0, 0, 10, 10}, .frame = Rect{}});
  EXPECT_TRUE(p.desktop.extended_frame_bounds(ghost)->empty());
  const WindowHandle shy = desk.add_window({.process_id = 77,
                                            .rect = {0, 0, 10, 10},
                                            .rect_read_fails = true,
                                            .frame_read_fails = true,
                                            .cloak_read_fails = true});
  EXPECT_FALSE(p.desktop.window_rect(shy));
  EXPECT_FALSE(p.desktop.extended_frame_bounds(shy));
  // This checks that the read failed, not that the window is uncloaked.
  EXPECT_FALSE(p.desktop.is_cloaked(shy));
  const WindowHandle cloaked = desk.add_window({.process_id = 77, .cloaked = true});
  EXPECT_EQ(p.desktop.is_cloaked(cloaked), true);
  EXPECT_FALSE(p.desktop.window_rect(WindowHandle{4242}));
}

TEST_F(WindowsFixture, MonitorsAndWorkAreas) {
  const MonitorHandle first = desk.add_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
  // The second monitor starts where the first ends, at x = 1920. Its work area is 48 pixels
  // shorter than the screen, against 40 on the first.
  const MonitorHandle second = desk.add_monitor({1920, 0, 3840, 1080}, {1920, 0, 3840, 1032});
  EXPECT_EQ(p.desktop.monitor_from_point({10, 10}), first);
  EXPECT_EQ(p.desktop.monitor_from_point({2000, 10}), second);
  // A point left of both monitors gives no result; the nearest monitor is not substituted.
  EXPECT_EQ(p.desktop.monitor_from_point({-5, 10}), std::nullopt);
  EXPECT_EQ(p.desktop.monitor_info(second)->work_area, (Rect{1920, 0, 3840, 1032}));
}

TEST_F(WindowsFixture, ForegroundComesToTheTopAndDestroyingClearsIt) {
  const WindowHandle a = foreign({0, 0, 10, 10});
  auto mine = p.desktop.create_window({.class_name = u"Pet"});
  ASSERT_TRUE(mine);
  ASSERT_TRUE(p.desktop.set_foreground_window(a));
  EXPECT_EQ(p.desktop.foreground_window(), a);
  // The pet was created later and was on top, so `a` leads only because becoming foreground raised
  // it.
  EXPECT_EQ(walk(), (std::vector{a, *mine}));
  desk.set_foreground(*mine);
  ASSERT_TRUE(p.desktop.destroy_window(*mine));
  // Destroying the foreground window leaves none in front. The next window, `a`, does not take
  // over by itself.
  EXPECT_EQ(p.desktop.foreground_window(), WindowHandle{});
  EXPECT_FALSE(p.desktop.is_window(*mine));
  EXPECT_FALSE(p.desktop.destroy_window(a));  // another program's window
}

}  // namespace
}  // namespace tovik::platform::sim
