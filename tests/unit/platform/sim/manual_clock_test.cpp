#include "platform/sim/manual_clock.hpp"

#include <gtest/gtest.h>

namespace tovik::platform::sim {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenToldAndSleepingAdvancesIt) {
  ManualClock clock(1'704'153'599'500);  // 2024-01-01 23:59:59.500 UTC
  EXPECT_EQ(clock.monotonic_now(), 0ns);
  EXPECT_EQ(clock.local_date(), "2024-01-01");
  clock.sleep_for(500ms);
  EXPECT_EQ(clock.monotonic_now(), 500ms);
  EXPECT_EQ(clock.unix_time_ms(), 1'704'153'600'000u);
  EXPECT_EQ(clock.local_date(), "2024-01-02");

  clock.set_utc_offset(-60min);  // an hour west of UTC it is still the first
  EXPECT_EQ(clock.local_date(), "2024-01-01");
  clock.set_unix_time_ms(0);  // the wall clock alone
  EXPECT_EQ(clock.monotonic_now(), 500ms);
  EXPECT_EQ(clock.local_date(), "1969-12-31");
}

}  // namespace
}  // namespace tovik::platform::sim
