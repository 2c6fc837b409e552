// The one record of process-wide state: folders, the two data stores, the
// cached window geometry, the input and boss-key state, the pages that
// reported alive, the login entry, the pet's hit region and the local API's
// port. Built once before the shell starts and shared by reference count.
//
// Everything the input hooks read is a lone atomic word read without a lock
// and without ordering between fields; a reader may see a rectangle half
// updated and accepts that.
#pragma once

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/settings_store.hpp"
#include "hooks/hit_region.hpp"
#include "pets/intimacy_store.hpp"
#include "platform/types.hpp"
#include "support/poisonable_mutex.hpp"

namespace tovik::core {

// -1 in a time field means "never".
inline constexpr std::int64_t kNoTime = -1;
// Any byte but 0 and 1 in a sticky answer means "no answer yet".
inline constexpr std::uint8_t kNoStickyAnswer = 255;

struct AtomicRect {
  std::atomic<std::int32_t> x{0};
  std::atomic<std::int32_t> y{0};
  std::atomic<std::int32_t> width{0};
  std::atomic<std::int32_t> height{0};
};

// The left-Ctrl gate's inputs.
struct GateTracker {
  std::atomic<std::int64_t> lastCtrlDownMs{kNoTime};  // monotonic_ms of the last key-down
  std::atomic<bool> released{true};                   // the key went up after that key-down
  std::atomic<bool> rawHeld{false};                   // raw input reports the key held
};

// The settings values the record starts from, as loaded.
struct AppStartValues {
  bool bossKeyEnabled = true;
  bool clickThroughEnabled = true;
};

class AppState {
 public:
  AppState(std::filesystem::path base_dir, std::filesystem::path assets_dir, SettingsStore settings_store,
           pets::IntimacyStore intimacy_store, std::chrono::nanoseconds started_at, AppStartValues start);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Never changed after building.
  const std::filesystem::path baseDir;
  const std::filesystem::path assetsDir;
  SettingsStore settings;
  pets::IntimacyStore intimacy;
  const std::chrono::nanoseconds startedAt;  // on the monotonic clock

  // Window geometry, written by the window layer, read by the input hooks.
  std::atomic<std::uint64_t> scaleFactor{std::bit_cast<std::uint64_t>(0.0)};  // bits of a double
  std::atomic<platform::WindowHandle> petHwnd{};  // none: not ready
  std::atomic<platform::WindowHandle> menuHwnd{};
  AtomicRect petRect;
  AtomicRect menuRect;
  std::atomic<bool> petVisible{false};

  // Input and boss-key state, written only by the input code.
  GateTracker gate;
  std::atomic<std::int64_t> lastQDownMs{kNoTime};  // changed with exchanges
  std::atomic<std::int64_t> lastBossToggleMs{kNoTime};
  std::atomic<std::int64_t> lastSyncAppliedMs{kNoTime};
  std::atomic<bool> bossEnabled;
  std::atomic<bool> bossActive{false};
  std::atomic<bool> qHeld{false};  // changed with exchanges

  PoisonableMutex<std::unordered_set<std::string>> aliveWindows;
  PoisonableMutex<std::string> loginEntry;  // empty: none
  PoisonableMutex<hooks::PetHitRegion> hitRegion;

  std::atomic<std::uint16_t> httpPort{0};  // 0 while the local API is not listening
  std::atomic<bool> clickThroughEnabled;
  std::atomic<std::uint8_t> overDesktopSticky{kNoStickyAnswer};
  std::atomic<std::uint8_t> petOverDesktopSticky{kNoStickyAnswer};

  double scale_factor() const { return std::bit_cast<double>(scaleFactor.load()); }
  void set_scale_factor(double value) { scaleFactor.store(std::bit_cast<std::uint64_t>(value)); }
};

static_assert(std::atomic<platform::WindowHandle>::is_always_lock_free);

}  // namespace tovik::core
