// The machine's clocks.
#include "platform/clock.hpp"

#include <ctime>
#include <thread>

namespace tovik::platform {

std::chrono::nanoseconds SystemClock::monotonic_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

std::uint64_t SystemClock::unix_time_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A negative count must be caught before the cast: -1 would otherwise become
  // 18446744073709551615.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string SystemClock::local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // When the local conversion fails, the date falls back to UTC, so `local` is still filled before
  // it is formatted.
  if (localtime_r(&now, &local) == nullptr) gmtime_r(&now, &local);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return std::string(buf, n);
}

void SystemClock::sleep_for(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

bool SystemClock::sleep_or_wake(std::chrono::nanoseconds duration, support::Doorbell& bell) {
  // Waits on the bell itself instead of sleeping, so a ring ends the wait early.
  return bell.wait_for(duration);
}

Clock& default_clock() {
  // Built on the first call; the language makes that initialisation happen once even with several
  // threads.
  static SystemClock clock;
  return clock;
}

}  // namespace tovik::platform
