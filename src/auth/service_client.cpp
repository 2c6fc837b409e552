/*
 * Carries requests to the account service and reads what comes back. api_get and api_post_json
 * each build a client for the one call, prepare the headers and leave the choice of host to
 * send_with_failover. Their result is either a reply or a finished error text; read_api_response
 * then takes the reply apart for the caller.
 */
#include "auth/service_client.hpp"

#include <fmt/format.h>

#include "support/url/url_policy.hpp"
#include "build_settings.hpp"
#include "support/text.hpp"
#include "support/url.hpp"

namespace tovik::auth {

namespace json = support::json;

const ServiceConfig& release_service_config() {
  // Built once, on the first call, and kept until the program ends, so the reference stays valid
  // as a default argument.
  static const ServiceConfig config{
      .base_urls = {fmt::format("https://{}", build::kPrimaryHost),
                    fmt::format("https://{}", build::kSecondaryHost)},
      .timeout = std::chrono::milliseconds(20000),
  };
  return config;
}

std::string network_error(std::string_view cause) { return fmt::format("network: {}", cause); }

std::string server_error(std::uint16_t status) { return fmt::format("server: HTTP {}", status); }

Result<support::HttpClient> build_api_client() {
  auto client = support::HttpClient::create({.redirect_policy = &support::url::check_redirect_target});
  if (!client) return fail(network_error(client.error()));
  return client;
}

Result<support::HttpResponse> send_with_failover(const ServiceConfig& service, support::HttpClient& client,
                                                 std::string_view method, std::string_view target,
                                                 const support::HttpHeaders& headers, const std::string& body) {
  // Holds only the latest failure: if the first host answers 502 and the second cannot be reached,
  // the caller sees the second one's "network: " text.
  std::string last_error;
  for (const std::string& base : service.base_urls) {
    auto url = support::Url::parse(base + std::string(target));
    if (!url) {
      last_error = network_error(url.error());
      continue;
    }
    // Built afresh for each host, with copies of the headers and the body, since a second attempt
    // may need them again.
    support::HttpRequest request{
        .method = std::string(method),
        .url = std::move(*url),
        .headers = headers,
        .body = body,
        .head_timeout = service.timeout,
        .body_timeout = service.timeout,
        // Once a host has answered, its reply stands even when the body breaks
        // off: the request is not sent again to the other host.
        .keep_broken_body = true,
    };
    auto reply = client.send(request);
    if (!reply) {
      last_error = network_error(reply.error().message);
      continue;
    }
    // Other statuses, 401 and 503 among them, count as the service's answer and are returned
    // without trying the next host.
    if (reply->status == 500 || reply->status == 502 || reply->status == 504) {
      last_error = server_error(reply->status);
      continue;
    }
    return std::move(*reply);
  }
  return fail(std::move(last_error));
}

namespace {

support::HttpHeaders bearer(std::string_view token) {
  support::HttpHeaders headers;
  if (!token.empty()) headers.add("Authorization", fmt::format("Bearer {}", token));
  return headers;
}

}  // namespace

Result<support::HttpResponse> api_get(std::string_view path, std::string_view token, const ServiceConfig& service) {
  auto client = build_api_client();
  if (!client) return fail(std::move(client.error()));
  return send_with_failover(service, *client, "GET", path, bearer(token));
}

Result<support::HttpResponse> api_post_json(std::string_view path, const json::Value& body, std::string_view token,
                                            const ServiceConfig& service) {
  auto client = build_api_client();
  if (!client) return fail(std::move(client.error()));
  support::HttpHeaders headers;
  headers.add("Content-Type", "application/json");
  if (!token.empty()) headers.add("Authorization", fmt::format("Bearer {}", token));
  return send_with_failover(service, *client, "POST", path, headers, json::to_compact(body));
}

ApiResponse read_api_response(support::HttpResponse&& reply) {
  ApiResponse response{.status = reply.status, .body = nullptr};
  // A body that broke off is not parsed, so its status arrives with null. For a sign-in, a 200 of
  // this kind ends as "bad_response".
  if (!reply.body_complete) return response;
  auto parsed = json::parse(support::utf8_lossy(reply.body));
  if (parsed) response.body = std::move(*parsed);
  return response;
}

// "+1 (23) 4-5" becomes "+12345". Digits outside ASCII are dropped, because the bytes of their
// UTF-8 form match neither test.
std::string filter_phone_number(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '+') out.push_back(c);
  }
  return out;
}

}  // namespace tovik::auth
