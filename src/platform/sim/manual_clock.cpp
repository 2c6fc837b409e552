// A clock for tests that moves only when told to.
#include "platform/sim/manual_clock.hpp"

#include <fmt/format.h>

namespace tovik::platform::sim {

// Keeps a monotonic and a wall counter, both in nanoseconds, under one mutex. Advancing or
// sleeping moves both by the same amount, while setting the Unix time moves the wall counter
// alone, so intervals measured on the monotonic counter are unaffected by a wall jump.
ManualClock::ManualClock(std::uint64_t unix_time_ms)
    : wall_(std::chrono::milliseconds(unix_time_ms)) {}

void ManualClock::advance(std::chrono::nanoseconds duration) {
  if (duration.count() < 0) return;  // a monotonic clock never goes back
  std::lock_guard lock(mutex_);
  monotonic_ += duration;
  wall_ += duration;
}

void ManualClock::set_unix_time_ms(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  wall_ = std::chrono::milliseconds(ms);
}

void ManualClock::set_utc_offset(std::chrono::minutes offset) {
  std::lock_guard lock(mutex_);
  utc_offset_ = offset;
}

std::chrono::nanoseconds ManualClock::monotonic_now() {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

std::uint64_t ManualClock::unix_time_ms() {
  std::lock_guard lock(mutex_);
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(wall_).count());
}

std::string ManualClock::local_date() {
  std::chrono::sys_time<std::chrono::nanoseconds> local;
  {
    std::lock_guard lock(mutex_);
    local = std::chrono::sys_time<std::chrono::nanoseconds>(wall_ + utc_offset_);
  }
  // floor rounds to the earlier day even for times before 1970, where a truncating cast would
  // round up. A wall time of 2024-01-01 00:00 UTC with an offset of -60 minutes is 23:00 the day
  // before, so the result is 2023-12-31.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(local)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

void ManualClock::sleep_for(std::chrono::nanoseconds duration) { advance(duration); }

}  // namespace tovik::platform::sim
