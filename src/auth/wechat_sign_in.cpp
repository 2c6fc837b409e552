/*
 * Runs the QR sign-in and the phone binding as single request-and-reply steps, and turns their
 * results into compact JSON. The state text from auth_wechat_qr goes back in through
 * auth_wechat_poll, which is called again while it reports pending and hands the final reply to
 * sign_in_from_reply. auth_bind_phone instead needs an account token already in the settings, and
 * ends in that same function. Nothing is kept here between calls; failures come back as short
 * error codes that depend on the HTTP status.
 */
#include "auth/wechat_sign_in.hpp"

#include <array>

#include <fmt/format.h>

#include "support/text.hpp"
#include "support/url/form_urlencoded.hpp"

namespace tovik::auth {

namespace json = support::json;
using detail::ServiceCode;

namespace {

constexpr std::size_t kMinPhoneLength = 6;

constexpr std::array kBindPhoneCodes{
    ServiceCode{"INVALID_PHONE", "bad_phone"},
    ServiceCode{"ACCOUNT_BANNED", "account_banned"},
    ServiceCode{"INVALID_SMS_CODE", "invalid_sms_code"},
    ServiceCode{"PHONE_ALREADY_BOUND", "phone_already_bound"},
    ServiceCode{"PHONE_BOUND_TO_OTHER_WECHAT", "phone_bound_other"},
};

// A missing key, a body that is no object, and a value such as 1 or "true" all count as false. The
// type is tested before get, which would throw on a value that is not a boolean.
bool is_true_member(const json::Value& body, std::string_view key) {
  if (!body.is_object()) return false;
  const auto it = body.find(key);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::string serialize_wechat_qr_ticket(WechatQrTicket&& ticket) {
  json::OrderedValue out = json::OrderedValue::object();
  out["state"] = std::move(ticket.state);
  out["qrDataUrl"] = std::move(ticket.qrDataUrl);
  out["expiresIn"] = ticket.expiresIn;
  return json::to_compact(out);
}

std::string serialize_wechat_poll_result(WechatPollResult&& result) {
  json::OrderedValue out = json::OrderedValue::object();
  out["pending"] = result.pending;
  out["scanned"] = result.scanned;
  // The key is written even without an account, as null, so the page finds the same three keys in
  // every result.
  out["account"] = result.account ? account_summary_json(*result.account) : json::OrderedValue(nullptr);
  return json::to_compact(out);
}

Result<WechatQrTicket> auth_wechat_qr(const ServiceConfig& service) {
  auto reply = api_get("/api/auth/wechat/qrcode", "", service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  if (response.status == 200) {
    const auto state = detail::non_empty_string_member(response.body, "state");
    const auto picture = detail::non_empty_string_member(response.body, "qrDataUrl");
    // A ticket without its state could not be polled and one without its picture could not be
    // scanned, so an empty or missing member fails the whole call. Only expiresIn has a fallback,
    // 240 seconds.
    if (!state || !picture) return fail("bad_response");
    return WechatQrTicket{
        .state = std::string(*state),
        .qrDataUrl = std::string(*picture),
        .expiresIn = detail::unsigned_member(response.body, "expiresIn").value_or(kDefaultQrExpiresInSecs),
    };
  }
  if (response.status == 404 || response.status == 503) return fail("not_configured");
  return fail(detail::status_form(response.status));
}

Result<WechatPollResult> auth_wechat_poll(core::EventEmitter& app, core::AppState& state, std::string_view stateParam,
                                          const ServiceConfig& service) {
  // Encoding keeps stateParam one single value: "a&b" is sent as state=a%26b, not as two
  // parameters.
  const std::string target = fmt::format("/api/auth/wechat/poll?{}",
                                         support::url::serialize_form_urlencoded({{"state", std::string(stateParam)}}));
  auto client = build_api_client();
  if (!client) return fail(std::move(client.error()));
  auto reply = send_with_failover(service, *client, "GET", target, {});
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  if (response.status == 200) {
    // Only a literal true keeps the poll waiting. A 200 reply whose "pending" is false, missing or
    // of another type is taken as the completed sign-in, and its body must then yield an account.
    if (is_true_member(response.body, "pending")) {
      return WechatPollResult{.pending = true, .scanned = is_true_member(response.body, "scanned")};
    }
    auto account = detail::sign_in_from_reply(app, state, response.body);
    if (!account) return fail(std::move(account.error()));
    return WechatPollResult{.pending = false, .scanned = false, .account = std::move(*account)};
  }
  if (response.status == 410) return fail("expired");
  if (response.status == 404 || response.status == 503) return fail("not_configured");
  return fail(detail::status_form(response.status));
}

Result<AccountSummary> auth_bind_phone(core::EventEmitter& app, core::AppState& state, std::string_view phone,
                                       std::string_view code, const ServiceConfig& service) {
  const std::string filtered = filter_phone_number(phone);
  const std::string_view trimmed = support::trim_white_space(code);
  // The length is that of the filtered number, not of the text typed: five characters left fail,
  // six pass. This test comes before the token test, so bad input is reported as such even when
  // signed out.
  if (trimmed.empty() || filtered.size() < kMinPhoneLength) return fail("bad_input");
  const std::string token = core::snapshot_settings(state.settings).accountToken;
  if (token.empty()) return fail("not_logged_in");
  json::Value body = json::Value::object();
  body["code"] = trimmed;
  body["phone"] = filtered;
  auto reply = api_post_json("/api/auth/bind/phone", body, token, service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  if (response.status == 200) return detail::sign_in_from_reply(app, state, response.body);
  // Tested before coded_error, so a rejected token gives the same answer as having none, whatever
  // code the body carries.
  if (response.status == 401) return fail("not_logged_in");
  return fail(detail::coded_error(response.body, response.status, kBindPhoneCodes));
}

}  // namespace tovik::auth
