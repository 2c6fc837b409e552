// The process clock.
#include "core/process_clock.hpp"

namespace tovik::core {

// The first reading fixes the start under a once flag; later readings subtract it, so threads
// racing on the first call share one origin.
ProcessClock::ProcessClock(platform::Clock& clock) : clock_(clock) {}

std::uint64_t ProcessClock::monotonic_ms() {
  std::call_once(started_once_, [this] { started_at_ = clock_.monotonic_now(); });
  const auto elapsed = clock_.monotonic_now() - started_at_;
  // A negative count would wrap to a huge unsigned value.
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

ProcessClock& process_clock() {
  static ProcessClock clock(platform::default_clock());
  return clock;
}

std::uint64_t monotonic_ms() { return process_clock().monotonic_ms(); }

}  // namespace tovik::core
