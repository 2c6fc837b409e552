// The clocks the program reads: a monotonic one for intervals, the wall clock for
// time stamps, the local calendar date, and sleeping. Injected everywhere so that
// tests move time forward without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "support/doorbell.hpp"

namespace tovik::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Time since an arbitrary fixed instant; never goes backwards, ignores changes of
  // the wall clock.
  virtual std::chrono::nanoseconds monotonic_now() = 0;
  // Milliseconds since 1970-01-01 00:00 UTC; 0 for a clock set before 1970.
  virtual std::uint64_t unix_time_ms() = 0;
  // Today's date in the local time zone, as "%Y-%m-%d".
  virtual std::string local_date() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // Sleeps as sleep_for, but comes back as soon as `bell` rings; true when it
  // rang. A clock whose sleep only moves its own time checks the bell first.
  virtual bool sleep_or_wake(std::chrono::nanoseconds duration, support::Doorbell& bell) {
    if (bell.take()) return true;
    sleep_for(duration);
    return false;
  }
};

class SystemClock final : public Clock {
 public:
  std::chrono::nanoseconds monotonic_now() override;
  std::uint64_t unix_time_ms() override;
  std::string local_date() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
  bool sleep_or_wake(std::chrono::nanoseconds duration, support::Doorbell& bell) override;
};

// The real clock, shared by the whole process.
Clock& default_clock();

}  // namespace tovik::platform
