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
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/settings_store.hpp"
#include "core/input_state.hpp"
#include "core/intimacy_store.hpp"
#include "platform/types.hpp"
#include "support/poisonable_mutex.hpp"

namespace tovik::core {

using core::kNoStickyAnswer;
using core::kNoTime;

// The settings values the record starts from, as loaded.
struct AppStartValues {
  bool bossKeyEnabled = true;
  bool clickThroughEnabled = true;
};

// The input fields (window geometry, gate, boss key, hit region, click-through
// copy, over-desktop answers) are the input code's own record.
class AppState : public core::InputState {
 public:
  AppState(std::filesystem::path base_dir, std::filesystem::path assets_dir, SettingsStore settings_store,
           core::IntimacyStore intimacy_store, std::chrono::nanoseconds started_at, AppStartValues start);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Never changed after building.
  const std::filesystem::path baseDir;
  const std::filesystem::path assetsDir;
  SettingsStore settings;
  core::IntimacyStore intimacy;
  const std::chrono::nanoseconds startedAt;  // on the monotonic clock

  PoisonableMutex<std::unordered_set<std::string>> aliveWindows;
  PoisonableMutex<std::string> loginEntry;  // empty: none

  std::atomic<std::uint16_t> httpPort{0};  // 0 while the local API is not listening
};

}  // namespace tovik::core
