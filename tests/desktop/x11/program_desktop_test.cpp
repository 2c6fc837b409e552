// The program as built, with --transport=desktop, on a real X desktop (Xvfb,
// openbox, xcompmgr) driven through XTest like a user: the pet takes presses on
// its own pixels and lets the rest through, the gate and gestures, the boss key
// against another program's focus, two instances, the window-top roam mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "x_desktop.hpp"

namespace tovik::x11_test {
namespace {

const std::vector<std::string> kQuietSettings = {
    "onboardingSeen = true", "roamMode = \"fixed\"", "petX = 400.0", "petY = 250.0", "idleSelfPlay = false",
    "moyudunAutoEnabled = false", "autoUpdateChecks = false"};

// The quiet settings with some keys given other values.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& changed) {
  for (const auto& line : changed) {
    const std::string key = line.substr(0, line.find(' '));
    std::erase_if(base, [&](const std::string& b) { return b.substr(0, b.find(' ')) == key; });
    base.push_back(line);
  }
  return base;
}

platform::Point centre(const platform::Rect& r) { return {r.left + r.width() / 2, r.top + r.height() / 2}; }

class ProgramOnX11 : public OnXDesktop<true> {
 protected:
  // The pet window once the program shows it.
  unsigned long pet_of(Program& p) {
    unsigned long pet = 0;
    EXPECT_TRUE(eventually([&] { return (pet = p.window("pet")) != 0 && x().viewable(pet); }, 20s))
        << p.debug_log();
    return pet;
  }

  // With the pointer away from it the pet lets the cursor through but for its
  // solid cells: the input shape is the hit region the page reported.
  std::vector<platform::Rect> settled_shape(unsigned long pet) {
    x().move_pointer(20, 780);
    std::vector<platform::Rect> shape;
    const auto whole = x().rect(pet);
    EXPECT_TRUE(eventually(
        [&] {
          shape = x().input_shape(pet);
          if (shape.empty() || !whole) return false;
          return !(shape.size() == 1 && shape[0].width() >= whole->width() && shape[0].height() >= whole->height());
        },
        15s));
    return shape;
  }

