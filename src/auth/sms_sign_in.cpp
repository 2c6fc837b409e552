/*
 * Covers the steps of signing in by phone: fetching a captcha, asking for an SMS code with its
 * answer, then logging in with that code, or with a password instead. Inputs are checked locally
 * before a request goes out, and none of these requests carries a token. Both logins hand a 200
 * reply to detail::sign_in_from_reply, which stores the session; the captcha and send-code steps
 * leave the settings untouched.
 */
#include "auth/sms_sign_in.hpp"

#include <array>

#include <fmt/format.h>

#include "support/text.hpp"

namespace tovik::auth {

namespace json = support::json;
using detail::ServiceCode;

namespace {

constexpr std::size_t kMinPhoneLength = 6;

constexpr std::array kSendCodeCodes{
    ServiceCode{"INVALID_PHONE", "bad_phone"},
    ServiceCode{"INVALID_CAPTCHA", "invalid_captcha"},
    ServiceCode{"SMS_DAILY_LIMIT", "sms_daily_limit"},
    ServiceCode{"SMS_TOO_FREQUENT", "sms_too_frequent"},
    ServiceCode{"SMS_MONTHLY_LIMIT", "sms_monthly_limit"},
};

constexpr std::array kPasswordLoginCodes{
    ServiceCode{"INVALID_CREDENTIALS", "invalid_credentials"},
};

}  // namespace

// Takes the challenge as an rvalue because both texts are moved out of it. The ordered object
// keeps "captchaId" ahead of "svg".
std::string serialize_captcha_challenge(CaptchaChallenge&& challenge) {
  json::OrderedValue out = json::OrderedValue::object();
  out["captchaId"] = std::move(challenge.captchaId);
  out["svg"] = std::move(challenge.svg);
  return json::to_compact(out);
}

Result<CaptchaChallenge> auth_sms_captcha(const ServiceConfig& service) {
  auto reply = api_get("/api/auth/captcha", "", service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  if (response.status != 200) return fail(detail::status_form(response.status));
  const auto id = detail::non_empty_string_member(response.body, "captchaId");
  const auto svg = detail::non_empty_string_member(response.body, "svg");
  // Both parts are needed: the picture to show and the id that auth_sms_send_code must send along
  // with the answer.
  if (!id || !svg) return fail("bad_response");
  return CaptchaChallenge{.captchaId = std::string(*id), .svg = std::string(*svg)};
}

Result<std::string> auth_sms_send_code(std::string_view phone, std::string_view captchaId,
                                       std::string_view captchaText, const ServiceConfig& service) {
  const std::string filtered = filter_phone_number(phone);
  // The filtered text is measured, so "12 34 5" counts as five and fails without a request.
  if (filtered.size() < kMinPhoneLength) return fail("bad_phone");
  json::Value body = json::Value::object();
  body["captchaId"] = captchaId;
  body["captchaText"] = captchaText;
  body["phone"] = filtered;
  auto reply = api_post_json("/api/auth/sms-code", body, "", service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  // The result is "devCode" when the reply holds it as a string and an empty string otherwise;
  // both mean success.
  if (response.status == 200) return std::string(detail::string_member(response.body, "devCode").value_or(""));
  return fail(detail::coded_error(response.body, response.status, kSendCodeCodes));
}

Result<AccountSummary> auth_sms_login(core::EventEmitter& app, core::AppState& state, std::string_view phone,
                                      std::string_view code, const ServiceConfig& service) {
  const std::string filtered = filter_phone_number(phone);
  const std::string_view trimmed = support::trim_white_space(code);
  if (trimmed.empty() || filtered.size() < kMinPhoneLength) return fail("bad_input");
  json::Value body = json::Value::object();
  body["code"] = trimmed;
  body["phone"] = filtered;
  auto reply = api_post_json("/api/auth/login-code", body, "", service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  if (response.status == 200) return detail::sign_in_from_reply(app, state, response.body);
  // No code table is used here: a 400 gives "http:400" whatever "code" its body holds.
  return fail(detail::status_form(response.status));
}

Result<AccountSummary> auth_password_login(core::EventEmitter& app, core::AppState& state, std::string_view phone,
                                           std::string_view password, const ServiceConfig& service) {
  const std::string filtered = filter_phone_number(phone);
  // The password only has to be non-empty and is not trimmed; the eight-byte minimum of
  // registration does not apply to a login.
  if (filtered.size() < kMinPhoneLength || password.empty()) return fail("bad_input");
  json::Value body = json::Value::object();
  body["password"] = password;
  body["phone"] = filtered;
  auto reply = api_post_json("/api/auth/login-password", body, "", service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  if (response.status == 200) return detail::sign_in_from_reply(app, state, response.body);
  // Handled before the code table so that the waiting time reaches the caller: lockedMinutes 15
  // gives "account_locked:15". A missing, negative or fractional value gives "account_locked:0".
  if (response.status == 423) {
    return fail(fmt::format("account_locked:{}", detail::unsigned_member(response.body, "lockedMinutes").value_or(0)));
  }
  return fail(detail::coded_error(response.body, response.status, kPasswordLoginCodes));
}

}  // namespace tovik::auth
