// The origin gate of the local HTTP API.
#include "http_api/origin_gate.hpp"

#include "support/text.hpp"

namespace tovik::http_api {

bool origin_passes(std::string_view origin,
                   const std::function<bool(std::string_view)>& on_allow_list) {
  for (std::string_view trusted : kTrustedPageOrigins) {
    if (support::ascii_iequals(origin, trusted)) return true;
  }
  return on_allow_list && on_allow_list(origin);
}

}  // namespace tovik::http_api
