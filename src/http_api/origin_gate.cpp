// The origin gate of the local HTTP API.
#include "http_api/origin_gate.hpp"

#include <fmt/format.h>

#include "support/url/url_policy.hpp"
#include "support/text.hpp"
#include "support/url.hpp"

namespace tovik::http_api {

bool origin_passes(std::string_view origin, std::span<const std::string> page_origins) {
  for (unsigned char c : origin) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  for (std::string_view trusted : kTrustedPageOrigins) {
    if (support::ascii_iequals(origin, trusted)) return true;
  }
  for (const auto& trusted : page_origins) {
    if (support::ascii_iequals(origin, trusted)) return true;
  }
  auto url = support::Url::parse(origin);
  if (!url) return false;
  if (!url->pathname().empty() && url->pathname() != "/") return false;
  return support::url::is_allowed_url(*url);
}

bool host_passes(std::string_view host, std::uint16_t port, std::string_view listen_host) {
  const std::string listen =
      listen_host.find(':') != std::string_view::npos ? fmt::format("[{}]", listen_host) : std::string(listen_host);
  for (std::string_view name : {std::string_view("127.0.0.1"), std::string_view("localhost"),
                                std::string_view("[::1]"), std::string_view(listen)}) {
    if (!name.empty() && support::ascii_iequals(host, fmt::format("{}:{}", name, port))) return true;
  }
  return false;
}

}  // namespace tovik::http_api
