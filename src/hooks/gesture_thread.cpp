// The gesture thread's tick and loop.
#include "hooks/gesture_thread.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/debug_log.hpp"
#include "hooks/foreground_elevation.hpp"

namespace tovik::hooks {

namespace {

void stop_with_message(std::string_view message) {
  std::fprintf(stderr, "[tovik] %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

// The watchdog's and the hotkey check's ticks are multiples of five as well.
bool has_scheduled_work(std::uint32_t n) { return n % kCursorProbeEvery == 0 || n % kElevationProbeEvery == 0; }

}  // namespace

GestureThread::GestureThread(core::AppState& state, GestureHookValues values, GestureThreadPorts ports)
    : state_(state), values_(values), ports_(std::move(ports)) {
  if (!ports_.debug) ports_.debug = [](std::string_view line) { core::debug_log(line); };
  if (!ports_.stop_program) ports_.stop_program = stop_with_message;
}

GestureThread::~GestureThread() {
  stop_.store(true);
  state_.gate.pressed.ring();  // ends a rest at once
  if (thread_.joinable()) thread_.join();
}

void GestureThread::spawn() {
  if (started_.exchange(true)) return;
  auto thread = spawn_thread({.name = "tovik-gesture"}, [this] { thread_main(); });
  if (!thread) {
    started_.store(false);
    ports_.stop_program("spawn gesture thread");
    return;
  }
  thread_ = std::move(*thread);
}

void GestureThread::thread_main() {
  debug("gesture pump started");
  std::uint32_t tick = 0;
  while (!stop_.load()) {
    tick = sleep_to_next_tick(tick);
    if (stop_.load()) break;
    step(tick, static_cast<std::int64_t>(ports_.clock.monotonic_ms()));
  }
}

std::uint32_t GestureThread::sleep_to_next_tick(std::uint32_t tick) {
  platform::Clock& clock = ports_.clock.clock();
  const std::chrono::nanoseconds tick_length = std::chrono::milliseconds(kGestureTickMs);
  // While the gate is up and no trail is kept, a tick without a probe does
  // nothing, so the thread sleeps through those ticks (seven in ten) to the
  // next probe's. A left-Ctrl make rings the gate's bell, and the ticks go on
  // from the one due next on the same grid. A gate the input code never saw
  // go down is found at the next probe's tick.
  std::uint32_t due = tick + 1;
  if (trail_.empty() && !was_down_) {
    while (!has_scheduled_work(due)) ++due;
  }
  if (due == tick + 1) {
    clock.sleep_for(tick_length);
    return due;
  }
  const auto rest_began = clock.monotonic_now();
  if (!clock.sleep_or_wake(tick_length * (due - tick), state_.gate.pressed)) return due;
  const auto rested = clock.monotonic_now() - rest_began;
  clock.sleep_for(tick_length - rested % tick_length);
  return tick + 1 + static_cast<std::uint32_t>(rested / tick_length);
}

void GestureThread::step(std::uint32_t n, std::int64_t now) {
  if (n % kCursorProbeEvery == 0) probe_cursor();
  if (n % kElevationProbeEvery == 0) probe_elevation();
  if (n % kWatchdogEvery == 0) {
    (void)check_hooks(ports_.input, ports_.messages, values_.watchdog, ports_.debug);
    // The Ctrl+D fallback follows the verdict at once, not at the next
    // re-registration half a minute later.
    if (dance_hotkey_out_of_step()) reregister_hotkeys();
  }
  if (n % kHotkeyCheckEvery == kHotkeyCheckAt) check_hotkeys();

  if (state_.bossActive.load()) {
    trail_.clear();
    was_down_ = false;
    return;
  }
  if (ports_.links.gate_held(now)) {
    gate_held_tick(now);
  } else {
    gate_up_tick(now);
  }
}

void GestureThread::probe_cursor() {
  if (auto cursor = ports_.input.cursor_position()) {
    values_.cursorOverDesktop.store(ports_.detection.is_over_desktop_at(*cursor).over);
  }
}

void GestureThread::probe_elevation() {
  const bool elevated = is_foreground_elevated(ports_.desktop, ports_.processes);
  if (values_.elevatedForeground.exchange(elevated) != elevated) {
    debug(fmt::format("elevated-foreground -> {}", elevated));
  }
}

bool GestureThread::dance_hotkey_out_of_step() const {
  return values_.danceHotkeyRegistered.load() != values_.watchdog.hooksSilent.load();
}

void GestureThread::check_hotkeys() {
  const bool boss_missing = state_.bossEnabled.load() && !values_.bossHotkeyRegistered.load();
  if (boss_missing || dance_hotkey_out_of_step()) reregister_hotkeys();
}

void GestureThread::reregister_hotkeys() {
  if (const platform::WindowHandle pet = state_.petHwnd.load()) ports_.links.reregister_hotkeys(pet);
}

void GestureThread::gate_held_tick(std::int64_t now) {
  if (!was_down_) debug("gate down");
  was_down_ = true;
  if (auto cursor = ports_.input.cursor_position()) {
    trail_.push_back({static_cast<double>(cursor->x), static_cast<double>(cursor->y), now});
  }
  std::erase_if(trail_, [now](const GesturePoint& p) { return now - p.t > kTrailKeepMs; });
  if (now - last_gesture_ms_ < kGestureCooldownMs) return;
  if (auto name = classify_hold_gesture(trail_)) emit_gesture("hold", *name, now);
}

void GestureThread::gate_up_tick(std::int64_t now) {
  if (was_down_) debug(fmt::format("gate up, trail={}", trail_.size()));
  was_down_ = false;
  if (trail_.empty()) return;
  if (now - last_gesture_ms_ < kGestureCooldownMs) {
    trail_.clear();
    return;
  }
  auto name = classify_release_gesture(trail_);
  if (!name) {
    debug(fmt::format("release classify: none (trail={})", trail_.size()));
    trail_.clear();
    return;
  }
  emit_gesture("release", *name, now);
}

void GestureThread::emit_gesture(std::string_view how, std::string_view name, std::int64_t now) {
  debug(fmt::format("emit({}): {}", how, name));
  ports_.links.emit(kPetGestureEvent, support::json::Value{{"gesture", name}});
  trail_.clear();
  last_gesture_ms_ = now;
}

}  // namespace tovik::hooks
