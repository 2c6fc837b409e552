// The hooks watchdog: low-level hooks that the system dropped (it does so when
// a hook answers too slowly) go quiet while the user keeps typing and moving
// the mouse. Then the hooks count as silent, and the hooks thread is asked to
// install them again, at most every 10 s.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/input.hpp"
#include "platform/messages.hpp"

namespace tovik::hooks {

// Thread message to "tovik-hooks": unhook and install both hooks again.
inline constexpr std::uint32_t kReinstallHooksMessage = 0x802A;

inline constexpr std::uint32_t kUserActiveWithinMs = 2000;
inline constexpr std::uint64_t kHooksSilentAfterMs = 4000;
inline constexpr std::uint64_t kReinstallGapMs = 10000;

// The hook values the watchdog reads and writes (system tick counts in ms).
struct HooksWatchdogValues {
  const std::atomic<std::uint64_t>& lastHookTick;  // 0: no hook activity yet
  const std::atomic<std::uint32_t>& hooksThreadId;  // 0: the hooks thread does not run
  std::atomic<bool>& hooksSilent;
  std::atomic<std::uint64_t>& lastReinstallRequestTick;
};

enum class WatchdogVerdict {
  no_input_time,    // the last input's time could not be read
  not_judged,       // no hook activity yet, or the user is idle
  hooks_alive,      // silence cleared
  hooks_silent,     // silent, a reinstall was asked for less than 10 s ago
  reinstall_asked,  // silent, and a reinstall was asked for now
};

// One check. `debug` receives the line of a reinstall request.
WatchdogVerdict check_hooks(platform::Input& input, platform::Messages& messages, HooksWatchdogValues values,
                            const std::function<void(std::string_view)>& debug);

}  // namespace tovik::hooks
