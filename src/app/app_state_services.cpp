// Filling the local HTTP API's services from AppState.
#include "app/app_state_services.hpp"

#include <chrono>

namespace tovik::app {

http_api::StatusSnapshot status_snapshot(core::AppState& state, platform::Clock& clock) {
  // One snapshot supplies the pet, language and visibility, so those three agree with each other.
  // The boss mode and port are separate relaxed loads and may be from a slightly different moment.
  const core::PetSettings settings = core::snapshot_settings(state.settings);
  // A zero or negative difference becomes 0 below, as casting a negative count to unsigned would
  // give a huge uptime. Part seconds are dropped: 1.9 s reports 1.
  const auto elapsed = clock.monotonic_now() - state.startedAt;
  return http_api::StatusSnapshot{
      .activePetId = settings.activePetId,
      .language = settings.language,
      .petVisible = settings.petVisible,
      .bossMode = state.bossActive.load(std::memory_order_relaxed),
      .port = state.httpPort.load(std::memory_order_relaxed),
      .uptimeSecs = elapsed.count() <= 0
                        ? 0
                        : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()),
  };
}

http_api::HttpApiServices services_for_app_state(std::shared_ptr<core::AppState> state, platform::Clock& clock) {
  http_api::HttpApiServices services;
  services.base_dir = state->baseDir;
  services.assets_dir = state->assetsDir;
  // The callback shares ownership of the state but only refers to the clock, which must outlive
  // the services.
  services.status_snapshot = [state, &clock] { return status_snapshot(*state, clock); };
  return services;
}

}  // namespace tovik::app
