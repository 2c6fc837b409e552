// One check of the hooks watchdog.
#include "hooks/hooks_watchdog.hpp"

namespace tovik::hooks {

namespace {

std::uint64_t elapsed(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

WatchdogVerdict check_hooks(platform::Input& input, platform::Messages& messages, HooksWatchdogValues values,
                            const std::function<void(std::string_view)>& debug) {
  const auto last_input = input.last_input_tick();
  if (!last_input) return WatchdogVerdict::no_input_time;
  const std::uint64_t tick = input.tick_count_64();
  // The last input's time is a 32-bit tick count: compare in 32 bits so the wrap
  // after 49.7 days does not read as a long idle time.
  const std::uint32_t idle = static_cast<std::uint32_t>(tick) - *last_input;
  const std::uint64_t last_hook = values.lastHookTick.load();
  if (last_hook == 0 || idle > kUserActiveWithinMs) return WatchdogVerdict::not_judged;

  if (elapsed(tick, last_hook) < kHooksSilentAfterMs) {
    values.hooksSilent.store(false);
    return WatchdogVerdict::hooks_alive;
  }
  values.hooksSilent.store(true);
  if (elapsed(tick, values.lastReinstallRequestTick.load()) < kReinstallGapMs) return WatchdogVerdict::hooks_silent;
  values.lastReinstallRequestTick.store(tick);
  const std::uint32_t hooks_thread = values.hooksThreadId.load();
  if (hooks_thread != 0) {
    debug("watchdog: hooks silent while input active, requesting reinstall");
    (void)messages.post_thread_message(hooks_thread, {.window = {}, .id = kReinstallHooksMessage});
  }
  return WatchdogVerdict::reinstall_asked;
}

}  // namespace tovik::hooks
