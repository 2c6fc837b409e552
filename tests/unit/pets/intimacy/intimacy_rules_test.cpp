/*
 * Checks the scoring rules by applying events to in-memory records and comparing score, daily
 * counts and day. Each kind moves the score by a fixed amount until its allowance for the day is
 * used up, and a change of day clears the allowances. The score is clamped to 0 through 500
 * separately, so the amount returned can differ from the change in score.
 */
#include "pets/intimacy/intimacy_rules.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/sim/manual_clock.hpp"

namespace tovik::pets {
namespace {

constexpr const char* kDay = "2024-03-09";

TEST(IntimacyRules, EveryKindAppliesItsDeltaUpToItsDailyCap) {
  struct Case {
    const char* kind;
    double delta;
    double cap;
    int events_that_count;
  };
  // The last column is the cap divided by the size of the delta: "line" gives 5 / 0.5 = 10 events.
  const Case cases[] = {
      {"line", 0.5, 5, 10},     {"drag", -1, 10, 10},       {"hover", 1, 10, 10},
      {"neglect", -1, 3, 3},    {"accompany", 1, 8, 8},     {"doubleClick", 1, 5, 5},
  };
  // A kind added to the rules without a row here fails at this point.
  ASSERT_EQ(kIntimacyKinds.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Starting at 100 keeps the largest moves, 10 up or 10 down, away from both ends of the score
    // range.
    core::PetIntimacy record{.score = 100};
    for (int i = 0; i < c.events_that_count; ++i) {
      EXPECT_EQ(apply_intimacy_event(record, c.kind, kDay), c.delta) << "event " << i;
    }
    // A used-up allowance gives zero, which differs from the empty result for an unknown kind.
    EXPECT_EQ(apply_intimacy_event(record, c.kind, kDay), 0.0);
    EXPECT_EQ(apply_intimacy_event(record, c.kind, kDay), 0.0);
    EXPECT_EQ(record.score, 100 + (c.delta > 0 ? c.cap : -c.cap));
    // Counts hold the amount used without its sign: ten drags take 10 off the score and leave a
    // count of 10.
    EXPECT_EQ(record.dayCounts, (std::map<std::string, double>{{c.kind, c.cap}}));
    EXPECT_EQ(record.lastDay, kDay);
  }
}

TEST(IntimacyRules, AppliedAmountIsTheOneBeforeClamping) {
  core::PetIntimacy at_zero;
  EXPECT_EQ(apply_intimacy_event(at_zero, "drag", kDay), -1.0);
  EXPECT_EQ(at_zero.score, 0.0);
  // The allowance is spent even though the score could not fall below zero.
  EXPECT_EQ(at_zero.dayCounts.at("drag"), 1.0);

  core::PetIntimacy near_top{.score = 499.5};
  EXPECT_EQ(apply_intimacy_event(near_top, "hover", kDay), 1.0);
  EXPECT_EQ(near_top.score, 500.0);
  EXPECT_EQ(intimacy_stars(near_top.score), 5u);

  // A partly used allowance lets only the rest through.
  core::PetIntimacy partly{.score = 10, .dayCounts = {{"line", 4.75}}, .lastDay = kDay};
  // The cap is 5 and 4.75 is used, so 0.25 of the usual 0.5 remains.
  EXPECT_EQ(apply_intimacy_event(partly, "line", kDay), 0.25);
  EXPECT_EQ(partly.dayCounts.at("line"), 5.0);
  core::PetIntimacy over{.score = 10, .dayCounts = {{"drag", 12}}, .lastDay = kDay};
  EXPECT_EQ(apply_intimacy_event(over, "drag", kDay), 0.0);
  // Negative zero compares equal to zero, so the check above would not notice it.
  EXPECT_FALSE(std::signbit(*apply_intimacy_event(over, "drag", kDay)));
  EXPECT_EQ(over.dayCounts.at("drag"), 12.0);
}

TEST(IntimacyRules, NewDayClearsEveryKindsCount) {
  core::PetIntimacy record{.score = 20,
                     .dayCounts = {{"line", 5}, {"drag", 10}, {"hover", 10}, {"custom", 3}},
                     .lastDay = "2024-03-08"};
  EXPECT_EQ(apply_intimacy_event(record, "hover", kDay), 1.0);
  // Kinds the rules do not know, such as "custom", are cleared as well.
  EXPECT_EQ(record.dayCounts, (std::map<std::string, double>{{"hover", 1}}));
  EXPECT_EQ(record.lastDay, kDay);
  EXPECT_EQ(apply_intimacy_event(record, "line", kDay), 0.5);

  core::PetIntimacy never_counted{.score = 3};  // no lastDay, as read from an old file
  EXPECT_EQ(apply_intimacy_event(never_counted, "hover", kDay), 1.0);
  EXPECT_EQ(never_counted.lastDay, kDay);
}

TEST(IntimacyRules, UnknownKindsLeaveTheRecordAlone) {
  // The old day matters: an unknown kind must not even trigger the daily reset.
  core::PetIntimacy record{.score = 7, .dayCounts = {{"line", 1}}, .lastDay = "2020-01-01"};
  const core::PetIntimacy before = record;
  for (const char* kind : {"DoubleClick", "companion", "", "Line", "line "}) {
    EXPECT_FALSE(apply_intimacy_event(record, kind, kDay).has_value()) << kind;
  }
  EXPECT_EQ(record, before);
}

TEST(IntimacyRules, StarsAndClamping) {
  // Stars step up at 50, 150, 300 and 500, each bound belonging to the higher step.
  const std::pair<double, std::uint32_t> stars[] = {{0, 1},     {49.9, 1},  {50, 2},  {149.5, 2}, {150, 3},
                                                    {299, 3},   {300, 4},   {499.5, 4}, {500, 5}, {-1, 1}};
  for (auto [score, expected] : stars) EXPECT_EQ(intimacy_stars(score), expected) << score;

  EXPECT_EQ(clamp_intimacy_score(700), 500.0);
  EXPECT_EQ(clamp_intimacy_score(-5), 0.0);
  EXPECT_EQ(clamp_intimacy_score(123.25), 123.25);
  // NaN compares false with both bounds, so simple comparisons would let it through.
  EXPECT_EQ(clamp_intimacy_score(std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(clamp_intimacy_score(std::numeric_limits<double>::infinity()), 500.0);
}

TEST(IntimacyRules, TodayIsTheClocksLocalDate) {
  platform::sim::ManualClock clock(1'710'025'200'000);  // 2024-03-09 23:00 UTC
  EXPECT_EQ(today_local_date(clock), "2024-03-09");
  // 23:00 UTC plus two hours is 01:00 on the next day.
  clock.set_utc_offset(std::chrono::hours(2));
  EXPECT_EQ(today_local_date(clock), "2024-03-10");
}

}  // namespace
}  // namespace tovik::pets
