// "tovik-gesture": every 30 ms it samples the cursor while the gate is held and
// names the gestures drawn, and on its own schedule it probes whether the
// cursor is over the desktop (every 5th tick), whether the foreground is
// elevated (every 8th), watches the hooks (every 100th; the Ctrl+D fallback
// hotkey follows its verdict) and registers missing hotkeys again (tick 500,
// then every 1000th). While the gate is up it sleeps through the ticks that
// have nothing to do, until a left-Ctrl make rings the gate's bell.
//
// One tick is `step(n, now)`, so tests run the schedule without sleeping.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/app_state.hpp"
#include "core/process_clock.hpp"
#include "hooks/desktop_detection.hpp"
#include "hooks/gesture_classifier.hpp"
#include "hooks/hooks_watchdog.hpp"
#include "platform/desktop.hpp"
#include "platform/input.hpp"
#include "platform/messages.hpp"
#include "platform/processes.hpp"
#include "support/json.hpp"
#include "support/thread.hpp"

namespace tovik::hooks {

inline constexpr std::string_view kPetGestureEvent = "pet-gesture";

inline constexpr std::int64_t kGestureTickMs = 30;
inline constexpr std::uint32_t kCursorProbeEvery = 5;
inline constexpr std::uint32_t kElevationProbeEvery = 8;
inline constexpr std::uint32_t kWatchdogEvery = 100;
inline constexpr std::uint32_t kHotkeyCheckEvery = 1000;
inline constexpr std::uint32_t kHotkeyCheckAt = 500;
inline constexpr std::int64_t kGestureCooldownMs = 1200;
inline constexpr std::int64_t kTrailKeepMs = 1500;

// What the thread asks of the hooks' side and of the shell.
class GestureLinks {
 public:
  virtual ~GestureLinks() = default;
  // The gate rule for the left Ctrl alone (the right Ctrl never draws).
  virtual bool gate_held(std::int64_t now_ms) = 0;
  // To every page, straight from this thread; a failed emit is ignored.
  virtual void emit(std::string_view event, const support::json::Value& payload) = 0;
  // Hands the boss and dance hotkey registration for the pet window to the
  // main thread; a failure to hand it over is ignored.
  virtual void reregister_hotkeys(platform::WindowHandle pet) = 0;
};

// The hook values the thread shares with the hooks and the hit context.
struct GestureHookValues {
  std::atomic<bool>& cursorOverDesktop;
  std::atomic<bool>& elevatedForeground;
  HooksWatchdogValues watchdog;
  const std::atomic<bool>& bossHotkeyRegistered;
  const std::atomic<bool>& danceHotkeyRegistered;
};

struct GestureThreadPorts {
  platform::Desktop& desktop;
  platform::Input& input;
  platform::Messages& messages;
  platform::Processes& processes;
  core::ProcessClock& clock;  // now, and the sleep between ticks
  DesktopDetection& detection;
  GestureLinks& links;
  // The developer trace; the process's debug log when unset.
  std::function<void(std::string_view)> debug;
  // A thread that cannot be started stops the program with this message.
  std::function<void(std::string_view)> stop_program;
};

class GestureThread {
 public:
  GestureThread(core::AppState& state, GestureHookValues values, GestureThreadPorts ports);
  // Stops and joins the thread (the program keeps its instance to the end).
  ~GestureThread();
  GestureThread(const GestureThread&) = delete;
  GestureThread& operator=(const GestureThread&) = delete;

  // Starts "tovik-gesture" once.
  void spawn();

  // Tick number n (counted from 1, wrapping) at monotonic time `now`.
  void step(std::uint32_t n, std::int64_t now);

  const GestureTrail& trail() const { return trail_; }

 private:
  void thread_main();
  // Sleeps until the next tick that has work and returns its number.
  std::uint32_t sleep_to_next_tick(std::uint32_t tick);
  void probe_cursor();
  void probe_elevation();
  void check_hotkeys();
  // The Ctrl+D hotkey is held exactly while the hooks are judged silent.
  bool dance_hotkey_out_of_step() const;
  void reregister_hotkeys();
  void gate_held_tick(std::int64_t now);
  void gate_up_tick(std::int64_t now);
  void emit_gesture(std::string_view how, std::string_view name, std::int64_t now);
  void debug(std::string_view line) { ports_.debug(line); }

  core::AppState& state_;
  GestureHookValues values_;
  GestureThreadPorts ports_;

  // Touched by the ticks alone.
  GestureTrail trail_;
  std::int64_t last_gesture_ms_ = -kGestureCooldownMs;  // the first gesture may come at once
  bool was_down_ = false;

  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  Thread thread_;
};

}  // namespace tovik::hooks
