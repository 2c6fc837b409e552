// The local HTTP API's view of the running program: folders and status from
// the shared AppState. The pet-content operations are added by their owner.
#pragma once

#include <memory>

#include "core/app_state.hpp"
#include "http_api/services.hpp"
#include "platform/clock.hpp"

namespace tovik::app {

// The services keep a reference to `state` for as long as any copy lives;
// uptime is measured on `clock`, the clock `startedAt` was taken from.
http_api::HttpApiServices services_for_app_state(std::shared_ptr<core::AppState> state,
                                       platform::Clock& clock = platform::default_clock());

// The status route's values now.
http_api::StatusSnapshot status_snapshot(core::AppState& state, platform::Clock& clock);

}  // namespace tovik::app
