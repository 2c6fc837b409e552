// The one road to the maker's account service: the primary host first, the
// secondary one only when the primary cannot be reached or answers 500, 502 or
// 504, and the reply read into a status and a JSON body.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/http_client.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::auth {

// Where the service lives and how long a request may take. A release build only
// ever uses release_service_config(); tests build their own.
struct ServiceConfig {
  std::array<std::string, 2> base_urls;  // tried in this order; no port, path or closing "/"
  std::chrono::milliseconds timeout{20000};
};

// "https://" with each of the two service hosts fixed at build time.
const ServiceConfig& release_service_config();

struct ApiResponse {
  std::uint16_t status = 0;
  support::json::Value body;  // null when empty, unreadable or not JSON
};

// The error texts of this client.
std::string network_error(std::string_view cause);  // "network: {}"
std::string server_error(std::uint16_t status);     // "server: HTTP {}"

// A client with the redirect policy installed (check_redirect_target);
// "network: {}" when it cannot be built.
Result<support::HttpClient> build_api_client();

// Sends `method` to each base URL followed by `target` (a path, perhaps with a
// query) in turn, with the service's time limits, and applies the failover
// rule: the first reply whose status is not 500, 502 or 504, or the error of
// the last host tried.
Result<support::HttpResponse> send_with_failover(const ServiceConfig& service, support::HttpClient& client,
                                                 std::string_view method, std::string_view target,
                                                 const support::HttpHeaders& headers, const std::string& body = {});

// GET base + path; "Authorization: Bearer {token}" unless the token is empty.
Result<support::HttpResponse> api_get(std::string_view path, std::string_view token,
                                   const ServiceConfig& service = release_service_config());

// POST base + path with the body as compact JSON (keys in ascending order),
// written once and sent to both hosts alike.
Result<support::HttpResponse> api_post_json(std::string_view path, const support::json::Value& body,
                                         std::string_view token,
                                         const ServiceConfig& service = release_service_config());

// Never fails: an unreadable or non-JSON body reads as null, the status stays.
ApiResponse read_api_response(support::HttpResponse&& reply);

// The ASCII digits and "+" signs of the text, in their order.
std::string filter_phone_number(std::string_view text);

}  // namespace tovik::auth