  // A screen point on the pet's solid pixels: the middle of the biggest rectangle of its shape.
  platform::Point solid_point(unsigned long pet, const std::vector<platform::Rect>& shape) {
    auto biggest = *std::ranges::max_element(
        shape, [](const platform::Rect& a, const platform::Rect& b) { return a.width() * a.height() < b.width() * b.height(); });
    const auto at = *x().rect(pet);
    const auto c = centre(biggest);
    return {at.left + c.x, at.top + c.y};
  }
};

// The pet window is mapped before its page has placed it; until the page
// draws something there it lets every press through.
TEST_F(ProgramOnX11, ThePetWindowTakesNoPressBeforeItsPageHasPlacedIt) {
  Program p(x(), temp_, "a", kQuietSettings);
  int unplaced_samples = 0, taking_presses = 0;
  const bool placed = eventually(
      [&] {
        const unsigned long pet = p.window("pet");
        if (pet == 0 || !x().viewable(pet)) return false;
        const auto at = x().rect(pet);
        if (!at) return false;
        if (at->left == 400 && at->top == 250) return true;
        ++unplaced_samples;
        if (!x().input_shape(pet).empty()) ++taking_presses;
        return false;
      },
      20s);
  ASSERT_TRUE(placed) << p.debug_log();
  EXPECT_GT(unplaced_samples, 0) << "the window was placed before it could be looked at";
  EXPECT_EQ(taking_presses, 0) << "of " << unplaced_samples << " looks before the page placed the window";
}

TEST_F(ProgramOnX11, ThePetTakesPressesOnItsPixelsAndLetsTheRestThrough) {
  Program p(x(), temp_, "a", kQuietSettings);
  const unsigned long pet = pet_of(p);
  ASSERT_NE(pet, 0u);
  const auto shape = settled_shape(pet);
  ASSERT_FALSE(shape.empty()) << p.debug_log();

  // A left drag from a solid pixel moves the window and keeps the place.
  const auto before = *x().rect(pet);
  const platform::Point grip = solid_point(pet, shape);
  x().move_pointer(grip.x, grip.y);
  std::this_thread::sleep_for(300ms);
  x().button(1, true);
  for (int i = 1; i <= 15; ++i) {
    x().move_pointer(grip.x - 10 * i, grip.y - 5 * i);
    std::this_thread::sleep_for(20ms);
  }
  x().button(1, false);
  ASSERT_TRUE(eventually([&] {
    const auto now = x().rect(pet);
    return now && std::abs(now->left - (before.left - 150)) <= 8 && std::abs(now->top - (before.top - 75)) <= 8;
  })) << "the pet stayed at " << x().rect(pet)->left << "," << x().rect(pet)->top;
  const std::string saved_x = "petX = " + std::to_string(x().rect(pet)->left);
  EXPECT_TRUE(eventually([&] { return p.read_data("settings.toml").find(saved_x) != std::string::npos; }))
      << p.read_data("settings.toml");

  // A double click reaches the page, which counts it for the pet's intimacy.
  const auto moved = settled_shape(pet);
  const platform::Point solid = solid_point(pet, moved);
  x().move_pointer(solid.x, solid.y);
  // A pause, as a user makes: three presses within a second are a burst, not a double click.
  std::this_thread::sleep_for(1200ms);
  x().click(1);
  std::this_thread::sleep_for(60ms);
  x().click(1);
  EXPECT_TRUE(eventually([&] { return p.read_data("intimacy.toml").find("doubleClick") != std::string::npos; }))
      << p.read_data("intimacy.toml");

  // Another program's window under the pet, now over the window rather than the desktop.
  const auto pet_rect = *x().rect(pet);
  Probe below(x(), "Below the pet", {pet_rect.left - 100, pet_rect.top - 100, pet_rect.right + 100, pet_rect.bottom + 100});
  ASSERT_NE(below.window(), 0u);

  // A right click on the pet opens the menu beside the cursor.
  x().move_pointer(solid.x, solid.y);
  std::this_thread::sleep_for(400ms);
  x().click(3);
  unsigned long menu = 0;
  ASSERT_TRUE(eventually([&] { return (menu = p.window("pet-menu")) != 0 && x().viewable(menu); }))
      << p.debug_log();
  const auto menu_rect = *x().rect(menu);
  const platform::Rect beside{menu_rect.left - 40, menu_rect.top - 40, menu_rect.right + 40, menu_rect.bottom + 40};
  EXPECT_TRUE(beside.contains(solid))
      << "menu at " << menu_rect.left << "," << menu_rect.top << " cursor " << solid.x << "," << solid.y;
  // A right press elsewhere (on the other program's window) closes it.
  x().move_pointer(pet_rect.right + 50, pet_rect.bottom + 50);
  x().click(3);
  EXPECT_TRUE(eventually([&] { return !x().viewable(menu); })) << p.debug_log();

  // A click on the pet window's transparent part reaches the window below.
  platform::Point clear{};
  bool found = false;
  const auto shape_now = settled_shape(pet);
  for (int y = 4; y < pet_rect.height() && !found; y += 8) {
    for (int xx = 4; xx < pet_rect.width() && !found; xx += 8) {
      const bool solid_here = std::ranges::any_of(shape_now, [&](const platform::Rect& r) {
        return platform::Rect{r.left - 8, r.top - 8, r.right + 8, r.bottom + 8}.contains({xx, y});
      });
      if (!solid_here) {
        clear = {pet_rect.left + xx, pet_rect.top + y};
        found = true;
      }
    }
  }
  ASSERT_TRUE(found);
  x().move_pointer(clear.x, clear.y);
  std::this_thread::sleep_for(500ms);
  x().click(1);
  EXPECT_TRUE(below.received("button 1")) << p.debug_log();
}

TEST_F(ProgramOnX11, TheLeftCtrlGateAndACircleDrawnWithThePointerMakeAGesture) {
  Program p(x(), temp_, "a", kQuietSettings);
  ASSERT_NE(pet_of(p), 0u);
  ASSERT_TRUE(p.logged("gesture pump started"));
  x().move_pointer(740, 400);
  std::this_thread::sleep_for(200ms);
  x().key("Control_L", true);
  EXPECT_TRUE(p.logged("gate down", 3s)) << p.debug_log();
  // Two turns in about a second and a half.
  for (int i = 0; i <= 60; ++i) {
    const double a = i * 2 * 3.14159265 / 30;
    x().move_pointer(640 + static_cast<int>(100 * std::cos(a)), 400 + static_cast<int>(100 * std::sin(a)));
    std::this_thread::sleep_for(25ms);
  }
  x().key("Control_L", false);
  EXPECT_TRUE(p.logged(": circle", 3s)) << p.debug_log();
  EXPECT_TRUE(p.logged("gate up", 3s)) << p.debug_log();
}

TEST_F(ProgramOnX11, CtrlQHidesAndBringsBackThePetWhileAnotherProgramHasTheFocus) {
  Program p(x(), temp_, "a", kQuietSettings);
  const unsigned long pet = pet_of(p);
  ASSERT_NE(pet, 0u);
  ASSERT_TRUE(p.logged("boss: Ctrl+Q hotkey registered")) << p.debug_log();
  Probe editor(x(), "An editor", {100, 100, 500, 400});
  x().activate(editor.window());
  std::this_thread::sleep_for(300ms);
  // Where the settings put it (the page places the window once it has loaded).
  ASSERT_TRUE(eventually([&] {
    const auto at = x().rect(pet);
    return at && at->left == 400 && at->top == 250;
  })) << p.debug_log();

  x().chord({"Control_L", "q"});
  EXPECT_TRUE(eventually([&] { return !x().viewable(pet); })) << p.debug_log();
  // Toggles closer than 150 ms are one; a user's next press comes later.
  std::this_thread::sleep_for(500ms);
  x().chord({"Control_L", "q"});
  EXPECT_TRUE(eventually([&] { return x().viewable(pet); })) << p.debug_log();
  // Where it was, not where the window manager would place a new window.
  std::this_thread::sleep_for(500ms);
  const auto after = x().rect(pet);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->left, 400);
  EXPECT_EQ(after->top, 250);
  // The key never reached the program with the focus; an ordinary q does, and
  // so does Ctrl+D, which the program holds only while its input is silent.
  x().chord({"q"});
  ASSERT_TRUE(editor.received("key q 0"));
  for (const auto& line : editor.lines()) EXPECT_NE(line, "key q 4");
  x().chord({"Control_L", "d"});
  EXPECT_TRUE(editor.received("key d 4"));
}

