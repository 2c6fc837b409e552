// The input fields of the application state: the cached pet and menu window
// geometry, the left-Ctrl gate, the boss-key times and flags, the hit region,
// the click-through copy and the last over-desktop answers.
//
// Each field is one atomic word read and written without a lock and without
// ordering between fields: a reader may see a state one event old, or a
// rectangle whose members come from two updates, and accepts that. The hit
// region and the gate's doorbell are the locked parts.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>

#include "core/hit_region.hpp"
#include "platform/input.hpp"
#include "platform/types.hpp"
#include "support/doorbell.hpp"
#include "support/poisonable_mutex.hpp"

namespace tovik::core {

// -1 in a time field means "never".
inline constexpr std::int64_t kNoTime = -1;
// Any byte but 0 and 1 in a sticky answer means "no answer yet".
inline constexpr std::uint8_t kNoStickyAnswer = 255;

struct RectValue {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const RectValue&) const = default;
};

struct AtomicRect {
  std::atomic<std::int32_t> x{0};
  std::atomic<std::int32_t> y{0};
  std::atomic<std::int32_t> width{0};
  std::atomic<std::int32_t> height{0};

  RectValue load() const { return {x.load(), y.load(), width.load(), height.load()}; }
  void store(RectValue r) {
    x.store(r.x);
    y.store(r.y);
    width.store(r.width);
    height.store(r.height);
  }
};

// The left-Ctrl gate's inputs.
struct GateTracker {
  std::atomic<std::int64_t> lastCtrlDownMs{kNoTime};  // last key-down (repeats too), monotonic ms
  std::atomic<bool> released{true};                   // a non-key-down event came after it
  std::atomic<bool> rawHeld{false};                   // raw input last reported a make
  // Rung by the input code at every left-Ctrl make: the gesture thread rests
  // between its probes while the gate is up and starts sampling at this ring.
  support::Doorbell pressed;
};

// How long a left-Ctrl key-down holds the gate without a release.
inline constexpr std::int64_t kGateHoldMs = 500;

struct InputState {
  InputState(bool boss_key_enabled, bool click_through_enabled)
      : bossEnabled(boss_key_enabled), clickThroughEnabled(click_through_enabled) {}
  InputState(const InputState&) = delete;
  InputState& operator=(const InputState&) = delete;

  // Written by the window layer, never by the input code.
  std::atomic<std::uint64_t> scaleFactor{std::bit_cast<std::uint64_t>(0.0)};  // bits of a double
  std::atomic<platform::WindowHandle> petHwnd{};   // none: not ready
  std::atomic<platform::WindowHandle> menuHwnd{};  // while the menu is open
  AtomicRect petRect;
  AtomicRect menuRect;  // as last placed
  std::atomic<bool> petVisible{false};

  GateTracker gate;
  std::atomic<std::int64_t> lastQDownMs{kNoTime};  // changed with exchanges
  std::atomic<std::int64_t> lastBossToggleMs{kNoTime};
  std::atomic<std::int64_t> lastSyncAppliedMs{kNoTime};
  std::atomic<bool> bossEnabled;        // copy of the setting bossKeyEnabled
  std::atomic<bool> bossActive{false};  // boss mode is hiding the windows
  std::atomic<bool> qHeld{false};       // changed with exchanges

  PoisonableMutex<PetHitRegion> hitRegion;

  std::atomic<bool> clickThroughEnabled;  // copy of the setting clickThroughEnabled
  std::atomic<std::uint8_t> overDesktopSticky{kNoStickyAnswer};
  std::atomic<std::uint8_t> petOverDesktopSticky{kNoStickyAnswer};

  double scale_factor() const { return std::bit_cast<double>(scaleFactor.load()); }
  void set_scale_factor(double value) { scaleFactor.store(std::bit_cast<std::uint64_t>(value)); }
  platform::WindowHandle pet_window() const { return petHwnd.load(); }
  platform::WindowHandle menu_window() const { return menuHwnd.load(); }
};

static_assert(std::atomic<platform::WindowHandle>::is_always_lock_free);

// The gate rule, for the left Ctrl only: a key-down under 500 ms old that was not
// released, else the system's key state (read only when the first step does
// not answer). Raw input's held flag counts only while the key state backs it;
// a flag left by a lost release is cleared here.
bool hook_gate_modifier_held(GateTracker& gate, std::int64_t now_ms, platform::Input& input);

// The page command: the gate rule on the state's tracker. Never fails.
bool is_gate_modifier_pressed(InputState& state, std::int64_t now_ms, platform::Input& input);

// A sticky answer byte: 0 false, 1 true, anything else none yet.
std::optional<bool> sticky_answer(std::uint8_t value);

}  // namespace tovik::core
