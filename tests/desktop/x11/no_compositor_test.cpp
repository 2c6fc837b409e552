// The program on an X desktop without a compositing manager, where a window
// cannot be see-through: the pet and its bubble are cut to what the page draws,
// so the desktop shows right around them and where a bubble was.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "x_desktop.hpp"

namespace tovik::x11_test {
namespace {

using ProgramWithoutCompositor = OnXDesktop<false>;

bool covered(const std::vector<platform::Rect>& rects, platform::Point p) {
  return std::ranges::any_of(rects, [&](const platform::Rect& r) { return r.contains(p); });
}

TEST_F(ProgramWithoutCompositor, TheDesktopShowsAroundThePetAndWhereItsBubbleWas) {
  Program p(x(), temp_, "a",
            {"onboardingSeen = true", "roamMode = \"fixed\"", "petX = 400.0", "petY = 250.0", "idleSelfPlay = false",
             "moyudunAutoEnabled = false", "autoUpdateChecks = false", "opacityPct = 100"});
  unsigned long pet = 0;
  ASSERT_TRUE(eventually([&] { return (pet = p.window("pet")) != 0 && x().viewable(pet); }, 20s));
  // Placed where the settings have it (the manager maps it at the origin first).
  ASSERT_TRUE(eventually([&] { return x().rect(pet)->left == 400 && x().rect(pet)->top == 250; }));
  const auto at = *x().rect(pet);
  x().move_pointer(20, 780);
  // The window is cut to the pet: its shape is much less than the window. The
  // shape follows every frame the pet shows, so the screen is read in one go
  // between two reads of the same shape.
  std::vector<platform::Rect> drawn;
  std::vector<std::uint32_t> screen;
  ASSERT_TRUE(eventually(
      [&] {
        drawn = x().bounding_shape(pet);
        long area = 0;
        for (const auto& r : drawn) area += static_cast<long>(r.width()) * r.height();
        if (drawn.empty() || area >= static_cast<long>(at.width()) * at.height() / 2) return false;
        screen = x().pixels(at);
        return x().bounding_shape(pet) == drawn && !screen.empty();
      },
      15s));
  // Just outside the drawn pixels, and in the window's corners, is the desktop.
  int checked = 0;
  for (int y = 0; y < at.height(); y += 7) {
    for (int xx = 0; xx < at.width(); xx += 7) {
      const platform::Point local{xx, y};
      if (covered(drawn, local)) continue;
      const bool near = covered(drawn, {xx + 4, y}) || covered(drawn, {xx - 4, y}) || covered(drawn, {xx, y + 4}) ||
                        covered(drawn, {xx, y - 4});
      if (!near && !(xx == 0 && y == 0)) continue;
      EXPECT_EQ(screen[static_cast<std::size_t>(y) * static_cast<std::size_t>(at.width()) + static_cast<std::size_t>(xx)],
                kDesktopColour)
          << "at " << xx << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);

  // The pet greets with a line in a bubble above it (and a click brings one);
  // once the bubble is gone, the desktop is back where it was.
  // The pet's own pixels: the input shape while it lets the cursor through.
  std::vector<platform::Rect> input;
  ASSERT_TRUE(eventually([&] {
    input = x().input_shape(pet);
    return !input.empty() && !(input.size() == 1 && input[0].width() >= at.width());
  }));
  int pet_top = at.height();
  for (const auto& r : input) pet_top = std::min(pet_top, r.top);
  const auto body = *std::ranges::max_element(
      input, [](const platform::Rect& a, const platform::Rect& b) { return a.width() * a.height() < b.width() * b.height(); });
  std::vector<platform::Rect> bubble;
  auto bubble_shown = [&] {
    bubble.clear();
    for (const auto& r : x().bounding_shape(pet)) {
      if (r.bottom < pet_top - 12) bubble.push_back(r);
    }
    return !bubble.empty();
  };
  if (!eventually(bubble_shown, 3s)) {
    x().move_pointer(at.left + body.left + body.width() / 2, at.top + body.top + body.height() / 2);
    std::this_thread::sleep_for(600ms);
    x().click(1);
  }
  ASSERT_TRUE(eventually(bubble_shown, 10s)) << p.debug_log();
  x().move_pointer(20, 780);
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& r : x().bounding_shape(pet)) {
          if (r.bottom < pet_top - 12) return false;
        }
        return true;
      },
      30s));
  std::this_thread::sleep_for(300ms);
  for (const auto& r : bubble) {
    const platform::Point mid{at.left + r.left + r.width() / 2, at.top + r.top + r.height() / 2};
    EXPECT_EQ(x().pixel(mid.x, mid.y), kDesktopColour) << "where the bubble was, " << mid.x << "," << mid.y;
  }
}

}  // namespace
}  // namespace tovik::x11_test
