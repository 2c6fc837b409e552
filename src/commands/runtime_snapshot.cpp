// The runtime snapshot.
#include "commands/runtime_snapshot.hpp"

namespace tovik::commands {

// Gathers the values of one status answer and turns them into an ordered JSON object, whose key
// order is the order of the assignments.
RuntimeSnapshot get_runtime_snapshot(core::AppState& state, platform::Clock& clock, std::string version,
                                     std::string identifier) {
  const auto elapsed = clock.monotonic_now() - state.startedAt;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // Whole seconds, cut off: 61.9 s gives 61. A negative difference gives 0, since the cast to
  // unsigned would turn it into a huge number.
  return RuntimeSnapshot{std::move(version), std::move(identifier), state.httpPort.load(),
                         seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0};
}

support::json::OrderedValue runtime_snapshot_to_json(const RuntimeSnapshot& s) {
  support::json::OrderedValue out = support::json::OrderedValue::object();
  out["version"] = s.version;
  out["identifier"] = s.identifier;
  out["httpPort"] = s.httpPort;
  out["uptimeSecs"] = s.uptimeSecs;
  return out;
}

}  // namespace tovik::commands
