/*
 * Reads the real system clock, so it checks only what holds on any run: the date's shape, a lower
 * bound for wall time, and monotonic readings that do not decrease.
 */
#include "platform/clock.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik::platform {
namespace {

TEST(SystemClock, GivesTheLocalDateAsYearMonthDay) {
  SystemClock clock;
  const std::string date = clock.local_date();
  ASSERT_EQ(date.size(), 10u) << date;
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(date[7], '-');
  EXPECT_GT(clock.unix_time_ms(), 1'700'000'000'000u);
  const auto a = clock.monotonic_now();
  EXPECT_GE(clock.monotonic_now(), a);
}

}  // namespace
}  // namespace tovik::platform
