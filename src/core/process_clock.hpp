// The process clock: milliseconds since its first use, which stamps the debug log
// and times every debounce. It follows the monotonic clock, never the wall clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/clock.hpp"

namespace tovik::core {

class ProcessClock {
 public:
  explicit ProcessClock(platform::Clock& clock);

  // Milliseconds since the first call from any thread; never smaller than a value
  // returned before.
  std::uint64_t monotonic_ms();

  platform::Clock& clock() { return clock_; }

 private:
  platform::Clock& clock_;
  std::once_flag started_once_;
  std::chrono::nanoseconds started_at_{0};
};

// The process-wide clock over the machine's monotonic clock.
ProcessClock& process_clock();

// process_clock().monotonic_ms().
std::uint64_t monotonic_ms();

}  // namespace tovik::core
