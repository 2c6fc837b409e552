// A clock that moves only when told to: sleeping on it advances it at once, so
// timers and debounces run in tests without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/clock.hpp"

namespace tovik::platform::sim {

class ManualClock final : public Clock {
 public:
  // Starts at monotonic time 0 and the given wall time (default 2024-01-01 00:00 UTC).
  explicit ManualClock(std::uint64_t unix_time_ms = 1'704'067'200'000);

  // Moves both the monotonic and the wall clock forward.
  void advance(std::chrono::nanoseconds duration);
  // Sets the wall clock alone, as a user changing the system time would.
  void set_unix_time_ms(std::uint64_t ms);
  // The local time zone's offset from UTC, used for local_date().
  void set_utc_offset(std::chrono::minutes offset);

  std::chrono::nanoseconds monotonic_now() override;
  std::uint64_t unix_time_ms() override;
  std::string local_date() override;
  void sleep_for(std::chrono::nanoseconds duration) override;

 private:
  std::mutex mutex_;
  std::chrono::nanoseconds monotonic_{0};
  std::chrono::nanoseconds wall_;  // since the Unix epoch
  std::chrono::minutes utc_offset_{0};
};

}  // namespace tovik::platform::sim
