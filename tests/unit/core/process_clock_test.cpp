/*
 * Checks that a ProcessClock counts from its first reading, and that the shared process-wide clock
 * never runs backwards.
 */
#include "core/process_clock.hpp"

#include <gtest/gtest.h>

#include "platform/sim/manual_clock.hpp"

namespace tovik::core {
namespace {

using namespace std::chrono_literals;
using platform::sim::ManualClock;

TEST(ProcessClockTest, CountsWholeMillisecondsSinceTheFirstCall) {
  ManualClock clock;
  clock.advance(5s);  // time before the first call does not count
  ProcessClock process(clock);
  EXPECT_EQ(process.monotonic_ms(), 0u);
  clock.advance(1500us);
  // Part milliseconds are cut off, not rounded: 1.5 ms reads as 1, and 24 hours later 86400001.5
  // reads as 86400001.
  EXPECT_EQ(process.monotonic_ms(), 1u);
  clock.advance(24h);
  EXPECT_EQ(process.monotonic_ms(), 86'400'001u);
}

TEST(ProcessClockTest, ProcessWideClockNeverGoesBack) {
  std::uint64_t last = monotonic_ms();
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t now = monotonic_ms();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace tovik::core
