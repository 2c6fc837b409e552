// The origin gate of the local HTTP API.
#include "http_api/origin_gate.hpp"

#include <mutex>
#include <vector>

#include "auth/url_policy.hpp"
#include "support/text.hpp"
#include "support/url.hpp"

namespace tovik::http_api {

namespace {

struct AddedOrigins {
  std::mutex mutex;
  std::vector<std::string> origins;
};

AddedOrigins& added_origins() {
  static AddedOrigins added;
  return added;
}

}  // namespace

void trust_page_origin(std::string origin) {
  auto& added = added_origins();
  std::lock_guard hold(added.mutex);
  for (const auto& known : added.origins) {
    if (support::ascii_iequals(known, origin)) return;
  }
  added.origins.push_back(std::move(origin));
}

bool origin_passes(std::string_view origin) {
  for (std::string_view trusted : kTrustedPageOrigins) {
    if (support::ascii_iequals(origin, trusted)) return true;
  }
  {
    auto& added = added_origins();
    std::lock_guard hold(added.mutex);
    for (const auto& trusted : added.origins) {
      if (support::ascii_iequals(origin, trusted)) return true;
    }
  }
  auto url = support::Url::parse(origin);
  if (!url) return false;
  if (!url->pathname().empty() && url->pathname() != "/") return false;
  return auth::is_allowed_url(*url);
}

}  // namespace tovik::http_api
