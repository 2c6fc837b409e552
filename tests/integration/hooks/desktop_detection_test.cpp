// The over-desktop test on simulated desktops: the taskbar and the wallpaper,
// other programs' windows, the pet's own window, and the windows the walk
// passes over (cloaked, click-through, ghosts, another instance's).
#include "hooks/desktop_detection.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop_fixture.hpp"

namespace tovik::hooks {
namespace {

using platform::Point;
using platform::Rect;

// The first field is the verdict, the second is true when the walk down the window stack gave it.
// The tests compare both, because apply_sticky_rule stores direct answers but not walked ones.
constexpr OverDesktopAnswer kDirectDesktop{true, false};
constexpr OverDesktopAnswer kDirectWindow{false, false};
constexpr OverDesktopAnswer kWalkDesktop{true, true};
constexpr OverDesktopAnswer kWalkWindow{false, true};

class DesktopDetectionTest : public testing::DesktopFixture {
 protected:
  // Counts over everything logged since the fixture was built. Nothing clears the log, so a count
  // late in a test includes the lines of earlier queries.
  std::size_t lines_starting(std::string_view start) {
    // lines() returns a fresh copy on each call, so it is stored once; begin and end taken from
    // two calls would belong to different vectors.
    const auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(start); }));
  }
};

TEST_F(DesktopDetectionTest, AnswersDirectlyFromTheWindowUnderThePoint) {
  add_shell();
  add_app({200, 200, 900, 700});
  // The taskbar strip starts at y 1040 and lies above the wallpaper, so this point hits the
  // taskbar first.
  EXPECT_EQ(detection.is_over_desktop_at({100, 1060}), kDirectDesktop);  // taskbar
  EXPECT_EQ(detection.is_over_desktop_at({1500, 300}), kDirectDesktop);  // wallpaper
  EXPECT_EQ(detection.is_over_desktop_at({300, 300}), kDirectWindow);    // application
  // Only the walk writes debug lines here, so an empty log confirms that the three answers above
  // were direct.
  EXPECT_TRUE(lines().empty());
}

TEST_F(DesktopDetectionTest, TheWorkerWAndTheSecondTaskbarAreDesktopToo) {
  desk.add_window({.process_id = shell_pid, .class_name = u"WorkerW", .rect = {0, 0, 1920, 1080}});
  desk.add_window({.process_id = shell_pid, .class_name = u"Shell_SecondaryTrayWnd", .rect = {1920, 1040, 3840, 1080}});
  // This window belongs to the shell process and lies above the WorkerW. A check by owner, or one
  // that ignores case, would call it desktop.
  desk.add_window({.process_id = shell_pid, .class_name = u"progman", .rect = {0, 0, 100, 100}});
  EXPECT_EQ(detection.is_over_desktop_at({500, 500}), kDirectDesktop);
  EXPECT_EQ(detection.is_over_desktop_at({2000, 1060}), kDirectDesktop);
  // Class names compare with case.
  EXPECT_EQ(detection.is_over_desktop_at({50, 50}), kDirectWindow);
}

TEST_F(DesktopDetectionTest, APointCoveredByNoWindowIsTheDesktop) {
  // The stack is empty, and the answer still counts as direct: there is no window here that would
  // call for the walk.
  EXPECT_EQ(detection.is_over_desktop_at({10, 10}), kDirectDesktop);
}

TEST_F(DesktopDetectionTest, OverThePetTheWalkDecidesFromTheFirstForeignWindowBelow) {
  add_shell();
  add_app({200, 200, 900, 700});
  add_pet({600, 500, 1000, 900});
  // (700,600) lies inside both the pet and the editor, which ends at x 900 and y 700. (950,850) is
  // past both edges, so below the pet only the wallpaper is left.
  EXPECT_EQ(detection.is_over_desktop_at({700, 600}), kWalkWindow);
  EXPECT_EQ(detection.is_over_desktop_at({950, 850}), kWalkDesktop);
  // The prefix stops at the pid because the simulated desktop hands out process ids.
  EXPECT_EQ(lines_starting("desktop-shell fallback culprit @(700,600) : EditorFrame pid="), 1u);
  EXPECT_EQ(lines_starting("desktop-shell fallback culprit @(950,850) : Progman pid="), 1u);
}

// The windows added after the editor all contain (700,600) and lie between wallpaper and pet. If
// the walk stopped at one of them, the verdict would turn to window and the culprit line would
// name its class.
TEST_F(DesktopDetectionTest, TheWalkPassesOverWindowsThatAreNotReallyThere) {
  add_shell();
  add_app({0, 0, 100, 100});  // elsewhere
  desk.add_window({.process_id = app_pid, .class_name = u"Minimised", .rect = {600, 500, 1000, 900},
                   .minimized = true});
  desk.add_window({.process_id = app_pid, .class_name = u"Hidden", .rect = {600, 500, 1000, 900}, .visible = false});
  desk.add_window({.process_id = app_pid, .class_name = u"Cloaked", .rect = {600, 500, 1000, 900}, .cloaked = true});
  desk.add_window({.process_id = app_pid, .class_name = u"ClickThrough", .rect = {600, 500, 1000, 900},
                   .extended_style = platform::exstyle::kTransparent});
  // Another running instance's tagged window.
  const std::uint32_t sibling = desk.add_process({.image_path = u"C:\\Tovik\\tovikfelba.exe"});
  const auto other_pet = desk.add_window({.process_id = sibling, .class_name = u"TovikWebView",
                                          .rect = {600, 500, 1000, 900}});
  // Setting the tag is asserted, since an untagged window would no longer be the case this test is
  // about.
  ASSERT_TRUE(platform.desktop.set_property(other_pet, kWindowTagProperty, 1).has_value());
  // A window whose rectangle cannot be read is passed over; the failure neither ends the walk nor
  // counts as covering the point.
  desk.add_window({.process_id = app_pid, .class_name = u"NoRect", .rect = {600, 500, 1000, 900},
                   .rect_read_fails = true});
  add_pet({600, 500, 1000, 900});

  EXPECT_EQ(detection.is_over_desktop_at({700, 600}), kWalkDesktop);
  EXPECT_EQ(lines_starting("desktop-shell fallback culprit @(700,600) : Progman"), 1u);
}

