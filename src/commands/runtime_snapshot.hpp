// The pages' view of the running program: version, identifier, the local
// API's port (0 until it listens) and the uptime since AppState was built.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_state.hpp"
#include "platform/clock.hpp"
#include "support/json.hpp"

namespace tovik::commands {

struct RuntimeSnapshot {
  std::string version;
  std::string identifier;
  std::uint16_t httpPort = 0;
  std::uint64_t uptimeSecs = 0;
};

RuntimeSnapshot get_runtime_snapshot(core::AppState& state, platform::Clock& clock, std::string version,
                                     std::string identifier);

// {version, identifier, httpPort, uptimeSecs}, in that order.
support::json::OrderedValue runtime_snapshot_to_json(const RuntimeSnapshot& snapshot);

}  // namespace tovik::commands
