// The origin gate of the local HTTP API.
#include "http_api/origin_gate.hpp"

#include "support/url/url_policy.hpp"
#include "support/text.hpp"
#include "support/url.hpp"

namespace tovik::http_api {

bool origin_passes(std::string_view origin, std::span<const std::string> page_origins) {
  for (std::string_view trusted : kTrustedPageOrigins) {
    if (support::ascii_iequals(origin, trusted)) return true;
  }
  for (const auto& trusted : page_origins) {
    if (support::ascii_iequals(origin, trusted)) return true;
  }
  // Reached only by origins that equal no page origin.
  auto url = support::Url::parse(origin);
  if (!url) return false;
  if (!url->pathname().empty() && url->pathname() != "/") return false;
  return support::url::is_allowed_url(*url);
}

}  // namespace tovik::http_api
