// Building the process-wide state record.
#include "core/app_state.hpp"

namespace tovik::core {

// Moves the folders and both stores into the record and seeds the input state's boss-key and
// click-through switches from the loaded settings; aliveWindows, loginEntry and httpPort start
// from their in-class defaults.
AppState::AppState(std::filesystem::path base_dir, std::filesystem::path assets_dir, SettingsStore settings_store,
                   core::IntimacyStore intimacy_store, std::chrono::nanoseconds started_at, AppStartValues start)
    : core::InputState(start.bossKeyEnabled, start.clickThroughEnabled),
      baseDir(std::move(base_dir)),
      assetsDir(std::move(assets_dir)),
      settings(std::move(settings_store)),
      intimacy(std::move(intimacy_store)),
      startedAt(started_at) {}

}  // namespace tovik::core
