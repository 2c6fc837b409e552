// A pet-package link of the program's own scheme ("tovikfelba://import?url=…")
// given on the command line: finding it among the arguments, reading the
// package link out of it, and handing it to an instance that is already
// running, through that instance's local HTTP API.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http_api/runtime_config.hpp"

namespace tovik::app {

inline constexpr std::string_view kLinkScheme = "tovikfelba";
inline constexpr std::string_view kLinkHost = "import";
inline constexpr std::string_view kLinkUrlKey = "url";
// Every reply of the running instance's import route carries it, whatever the import's outcome.
inline constexpr std::string_view kHandoffMarker = "tovikfelba-http";

// The ports a running instance may listen on, tried in this order.
std::vector<std::uint16_t> default_handoff_ports();

struct HandoffOptions {
  std::vector<std::uint16_t> fixed_ports = default_handoff_ports();
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(2)};
  // Sending the request and reading the whole reply.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(90)};
  // Where the runtime configuration's port variable is read.
  http_api::EnvironmentLookup environment = http_api::process_environment();
};

// At least 13 bytes, the first 13 being "tovikfelba://" in any ASCII case.
bool is_link_argument(std::string_view argument);

// The first argument (the program's path included) that is a link argument;
// the ones after it are never looked at, even when this one proves malformed.
std::optional<std::string> find_link_argument(std::span<const std::string> arguments);

// The package link: the decoded value of the first query pair named exactly
// "url" of a link with host "import" (any case) and an empty or "/" path. None
// for anything else.
std::optional<std::string> parse_deep_link(std::string_view argument);

// The fixed ports, then the configured port when it is not among them.
std::vector<std::uint16_t> handoff_ports(std::span<const std::uint16_t> fixed_ports, std::uint16_t configured_port);

// POSTs {"url": link} to /api/site-import on 127.0.0.1 at each port in turn;
// true at the first reply whose body holds the marker (its status is not
// looked at). Every failure moves on to the next port; nothing is reported.
bool forward_deep_link(const std::filesystem::path& base_dir, const std::string& package_link,
                       const HandoffOptions& options = {});

}  // namespace tovik::app
