// The hit region as rectangles: every pixel of the window lies in them exactly
// when the hit test says it is on the pet.
#include "hooks/hit_region_shape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tovik::hooks {
namespace {

// Neither side is a multiple of the 64 by 48 mask grid, so a band as large as the window gets
// cells of uneven pixel size.
constexpr std::int32_t kWidth = 97;
constexpr std::int32_t kHeight = 61;

// The mask is row-major with 64 cells a row, so column 10 of row 5 is entry 330.
core::HitMask mask_of(bool (*solid)(int column, int row)) {
  core::HitMask mask{};
  for (int r = 0; r < 48; ++r) {
    for (int c = 0; c < 64; ++c) mask[static_cast<std::size_t>(r * 64 + c)] = solid(c, r) ? 1 : 0;
  }
  return mask;
}

struct Case {
  std::string name;
  core::PetHitRegion region;
};

class HitRegionShape : public ::testing::TestWithParam<Case> {};

TEST_P(HitRegionShape, CoversExactlyThePixelsTheHitTestTakes) {
  const core::PetHitRegion& region = GetParam().region;
  const auto rects = hit_region_rectangles(region, kWidth, kHeight);
  // The sweep runs three pixels past each edge, where the expected answer is false. A band
  // starting at x = -20 that was not clipped to the window would cover (-3, 40) and fail here.
  for (std::int32_t y = -3; y < kHeight + 3; ++y) {
    for (std::int32_t x = -3; x < kWidth + 3; ++x) {
      const bool inside_window = 0 <= x && x < kWidth && 0 <= y && y < kHeight;
      const bool hit = inside_window && core::hit_region_contains(region, kWidth, kHeight, x, y);
      const bool covered = std::ranges::any_of(rects, [&](const platform::Rect& r) { return r.contains({x, y}); });
      ASSERT_EQ(covered, hit) << "at " << x << "," << y;
    }
  }
  // A rectangle without area covers no pixel, so the sweep above cannot notice it.
  for (const auto& r : rects) EXPECT_FALSE(r.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Regions, HitRegionShape,
    ::testing::Values(
        Case{"NoBand", {}},
        Case{"BandWithoutMask", {core::HitBand{10, 5, 40, 30}, std::nullopt}},
        Case{"BandPastTheWindowsEdges", {core::HitBand{-20, 40, 200, 100}, std::nullopt}},
        Case{"EmptyBand", {core::HitBand{10, 10, 0, 30}, mask_of([](int, int) { return true; })}},
        // Cells narrower than a pixel (a band 50 wide over 64 columns) and wider ones.
        Case{"CheckeredMaskOverANarrowBand",
             {core::HitBand{7, 3, 50, 55}, mask_of([](int c, int r) { return (c / 3 + r / 2) % 2 == 0; })}},
        Case{"BlobOverAWideBand",
             {core::HitBand{0, 0, 97, 61},
              mask_of([](int c, int r) { return (c - 32) * (c - 32) / 4 + (r - 24) * (r - 24) < 300; })}},
        Case{"MaskWithoutBandIsIgnored", {std::nullopt, mask_of([](int, int) { return false; })}}),
    [](const auto& info) { return info.param.name; });

// Window, band and mask are all 64 by 48, so a cell is exactly one pixel. The solid block is
// columns 10 to 19 of rows 5 to 29; its 25 equal rows must merge into the edges 10, 5, 20, 30,
// with right and bottom exclusive.
TEST(HitRegionShapeSize, RowsThatRepeatBecomeOneRectangle) {
  const core::PetHitRegion region{core::HitBand{0, 0, 64, 48},
                                  mask_of([](int c, int r) { return c >= 10 && c < 20 && r >= 5 && r < 30; })};
  const auto rects = hit_region_rectangles(region, 64, 48);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (platform::Rect{10, 5, 20, 30}));
}

}  // namespace
}  // namespace tovik::hooks
