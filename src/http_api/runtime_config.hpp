// Where the local HTTP API listens: runtime-config.toml in the data folder,
// overridden by TOVIKFELBA_RUNTIME_HOST and TOVIKFELBA_RUNTIME_PORT, the host
// always reduced to a loopback address.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_services.hpp"
#include "support/result.hpp"

namespace tovik::http_api {

inline constexpr std::string_view kDefaultListenHost = "127.0.0.1";
inline constexpr std::uint16_t kDefaultBasePort = 17631;
inline constexpr std::uint16_t kHighestBasePort = 17641;
inline constexpr std::uint16_t kPortsPerStart = 11;
inline constexpr std::string_view kHostVariable = "TOVIKFELBA_RUNTIME_HOST";
inline constexpr std::string_view kPortVariable = "TOVIKFELBA_RUNTIME_PORT";

struct RuntimeConfig {
  std::string listenAddress = std::string(kDefaultListenHost);
  std::uint16_t port = kDefaultBasePort;

  bool operator==(const RuntimeConfig&) const = default;
};

// The value of an environment variable; none when it is unset or not valid
// UTF-8.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentLookup process_environment();

// "localhost" in any letter case and textual loopback addresses stay as they
// are; everything else becomes "127.0.0.1".
std::string normalise_listen_host(std::string_view host);

// One optional "+", then digits only, at most 65535; leading zeros allowed.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

std::filesystem::path runtime_config_path(const std::filesystem::path& base_dir);

// A missing key takes its default; a key of the wrong type or out of range
// fails the whole document. Other keys are ignored.
Result<RuntimeConfig> deserialize_runtime_config(std::string_view toml_text);
// `listenAddress` then `port`, one key per line.
Result<std::string> serialize_runtime_config(const RuntimeConfig& config);

// Never fails and never writes: a missing or unusable file gives the defaults.
RuntimeConfig load_runtime_config(const std::filesystem::path& base_dir,
                                  const EnvironmentLookup& environment = process_environment(),
                                  platform::FileServices& files = platform::default_file_services());

// The first port the bind loop tries: the loaded port, clamped to the base
// range unless the port variable is set at all.
std::uint16_t choose_base_port(std::uint16_t loaded_port, bool port_variable_set);

}  // namespace tovik::http_api
