// An AppState on a temporary base folder, built the way the start-up routine
// builds it, with the settings services of a SettingsFixture.
#pragma once

#include <memory>

#include "core/app_state.hpp"
#include "support/settings_fixture.hpp"

namespace tovik::testing {

inline std::shared_ptr<core::AppState> make_test_app_state(SettingsFixture& fixture) {
  auto store = core::load_settings(fixture.base.path(), fixture.services());
  const auto start = core::snapshot_settings(store);
  return std::make_shared<core::AppState>(
      fixture.base.path(), fixture.base / "assets", std::move(store),
      core::IntimacyStore(fixture.base / "data" / "intimacy.toml", {}), fixture.clock.monotonic_now(),
      core::AppStartValues{.bossKeyEnabled = start.bossKeyEnabled,
                           .clickThroughEnabled = start.clickThroughEnabled});
}

}  // namespace tovik::testing