TEST_F(ProgramOnX11, WithTheBossKeyOffCtrlQReachesTheFocusedProgram) {
  Program p(x(), temp_, "a", with(kQuietSettings, {"bossKeyEnabled = false"}));
  const unsigned long pet = pet_of(p);
  ASSERT_NE(pet, 0u);
  Probe editor(x(), "An editor", {100, 100, 500, 400});
  x().activate(editor.window());
  std::this_thread::sleep_for(300ms);
  x().chord({"Control_L", "q"});
  EXPECT_TRUE(editor.received("key q 4"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(x().viewable(pet));
}

TEST_F(ProgramOnX11, TwoInstancesHideAndComeBackTogether) {
  Program a(x(), temp_, "a", kQuietSettings);
  const unsigned long pet_a = pet_of(a);
  Program b(x(), temp_, "b", with(kQuietSettings, {"petX = 800.0"}));
  const unsigned long pet_b = pet_of(b);
  ASSERT_NE(pet_a, 0u);
  ASSERT_NE(pet_b, 0u);
  // One holds the key; the other's grab is refused and it listens to the broadcast and its own input.
  ASSERT_TRUE(a.logged("boss: Ctrl+Q hotkey registered"));
  ASSERT_TRUE(b.logged("boss: hotkey register failed"));

  x().chord({"Control_L", "q"});
  EXPECT_TRUE(eventually([&] { return !x().viewable(pet_a) && !x().viewable(pet_b); }));
  std::this_thread::sleep_for(500ms);
  x().chord({"Control_L", "q"});
  EXPECT_TRUE(eventually([&] { return x().viewable(pet_a) && x().viewable(pet_b); }))
      << a.debug_log() << "\n----\n" << b.debug_log();
}

TEST_F(ProgramOnX11, TheWindowTopRoamModeWalksOnAnotherProgramsWindow) {
  Probe editor(x(), "An editor", {240, 380, 1040, 780});
  x().activate(editor.window());
  Program p(x(), temp_, "a", with(kQuietSettings, {"roamMode = \"window-top\"", "walkingSpeedPx = 6.0"}));
  const unsigned long pet = pet_of(p);
  ASSERT_NE(pet, 0u);
  const auto top = x().frame(editor.window())->top;
  // The pet's feet (the bottom of its hit region) stand on the window's top edge.
  auto feet = [&] {
    const auto shape = x().input_shape(pet);
    int bottom = 0;
    for (const auto& r : shape) bottom = std::max(bottom, r.bottom);
    return x().rect(pet)->top + bottom;
  };
  ASSERT_TRUE(eventually([&] { return std::abs(feet() - (top + 2)) <= 12; }, 20s))
      << "feet at " << feet() << ", the window's top at " << top;
  // And it walks along it.
  const int first = x().rect(pet)->left;
  EXPECT_TRUE(eventually([&] { return std::abs(x().rect(pet)->left - first) >= 20; }, 15s));
  EXPECT_LE(std::abs(feet() - (top + 2)), 12);
}

}  // namespace
}  // namespace tovik::x11_test