TEST_F(DesktopDetectionTest, AnotherInstancesPetIsNeverTheAnswer) {
  add_shell();
  add_app({200, 200, 900, 700});
  const std::uint32_t sibling = desk.add_process({.image_path = u"C:\\Tovik\\tovikfelba.exe"});
  const auto other_pet = desk.add_window({.process_id = sibling, .class_name = u"TovikWebView",
                                          .rect = {800, 600, 1200, 1000}});
  ASSERT_TRUE(platform.desktop.set_property(other_pet, kWindowTagProperty, 1).has_value());
  // This instance has no pet window here. The sibling's window is topmost at both points, and
  // hitting it leads to the walk just as our own pet does. (850,650) also lies in the editor,
  // (1100,900) only over the wallpaper.
  EXPECT_EQ(detection.is_over_desktop_at({850, 650}), kWalkWindow);
  EXPECT_EQ(detection.is_over_desktop_at({1100, 900}), kWalkDesktop);
}

TEST_F(DesktopDetectionTest, AGhostIsLoggedOnlyTheFirstTimeInARow) {
  add_shell();
  // The window rectangle is an ordinary 300 x 200, but the frame is empty, and that is what makes
  // it a ghost.
  desk.add_window({.process_id = app_pid, .class_name = u"GhostA", .rect = {100, 100, 400, 300},
                   .extended_style = 0x40000, .frame = Rect{}});
  // In the walk a frame that cannot be read counts as a ghost too.
  desk.add_window({.process_id = app_pid, .class_name = u"GhostB", .rect = {500, 100, 800, 300},
                   .frame_read_fails = true});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(detection.is_over_desktop_at({150, 150}), kWalkDesktop);
  EXPECT_EQ(lines_starting("desktop-shell ghost skip"), 1u);
  // The rectangle is logged as left, top, width x height: 400 - 100 = 300 and 300 - 100 = 200. The
  // ghost line comes before the culprit line because the walk meets the ghost first.
  EXPECT_EQ(lines().front(), fmt::format("desktop-shell ghost skip @(150,150) : GhostA pid={} ex=0x40000 "
                                         "rect=(100,100,300x200)",
                                         app_pid));
  EXPECT_EQ(detection.is_over_desktop_at({600, 150}), kWalkDesktop);
  EXPECT_EQ(detection.is_over_desktop_at({150, 150}), kWalkDesktop);
  // Only the last ghost is remembered. GhostA logs once for three queries, GhostB logs once, and
  // the return to GhostA logs again, which makes three.
  EXPECT_EQ(lines_starting("desktop-shell ghost skip"), 3u);
  // The wallpaper behind them is the same culprit every time.
  EXPECT_EQ(lines_starting("desktop-shell fallback culprit"), 1u);
}

TEST_F(DesktopDetectionTest, AnUnreadableFrameSendsTheDirectAnswerToTheWalk) {
  add_shell();
  add_app({200, 200, 900, 700});
  // The count of 1 matters: if the walk's read failed as well, the editor would be skipped as a
  // ghost and the wallpaper would answer.
  desk.faults().fail(platform::sim::Fault::extended_frame_bounds, "Access is denied. (os error 5)", 1);
  // The first read (direct) fails; the walk reads the application's frame.
  EXPECT_EQ(detection.is_over_desktop_at({300, 300}), kWalkWindow);
}

struct StickyCase {
  std::uint8_t stored;
  OverDesktopAnswer answer;
  bool reported;
  std::uint8_t stored_after;
};

TEST(StickyRule, DirectAnswersAreKeptAndOverruleLaterFallbacks) {
  // A direct answer overwrites the stored value with 1 or 0. A fallback never writes: with 0
  // stored, a walked "desktop" is reported as false, and with nothing stored its own verdict is
  // reported. The stored 7 shows that a fallback leaves even an odd value as it was.
  const StickyCase cases[] = {
      {core::kNoStickyAnswer, {true, false}, true, 1},   {core::kNoStickyAnswer, {false, false}, false, 0},
      {1, {false, false}, false, 0},               {core::kNoStickyAnswer, {true, true}, true, core::kNoStickyAnswer},
      {core::kNoStickyAnswer, {false, true}, false, core::kNoStickyAnswer}, {7, {true, true}, true, 7},
      {0, {true, true}, false, 0},                 {1, {false, true}, true, 1},
  };
  for (const StickyCase& c : cases) {
    std::atomic<std::uint8_t> sticky{c.stored};
    // The cast makes a failure print a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(apply_sticky_rule(sticky, c.answer), c.reported) << int(c.stored);
    EXPECT_EQ(sticky.load(), c.stored_after) << int(c.stored);
  }
}

}  // namespace
}  // namespace tovik::hooks
