// The cursor hit context, the foreground application and the window-top
// anchor on simulated desktops.
#include <string>

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "hooks/cursor_hit_context.hpp"
#include "hooks/foreground_app.hpp"
#include "hooks/top_anchor.hpp"
#include "support/json.hpp"

namespace tovik::hooks {
namespace {

namespace json = support::json;
using platform::Rect;

class CursorHitContextTest : public testing::DesktopFixture {
 protected:
  // Each call queries afresh, but the sticky answers in the state last from one call to the next
  // within a test.
  CursorHitContext query() { return get_cursor_hit_context(*state, ports); }

  // The ports read both flags through lambdas that capture this, so a test can change them at any
  // time before a query.
  bool gate = false;
  bool blind = false;
  CursorHitPorts ports{platform.desktop, platform.input, detection, [this] { return gate; },
                       [this] { return blind; }};
};

TEST_F(CursorHitContextTest, ReportsEveryKeyInItsOrder) {
  add_shell();
  desk.add_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
  add_pet({1500, 700, 1900, 1100});
  state->set_scale_factor(1.25);
  // The cursor is on the taskbar strip below y 1040, which gives overDesktop directly. The pet's
  // centre (1700,900) has only the wallpaper beneath it, which gives petOverDesktop through the
  // walk.
  desk.set_cursor({40, 1050});
  desk.inject_mouse({.action = platform::sim::MouseInput::Action::left_down, .at = {40, 1050}});
  gate = true;
  blind = true;
  // The comparison is on the raw text, so it also fixes the order of the keys, which a comparison
  // of parsed values could miss.
  EXPECT_EQ(json::to_compact(cursor_hit_context_json(query())),
            R"({"cursorX":40,"cursorY":1050,"windowX":1500,"windowY":700,"windowWidth":400,)"
            R"("windowHeight":400,"scaleFactor":1.25,"gatePressed":true,"leftButtonDown":true,)"
            R"("overDesktop":true,"hooksBlind":true,"petOverDesktop":true,"workX":0,"workY":0,)"
            R"("workWidth":1920,"workHeight":1040})");
}

TEST_F(CursorHitContextTest, TheWorkAreaIsThePetMonitorsAndFallsBackTo1920By1040) {
  desk.add_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
  desk.add_monitor({1920, 0, 3840, 1200}, {1920, 30, 3840, 1200});
  add_pet({2500, 500, 2900, 900});
  desk.set_cursor({100, 100});
  CursorHitContext c = query();
  // The context holds a size, so the right and bottom edges are rebuilt here to compare with the
  // monitor's work area.
  EXPECT_EQ((Rect{c.workX, c.workY, c.workX + c.workWidth, c.workY + c.workHeight}), (Rect{1920, 30, 3840, 1200}));
  // The monitor is found by the window's centre, not its corner.
  state->petRect.x.store(1800);
  // The corner at x 1800 is on the first monitor, but the centre is 1800 + 400 / 2 = 2000, past
  // the border at 1920.
  c = query();
  EXPECT_EQ(c.workX, 1920);
  // The centre is now at x 5200, beyond both monitors, so no monitor is found.
  state->petRect.x.store(5000);
  c = query();
  EXPECT_EQ((Rect{c.workX, c.workY, c.workWidth, c.workHeight}), kFallbackWorkArea);
  // The pet is back on the second monitor, so the lookup can succeed and only the read of the
  // monitor's details fails.
  state->petRect.x.store(2500);
  desk.faults().fail(platform::sim::Fault::monitor_info, "gone", 1);
  c = query();
  EXPECT_EQ((Rect{c.workX, c.workY, c.workWidth, c.workHeight}), kFallbackWorkArea);
}

TEST_F(CursorHitContextTest, UnknownScaleAndUnreadableCursorHaveDefaults) {
  add_pet({100, 100, 500, 500});
  // The real position is not zero, so the zeros expected below can only come from the failed read.
  desk.set_cursor({300, 300});
  desk.faults().fail(platform::sim::Fault::cursor_position, "denied", 1);
  const CursorHitContext c = query();
  EXPECT_EQ(c.scaleFactor, 1.0);
  EXPECT_EQ(c.cursorX, 0);
  EXPECT_EQ(c.cursorY, 0);
  EXPECT_FALSE(c.leftButtonDown);
  // A scale that is not positive is treated like one that was never set.
  state->set_scale_factor(-2);
  EXPECT_EQ(query().scaleFactor, 1.0);
}

TEST_F(CursorHitContextTest, ThePetIsProbedAtItsBandsCentre) {
  add_shell();
  add_app({0, 0, 700, 1040});
  // The window's centre (700, 500) lies over the wallpaper, the band's centre over the application.
  add_pet({500, 300, 900, 700});
  desk.set_cursor({1500, 200});
  // 500 + 400 / 2 = 700 and 300 + 400 / 2 = 500. The application's right edge is also 700, and a
  // right edge is not part of its window, so this point misses it by one pixel.
  EXPECT_EQ(pet_probe_point(*state), (platform::Point{700, 500}));
  EXPECT_TRUE(query().petOverDesktop);
  {
    // The inner block releases the lock before pet_probe_point() needs the same region.
    auto region = state->hitRegion.lock();
    ASSERT_TRUE(region.has_value());
    (*region)->band = core::HitBand{10, 20, 101, 51};  // centre at (60, 45), halves rounded down
  }
  // The band is relative to the window: 500 + 10 + 101 / 2 = 560 and 300 + 20 + 51 / 2 = 345, with
  // whole-number halves of 50 and 25. That point is over the application.
  EXPECT_EQ(pet_probe_point(*state), (platform::Point{560, 345}));
  EXPECT_FALSE(query().petOverDesktop);
  // A poisoned region counts as no band.
  state->hitRegion.poison();
  EXPECT_EQ(pet_probe_point(*state), (platform::Point{700, 500}));
}

TEST_F(CursorHitContextTest, AnExtremeBandDoesNotOverflow) {
  add_pet({2'000'000'000, 0, 2'000'000'100, 100});
  {
    auto region = state->hitRegion.lock();
    (*region)->band = core::HitBand{2'000'000'000, -5, 2'000'000'000, 10};
  }
  // The sum is 2,000,000,000 + 2,000,000,000 + 1,000,000,000, too large for 32 bits, so the result
  // is held at the largest signed value.
  EXPECT_EQ(pet_probe_point(*state).x, 2'147'483'647);
  // A negative offset is kept as it is: 0 - 5 + 10 / 2 = 0.
  EXPECT_EQ(pet_probe_point(*state).y, 0);
}

TEST_F(CursorHitContextTest, AfterADirectAnswerFallbacksNoLongerOverrideIt) {
  add_shell();
  add_app({200, 200, 900, 700});
  add_pet({600, 500, 1000, 900});
  // Over the pet above the application: the walk says "not desktop", and before any
  // direct answer that is what is reported.
  desk.set_cursor({700, 600});
  EXPECT_FALSE(query().overDesktop);
  // The walked answer was reported but not stored, so a later direct answer still finds the slot
  // empty.
  EXPECT_EQ(state->overDesktopSticky.load(), core::kNoStickyAnswer);
  // A direct answer over the wallpaper is kept ...
  desk.set_cursor({1500, 200});
  EXPECT_TRUE(query().overDesktop);
  EXPECT_EQ(state->overDesktopSticky.load(), 1);
  // ... and the next fallback reports it.
  desk.set_cursor({700, 600});
  // The walk still finds the application at this point, yet the stored 1 takes precedence. The
  // same cursor position therefore reports differently before and after the visit to the
  // wallpaper.
  EXPECT_TRUE(query().overDesktop);
  // The pet's own point keeps its own answer: its band-less centre (800, 700) lies
  // over the pet alone, the walk finds the wallpaper.
  EXPECT_EQ(state->petOverDesktopSticky.load(), core::kNoStickyAnswer);
}

class ForegroundTest : public testing::DesktopFixture {
 protected:
  std::optional<ForegroundApp> foreground() { return get_foreground_app(platform.desktop, platform.processes); }
  std::optional<AnchorFrame> anchor() { return get_window_top_anchor(platform.desktop, platform.processes); }
};

TEST_F(ForegroundTest, NamesTheForeignApplicationInTheForeground) {
  add_shell();
  const auto editor = add_app({100, 100, 1000, 800}, u"notes.txt - Editor");
  // The foreground is set apart from the stacking order; adding a window does not bring it to the
  // foreground.
  desk.set_foreground(editor);
  ASSERT_EQ(foreground(), (ForegroundApp{"editor.exe", "notes.txt - Editor"}));
  EXPECT_EQ(json::to_compact(foreground_app_json(foreground())),
            R"({"exeName":"editor.exe","title":"notes.txt - Editor"})");
}

TEST_F(ForegroundTest, TheDesktopTheTaskbarAndOurOwnWindowsNameNoApplication) {
  add_shell();
  EXPECT_EQ(foreground(), std::nullopt);  // nothing in the foreground
  desk.set_foreground(taskbar);
  EXPECT_EQ(foreground(), std::nullopt);
  desk.set_foreground(wallpaper);
  EXPECT_EQ(foreground(), std::nullopt);
  desk.set_foreground(add_pet({0, 0, 400, 400}));
  EXPECT_EQ(foreground(), std::nullopt);
  // Process id 0 stands for no usable owner, so the window is left out although it is neither ours
  // nor the desktop's.
  desk.set_foreground(desk.add_window({.process_id = 0, .class_name = u"System", .rect = {0, 0, 500, 500}}));
  EXPECT_EQ(foreground(), std::nullopt);
  EXPECT_EQ(json::to_compact(foreground_app_json(std::nullopt)), "null");
}

TEST_F(ForegroundTest, AnElevatedProcessKeepsItsTitleButNotItsName) {
  // The process refuses to be opened, which hides its image path. The title is read from the
  // window and does not depend on that, so a result with an empty name is still returned.
  const std::uint32_t admin = desk.add_process({.image_path = u"C:\\Windows\\regedit.exe", .can_open = false});
  desk.set_foreground(desk.add_window({.process_id = admin, .class_name = u"RegEdit", .title = u"Registry",
                                       .rect = {0, 0, 900, 700}}));
  EXPECT_EQ(foreground(), (ForegroundApp{"", "Registry"}));
  // This process can be opened but has no image path; the outcome is the same empty name.
  const std::uint32_t nameless = desk.add_process({});
  desk.set_foreground(desk.add_window({.process_id = nameless, .class_name = u"X", .title = u"t",
                                       .rect = {0, 0, 900, 700}}));
  EXPECT_EQ(foreground(), (ForegroundApp{"", "t"}));
}

TEST_F(ForegroundTest, TheTitleIsCutAt511UnitsAndAPathOver1023IsNotRead) {
  std::u16string title(510, u'a');
  // The emoji takes two UTF-16 units, numbers 511 and 512. The cut after 511 leaves a lone first
  // half.
  title += u"\U0001F600";  // a pair across the cut: its first half is left over
  title += u"tail";
  // The length is 3 + 1015 + 6 = 1024 units, one more than is read.
  const std::uint32_t long_path = desk.add_process({.image_path = u"C:\\" + std::u16string(1015, u'p') + u"\\x.exe"});
  desk.set_foreground(desk.add_window({.process_id = long_path, .class_name = u"X", .title = title,
                                       .rect = {0, 0, 900, 700}}));
  const auto app = foreground();
  ASSERT_TRUE(app.has_value());
  // The lone half becomes U+FFFD, written here as its three UTF-8 bytes, so the title stays valid
  // text.
  EXPECT_EQ(app->title, std::string(510, 'a') + "\xEF\xBF\xBD");
  EXPECT_EQ(app->exeName, "");

  // One character fewer gives 3 + 1014 + 6 = 1023 units, the longest path that is still read.
  const std::uint32_t fits = desk.add_process({.image_path = u"C:\\" + std::u16string(1014, u'p') + u"\\x.exe"});
  desk.set_foreground(desk.add_window({.process_id = fits, .class_name = u"X", .rect = {0, 0, 900, 700}}));
  EXPECT_EQ(foreground()->exeName, "x.exe");
}

TEST(FinalPathComponent, TakesTheLastNameAfterEitherSeparator) {
  EXPECT_EQ(final_path_component(u"C:\\a\\b.exe"), u"b.exe");
  EXPECT_EQ(final_path_component(u"C:/a/b.exe"), u"b.exe");
  EXPECT_EQ(final_path_component(u"b.exe"), u"b.exe");
  // A path that ends in a separator has no last name, and neither has one that ends in "..", which
  // is a step up and not a file.
  EXPECT_EQ(final_path_component(u"C:\\a\\"), std::nullopt);
  EXPECT_EQ(final_path_component(u"C:\\a\\.."), std::nullopt);
}

TEST_F(ForegroundTest, TheAnchorIsTheForegroundWindowWhenItQualifies) {
  add_shell();
  // The frame is 8 pixels inside the window rectangle on each side. The anchor must follow the
  // frame, 900 x 700, and not the rectangle, 916 x 716.
  const auto editor = desk.add_window({.process_id = app_pid, .class_name = u"EditorFrame",
                                       .rect = {92, 92, 1008, 808}, .frame = Rect{100, 100, 1000, 800}});
  // This window is larger and higher in the stack, so it would win if the search did not try the
  // foreground window first.
  add_app({0, 0, 1920, 1000});  // above the editor in the z-order
  desk.set_foreground(editor);
  EXPECT_EQ(anchor(), (AnchorFrame{100, 100, 900, 700}));
  EXPECT_EQ(json::to_compact(anchor_json(anchor())), R"({"x":100,"y":100,"width":900,"height":700})");
}

// Between the big window and the dialog lie windows that each fail for a reason of their own.
// Apart from Narrow and Low they are large enough, so dropping one of the checks would change the
// anchor.
TEST_F(ForegroundTest, ASmallForegroundDialogGivesWayToTheFirstBigWindowBelow) {
  add_shell();
  const auto big = add_app({300, 200, 1300, 900});
  desk.add_window({.process_id = app_pid, .class_name = u"Tool", .rect = {0, 0, 1920, 1000},
                   .extended_style = platform::exstyle::kToolWindow});
  desk.add_window({.process_id = app_pid, .class_name = u"Cloaked", .rect = {0, 0, 1920, 1000}, .cloaked = true});
  desk.add_window({.process_id = app_pid, .class_name = u"Min", .rect = {0, 0, 1920, 1000}, .minimized = true});
  desk.add_window({.process_id = app_pid, .class_name = u"Hidden", .rect = {0, 0, 1920, 1000}, .visible = false});
  desk.add_window({.process_id = app_pid, .class_name = u"Ghost", .rect = {0, 0, 1920, 1000}, .frame = Rect{}});
  // One pixel short of the 480 needed in width, with height to spare; the next window is one short
  // of 240 in height.
  desk.add_window({.process_id = app_pid, .class_name = u"Narrow", .rect = {0, 0, 479, 1000}});
  desk.add_window({.process_id = app_pid, .class_name = u"Low", .rect = {0, 0, 1000, 239}});
  desk.add_window({.process_id = shell_pid, .class_name = u"WorkerW", .rect = {0, 0, 1920, 1080}});
  add_pet({0, 0, 1920, 1000});
  // The dialog measures 400 x 300: high enough but too narrow, so the search moves on.
  const auto dialog = add_app({500, 400, 900, 700}, u"Save?");
  desk.set_foreground(dialog);
  EXPECT_EQ(anchor(), (AnchorFrame{300, 200, 1000, 700}));
  (void)big;
}

TEST_F(ForegroundTest, TheSmallestAnchorIs480By240) {
  const auto exact = add_app({10, 20, 490, 260});
  desk.set_foreground(exact);
  EXPECT_EQ(anchor(), (AnchorFrame{10, 20, 480, 240}));
  // The window is changed in place and keeps the foreground. Its height drops from 240 to 239, and
  // there is no other window to fall back on.
  ASSERT_TRUE(desk.edit_window(exact, [](auto& w) { w.rect.bottom = 259; }));
  EXPECT_EQ(anchor(), std::nullopt);
}

TEST_F(ForegroundTest, OurOwnForegroundWindowIsSkippedAndNoCandidateGivesNull) {
  add_shell();
  // The pet is large enough to qualify, so only its being ours rules it out; the windows of the
  // shell are no candidates either.
  desk.set_foreground(add_pet({0, 0, 1000, 1000}));
  EXPECT_EQ(anchor(), std::nullopt);
  EXPECT_EQ(json::to_compact(anchor_json(std::nullopt)), "null");
  add_app({50, 60, 850, 660});
  // The pet still has the foreground, so this result comes from the search through the other
  // windows.
  EXPECT_EQ(anchor(), (AnchorFrame{50, 60, 800, 600}));
  // An unreadable cloaked state counts as not cloaked.
  desk.faults().fail(platform::sim::Fault::cloaked, "denied");
  // Were a failed read taken as cloaked, the only candidate would be lost and the anchor would be
  // null.
  EXPECT_EQ(anchor(), (AnchorFrame{50, 60, 800, 600}));
}

}  // namespace
}  // namespace tovik::hooks
