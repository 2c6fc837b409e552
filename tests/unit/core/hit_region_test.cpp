/*
 * Checks how a screen point is turned into an offset inside the pet window, or into no hit. The
 * window rectangle is tested first, then an optional band given relative to the window, then an
 * optional mask of 64 columns and 48 rows stretched over that band. Band and mask live behind one
 * lock in InputState, set through functions that can refuse, so the tests also cover a busy or
 * poisoned lock. The last test covers reading a band from JSON.
 */
#include "core/hit_region.hpp"

#include <atomic>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "core/input_state.hpp"
#include "support/base64.hpp"

namespace tovik::core {
namespace {

namespace json = support::json;
using platform::Point;

struct HitRegionFixture : ::testing::Test {
  InputState state{true, true};
  void SetUp() override {
    state.petVisible = true;
    // The window covers x 1000 to 1319 and y 500 to 819; the points in the tests below are chosen
    // around these edges.
    state.petRect.store({1000, 500, 320, 320});
  }
  // Encodes a mask of equal bytes; 0 makes each cell transparent and the default 1 makes each one
  // solid.
  std::string mask_text(std::size_t bytes, std::uint8_t fill = 1) {
    return support::base64_encode(std::string(bytes, static_cast<char>(fill)));
  }
};

TEST_F(HitRegionFixture, WithoutBandTheWholeWindowHitsAndTheMaskIsIgnored) {
  HitMask empty{};
  // Writes an all-transparent mask directly, past the setter. If the mask were consulted without a
  // band, the two hits below would turn into misses.
  state.hitRegion.lock_ignoring_poison()->mask = empty;
  EXPECT_EQ(hit_test_pet(state, {1000, 500}), (Point{0, 0}));
  EXPECT_EQ(hit_test_pet(state, {1319, 819}), (Point{319, 319}));
  EXPECT_FALSE(hit_test_pet(state, {1320, 600}));
  EXPECT_FALSE(hit_test_pet(state, {1100, 820}));
  EXPECT_FALSE(hit_test_pet(state, {999, 600}));
}

TEST_F(HitRegionFixture, BandAndMaskEdges) {
  // In screen terms this band covers x 1020 to 1029 and y 530 to 577.
  ASSERT_TRUE(set_pet_hit_band(state, HitBand{20, 30, 10, 48}));
  EXPECT_TRUE(hit_test_pet(state, {1020, 530}));
  EXPECT_TRUE(hit_test_pet(state, {1029, 577}));
  EXPECT_FALSE(hit_test_pet(state, {1030, 540}));  // x + width is outside
  EXPECT_FALSE(hit_test_pet(state, {1019, 540}));
  EXPECT_FALSE(hit_test_pet(state, {1025, 578}));

  // Only column 57 (rx = bx + 9 -> 9 * 64 / 10) of row 47 is solid.
  std::string mask(kHitMaskBytes, '\0');
  // The band is 48 high, so its rows map one to one: y 577 is 577 - 500 - 30 = 47. Cells are
  // stored row by row, 64 to a row.
  mask[47 * 64 + 57] = 1;
  ASSERT_TRUE(set_pet_hit_mask(state, support::base64_encode(mask)));
  EXPECT_EQ(hit_test_pet(state, {1029, 577}), (Point{29, 77}));
  EXPECT_FALSE(hit_test_pet(state, {1028, 577}));  // column 51
  EXPECT_FALSE(hit_test_pet(state, {1029, 576}));  // row 46
  // Clearing the mask makes the whole band solid again, so a point that was refused a moment ago
  // now hits.
  ASSERT_TRUE(set_pet_hit_mask(state, std::nullopt));
  EXPECT_TRUE(hit_test_pet(state, {1028, 576}));
}

TEST_F(HitRegionFixture, EmptyAndNegativeBandsContainNothing) {
  // A negative width must not be read as a band running leftwards: {1040, 560} is offset (40, 60),
  // which lies in x 40 to 49 and y 50 to 69, the area such a reading would give.
  for (HitBand band : {HitBand{0, 0, 0, 100}, HitBand{0, 0, 100, 0}, HitBand{50, 50, -10, 20},
                       HitBand{0, 0, std::numeric_limits<std::int32_t>::min(), 5}}) {
    ASSERT_TRUE(set_pet_hit_band(state, band));
    for (Point p : {Point{1000, 500}, Point{1045, 55}, Point{1050, 550}, Point{1040, 560}}) {
      EXPECT_FALSE(hit_test_pet(state, p)) << band.x << "," << band.width << " at " << p.x;
    }
  }
}

TEST_F(HitRegionFixture, BandArithmeticDoesNotOverflow) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // The right edge would be 2147483642 + 2147483647 = 4294967289, which does not fit in 32 bits.
  ASSERT_TRUE(set_pet_hit_band(state, HitBand{kMax - 5, 0, kMax, 10}));
  EXPECT_FALSE(hit_test_pet(state, {1100, 505}));  // far left of the band, not wrapped into it
  ASSERT_TRUE(set_pet_hit_band(state, HitBand{0, 0, kMax, kMax}));
  ASSERT_TRUE(set_pet_hit_mask(state, mask_text(kHitMaskBytes)));
  // With so wide a band, offset 300 scales to 300 * 64 / 2147483647 = 0, the first cell, which is
  // solid.
  EXPECT_TRUE(hit_test_pet(state, {1000 + 300, 500 + 300}));
  // From the lowest left edge to kMax the offset is 4294967295. Cut to 32 bits it would become -1,
  // so the comparison needs a wider type.
  state.petRect.store({std::numeric_limits<std::int32_t>::min(), 0, kMax, kMax});
  // Without a band the window test alone decides the next answer.
  ASSERT_TRUE(set_pet_hit_band(state, std::nullopt));
  EXPECT_FALSE(hit_test_pet(state, {kMax, 10}));  // offset beyond 32 bits
}

TEST_F(HitRegionFixture, HiddenPetBusyLockAndPoisonedLockMiss) {
  state.petVisible = false;
  EXPECT_FALSE(hit_test_pet(state, {1100, 600}));
  state.petVisible = true;

  // The other thread keeps the lock until release is set, and that happens only after the hit test
  // has returned. A hit test that waited for the lock would hang here, so it has to give up and
  // report a miss.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    auto guard = state.hitRegion.lock();
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  EXPECT_FALSE(hit_test_pet(state, {1100, 600}));
  release = true;
  // Joining guarantees that the guard is gone before the next hit test expects the lock to be
  // free.
  holder.join();
  EXPECT_TRUE(hit_test_pet(state, {1100, 600}));

  // Poisoning lasts, so the setters report it as an error while the hit test just misses.
  state.hitRegion.poison();
  EXPECT_FALSE(hit_test_pet(state, {1100, 600}));
  EXPECT_EQ(set_pet_hit_band(state, HitBand{0, 0, 1, 1}).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(set_pet_hit_mask(state, std::nullopt).error(), "poisoned lock: another task failed inside");
}

TEST_F(HitRegionFixture, RefusedMasksKeepTheEarlierOne) {
  ASSERT_TRUE(set_pet_hit_band(state, HitBand{0, 0, 64, 48}));
  // With an all-transparent mask in place, a refused mask that was stored after all would show up
  // as a hit in the last check.
  ASSERT_TRUE(set_pet_hit_mask(state, mask_text(kHitMaskBytes, 0)));
  EXPECT_EQ(set_pet_hit_mask(state, mask_text(3071)).error(), "mask must be 3072 bytes");
  EXPECT_EQ(set_pet_hit_mask(state, mask_text(3073)).error(), "mask must be 3072 bytes");
  std::string not_canonical = mask_text(kHitMaskBytes);
  // The symbol 42 in the expected text is the character code of the asterisk, and the offset
  // counts from 0.
  not_canonical[5] = '*';
  EXPECT_EQ(set_pet_hit_mask(state, not_canonical).error(), "invalid base64: Invalid symbol 42, offset 5.");
  // 3072 bytes are 1024 groups of three, each giving four symbols, so the text needs no padding.
  EXPECT_EQ(mask_text(kHitMaskBytes).size(), 4096u);
  EXPECT_FALSE(hit_test_pet(state, {1010, 510}));  // still the all-transparent mask
}

TEST(HitBandArgument, ObjectArrayNullAndRefusals) {
  // Object keys may come in any order and unknown ones are skipped whatever their type. The array
  // form takes x, y, width, height in that order.
  EXPECT_EQ(*read_hit_band(json::Value{{"height", 4}, {"x", -1}, {"width", 3}, {"y", 2}, {"extra", "x"}}),
            (HitBand{-1, 2, 3, 4}));
  EXPECT_EQ(*read_hit_band(json::Value::array({5, 6, 7, 8})), (HitBand{5, 6, 7, 8}));
  // Null is a successful read that means no band, which differs from an error.
  EXPECT_EQ(read_hit_band(nullptr)->has_value(), false);

  // Both forms need exactly four numbers that fit i32; 2147483648 is one more than the largest.
  const struct {
    json::Value value;
    std::string error;
  } refused[] = {
      {json::Value{{"x", 1}, {"y", 2}, {"width", 3}}, "missing field `height`"},
      {json::Value{{"x", 1.5}, {"y", 2}, {"width", 3}, {"height", 4}},
       "invalid type: floating point `1.5`, expected i32"},
      {json::Value{{"x", 2147483648LL}, {"y", 2}, {"width", 3}, {"height", 4}},
       "invalid value: integer `2147483648`, expected i32"},
      {json::Value::array({1, 2, 3}), "invalid length 3, expected struct HitBand with 4 elements"},
      {json::Value::array({1, 2, 3, 4, 5}), "invalid length 5, expected fewer elements in array"},
      {json::Value("band"), "invalid type: string \"band\", expected struct HitBand"},
  };
  for (const auto& c : refused) {
    auto got = read_hit_band(c.value);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
}

}  // namespace
}  // namespace tovik::core
