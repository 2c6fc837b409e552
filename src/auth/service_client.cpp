#include "auth/service_client.hpp"

#include <fmt/format.h>

#include "auth/redirect_policy.hpp"
#include "build_settings.hpp"
#include "support/text.hpp"

namespace tovik::auth {

namespace json = support::json;

const ServiceConfig& release_service_config() {
  static const ServiceConfig config{
      .base_urls = {fmt::format("https://{}", build::kPrimaryHost),
                    fmt::format("https://{}", build::kSecondaryHost)},
      .timeout = std::chrono::milliseconds(20000),
  };
  return config;
}

std::string network_error(std::string_view cause) { return fmt::format("network: {}", cause); }

std::string server_error(std::uint16_t status) { return fmt::format("server: HTTP {}", status); }

Result<support::HttpClient> build_api_client(const ServiceConfig& service) {
  auto client = support::HttpClient::build({
      .timeout = service.timeout,
      .redirect_policy = service_redirect_policy(),
  });
  if (!client) return fail(network_error(client.error()));
  return client;
}

Result<support::HttpReply> send_with_failover(const ServiceConfig& service, const support::HttpClient& client,
                                              const std::function<support::HttpRequest(const std::string&)>& make) {
  std::string last_error;
  for (const std::string& base : service.base_urls) {
    auto reply = client.send(make(base));
    if (!reply) {
      last_error = network_error(reply.error());
      continue;
    }
    if (reply->status == 500 || reply->status == 502 || reply->status == 504) {
      last_error = server_error(reply->status);
      continue;
    }
    return reply;
  }
  return fail(std::move(last_error));
}

namespace {

void add_bearer(support::HttpRequest& request, std::string_view token) {
  if (!token.empty()) request.headers.emplace_back("Authorization", fmt::format("Bearer {}", token));
}

}  // namespace

Result<support::HttpReply> api_get(std::string_view path, std::string_view token, const ServiceConfig& service) {
  auto client = build_api_client(service);
  if (!client) return fail(std::move(client.error()));
  return send_with_failover(service, *client, [&](const std::string& base) {
    support::HttpRequest request{.method = "GET", .url = base + std::string(path)};
    add_bearer(request, token);
    return request;
  });
}

Result<support::HttpReply> api_post_json(std::string_view path, const json::Value& body, std::string_view token,
                                         const ServiceConfig& service) {
  auto client = build_api_client(service);
  if (!client) return fail(std::move(client.error()));
  const std::string text = json::to_compact(body);
  return send_with_failover(service, *client, [&](const std::string& base) {
    support::HttpRequest request{.method = "POST", .url = base + std::string(path)};
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = text;
    add_bearer(request, token);
    return request;
  });
}

ApiResponse read_api_response(support::HttpReply&& reply) {
  ApiResponse response{.status = reply.status, .body = nullptr};
  if (!reply.body_complete) return response;
  auto parsed = json::parse(support::utf8_lossy(reply.body));
  if (parsed) response.body = std::move(*parsed);
  return response;
}

std::string filter_phone_number(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '+') out.push_back(c);
  }
  return out;
}

}  // namespace tovik::auth
