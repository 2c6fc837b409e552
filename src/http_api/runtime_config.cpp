// runtime-config.toml and the environment overrides of the local HTTP API.
#include "http_api/runtime_config.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <sstream>

#include <toml++/toml.h>

#include "support/text.hpp"

namespace tovik::http_api {

// Works out the address and port the API should use. The defaults are replaced by the config file
// if it parses as a whole, then by the environment variables, and the resulting host is last
// reduced to a loopback one. The environment is reached through a lookup function, so a caller can
// supply its own in place of this one, which reads the process environment.
EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !support::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  };
}

std::string normalise_listen_host(std::string_view host) {
  if (host.size() == 9 && support::ascii_iequals(host, "localhost")) return std::string(host);
  std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    if ((ntohl(v4.s_addr) >> 24) == 127) return text;
  } else if (in6_addr v6{}; ::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return text;
  }
  return std::string(kDefaultListenHost);
}

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after every digit, so `value` cannot overflow however long the text is: "70000" is
    // refused at its last digit.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::filesystem::path runtime_config_path(const std::filesystem::path& base_dir) {
  return base_dir / "data" / "runtime-config.toml";
}

Result<RuntimeConfig> deserialize_runtime_config(std::string_view toml_text) {
  toml::table table;
  try {
    table = toml::parse(toml_text);
  } catch (const toml::parse_error& error) {
    return fail(std::string("parse runtime config: ") + std::string(error.description()));
  }
  RuntimeConfig config;
  if (auto* node = table.get("listenAddress")) {
    auto* text = node->as_string();
    if (text == nullptr) return fail("parse runtime config: listenAddress is not a string");
    config.listenAddress = text->get();
  }
  if (auto* node = table.get("port")) {
    auto* number = node->as_integer();
    // The range is checked on the 64-bit number, because the cast below would turn 65536 into 0.
    if (number == nullptr || number->get() < 0 || number->get() > 65535) {
      return fail("parse runtime config: port is not an integer from 0 to 65535");
    }
    config.port = static_cast<std::uint16_t>(number->get());
  }
  return config;
}

Result<std::string> serialize_runtime_config(const RuntimeConfig& config) {
  try {
    // toml++ keeps a table's keys sorted, which is the order wanted here.
    toml::table table{{"listenAddress", config.listenAddress},
                      {"port", static_cast<std::int64_t>(config.port)}};
    std::ostringstream out;
    out << table << '\n';
    return out.str();
  } catch (const std::exception& error) {
    return fail(std::string("write runtime config: ") + error.what());
  }
}

RuntimeConfig load_runtime_config(const std::filesystem::path& base_dir, const EnvironmentLookup& environment,
                                  platform::FileServices& files) {
  RuntimeConfig config;
  if (auto text = files.read_file(runtime_config_path(base_dir)); text && support::is_valid_utf8(*text)) {
    // Replaces both values or neither.
    if (auto loaded = deserialize_runtime_config(*text)) config = *loaded;
  }
  if (auto host = environment(kHostVariable); host && !host->empty()) config.listenAddress = *host;
  if (auto port_text = environment(kPortVariable)) {
    // Unusable port text leaves the port from the file or the default in place.
    if (auto port = parse_port_text(*port_text)) config.port = *port;
  }
  // Must stay after both sources, so that neither can bring in a host that is not loopback.
  config.listenAddress = normalise_listen_host(config.listenAddress);
  return config;
}

// Without the variable, a loaded 17640 is kept and 8080 becomes 17631, not the nearest bound.
std::uint16_t choose_base_port(std::uint16_t loaded_port, bool port_variable_set) {
  if (port_variable_set) return loaded_port;
  if (loaded_port >= kDefaultBasePort && loaded_port <= kHighestBasePort) return loaded_port;
  return kDefaultBasePort;
}

}  // namespace tovik::http_api
