// Link-scheme argument, its parser and the hand-off to a running instance.
#include "app/link_handoff.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/http_client.hpp"
#include "support/json.hpp"
#include "support/url.hpp"
#include "support/url/form_urlencoded.hpp"

namespace tovik::app {

namespace {

// Ten letters of the scheme plus three for "://". It has to change together with kLinkScheme: with
// unequal lengths ascii_iequals would reject every argument.
constexpr std::size_t kPrefixLength = 13;  // "tovikfelba://"

// Folds only A to Z, whatever the locale; all other bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint16_t> default_handoff_ports() {
  std::vector<std::uint16_t> ports;
  // The counter is wider than a port, so the loop would still end with a highest port of 65535,
  // where a 16-bit counter would wrap to 0.
  for (unsigned p = http_api::kDefaultBasePort; p <= http_api::kHighestBasePort; ++p) {
    ports.push_back(static_cast<std::uint16_t>(p));
  }
  return ports;
}

bool is_link_argument(std::string_view argument) {
  if (argument.size() < kPrefixLength) return false;
  return ascii_iequals(argument.substr(0, kPrefixLength), fmt::format("{}://", kLinkScheme));
}

std::optional<std::string> find_link_argument(std::span<const std::string> arguments) {
  for (const auto& argument : arguments) {
    if (is_link_argument(argument)) return argument;
  }
  return std::nullopt;
}

// Each check rules out one part of the link before the query is read. With the query
// "x=1&url=a%2Fb&url=c" the result is "a/b": the first pair has another name and the third is
// never reached.
std::optional<std::string> parse_deep_link(std::string_view argument) {
  auto url = support::Url::parse(argument);
  if (!url) return std::nullopt;
  if (url->scheme() != kLinkScheme) return std::nullopt;
  const auto host = url->host_text();
  if (!host || !ascii_iequals(*host, kLinkHost)) return std::nullopt;
  if (url->has_opaque_path()) return std::nullopt;
  const std::string_view path = url->pathname();
  if (!path.empty() && path != "/") return std::nullopt;
  const auto query = url->query();
  if (!query) return std::nullopt;
  for (auto& [name, value] : support::url::parse_form_urlencoded(*query)) {
    // An empty value still counts as found: "url=" gives an empty string, not nullopt, so callers
    // have to tell the two apart.
    if (name == kLinkUrlKey) return std::move(value);
  }
  return std::nullopt;
}

std::vector<std::uint16_t> handoff_ports(std::span<const std::uint16_t> fixed_ports, std::uint16_t configured_port) {
  std::vector<std::uint16_t> ports(fixed_ports.begin(), fixed_ports.end());
  // Keeps a port from being tried, and its timeouts waited out, twice. Fixed ports 1, 2, 3 with 2
  // configured stay three; with 9 configured they become 1, 2, 3, 9.
  if (std::find(ports.begin(), ports.end(), configured_port) == ports.end()) ports.push_back(configured_port);
  return ports;
}

bool forward_deep_link(const std::filesystem::path& base_dir, const std::string& package_link,
                       const HandoffOptions& options) {
  auto client = support::HttpClient::create();
  if (!client) return false;
  const std::string body = support::json::to_compact(support::json::Value{{std::string(kLinkUrlKey), package_link}});
  const auto config = http_api::load_runtime_config(base_dir, options.environment);
  // Blocks the caller while the ports are tried one by one. The short connect timeout limits the
  // wait on a port that does not accept; one that accepts and stays silent can hold the call for
  // the whole request timeout.
  for (const std::uint16_t port : handoff_ports(options.fixed_ports, config.port)) {
    auto url = support::Url::parse(fmt::format("http://127.0.0.1:{}/api/site-import", port));
    if (!url) continue;
    support::HttpRequest request;
    request.method = "POST";
    request.url = std::move(*url);
    request.headers.set("Content-Type", "application/json");
    request.body = body;
    request.connect_timeout = options.connect_timeout;
    request.total_timeout = options.request_timeout;
    auto reply = client->send(request);
    if (!reply) continue;
    // Another program may be listening on this port, so a reply without the marker is no hand-off
    // and the search goes on.
    if (reply->body.find(kHandoffMarker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tovik::app
