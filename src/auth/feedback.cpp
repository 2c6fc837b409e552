/*
 * Checks a feedback entry, posts it to the service and turns any status but 200 into an error
 * text. Both checks run before the settings are read or a request is made.
 */
#include "auth/feedback.hpp"

#include <fmt/format.h>

#include "auth/account_session.hpp"
#include "support/text.hpp"

namespace tovik::auth {

namespace json = support::json;

Status submit_feedback(core::AppState& state, std::string_view fbType, std::string_view content,
                       const ServiceConfig& service) {
  // Compared exactly, so "Bug" or " bug" is refused.
  if (fbType != "question" && fbType != "suggest" && fbType != "bug") return fail("invalid_type");
  const std::string_view trimmed = support::trim_white_space(content);
  if (trimmed.empty()) return fail("empty");
  const std::string token = core::snapshot_settings(state.settings).accountToken;
  json::Value body = json::Value::object();
  body["content"] = trimmed;
  body["source"] = "client";
  body["type"] = fbType;
  auto reply = api_post_json("/api/feedback", body, token, service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  if (response.status == 200) return {};
  // A 413 with error "too long" gives "http:413:too long"; without a string there it gives
  // "http:413:submit failed".
  const auto message = detail::string_member(response.body, "error");
  return fail(fmt::format("http:{}:{}", response.status, message.value_or("submit failed")));
}

}  // namespace tovik::auth
