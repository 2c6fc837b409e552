/*
 * Registers an account or resets a password from the same three inputs. Both operations build
 * their body through one shared check, post it without a token and look up a refusal in their own
 * code table. They part on a 200: registering stores the session from the reply, while a reset
 * ignores the body and leaves the settings as they are.
 */
#include "auth/registration.hpp"

#include <array>

#include "support/text.hpp"

namespace tovik::auth {

namespace json = support::json;
using detail::ServiceCode;

namespace {

// Counted after filtering, with "+" included: "+12345" is long enough, "12-34-5" is not, as only
// five digits remain.
constexpr std::size_t kMinPhoneLength = 6;
// Counted in bytes, not characters: three characters of three UTF-8 bytes each make nine and pass.
constexpr std::size_t kMinPasswordBytes = 8;

constexpr std::array kRegisterCodes{
    ServiceCode{"INVALID_SMS_CODE", "invalid_sms_code"},
    ServiceCode{"PASSWORD_TOO_SHORT", "password_too_short"},
    ServiceCode{"PHONE_ALREADY_REGISTERED", "phone_already_registered"},
};

constexpr std::array kResetCodes{
    ServiceCode{"INVALID_SMS_CODE", "invalid_sms_code"},
    ServiceCode{"PASSWORD_TOO_SHORT", "password_too_short"},
    ServiceCode{"PHONE_NOT_REGISTERED", "phone_not_registered"},
};

// The body both operations send, or "bad_input" before anything goes out.
Result<json::Value> credentials_body(std::string_view phone, std::string_view code, std::string_view password) {
  // The phone and the code are cleaned before they are checked and sent. The password goes out
  // exactly as given, as white space may be part of it.
  const std::string filtered = filter_phone_number(phone);
  const std::string_view trimmed = support::trim_white_space(code);
  if (trimmed.empty() || filtered.size() < kMinPhoneLength || password.size() < kMinPasswordBytes) {
    return fail("bad_input");
  }
  json::Value body = json::Value::object();
  body["code"] = trimmed;
  body["password"] = password;
  body["phone"] = filtered;
  return body;
}

}  // namespace

Result<AccountSummary> auth_register(core::EventEmitter& app, core::AppState& state, std::string_view phone,
                                     std::string_view code, std::string_view password,
                                     const ServiceConfig& service) {
  auto body = credentials_body(phone, code, password);
  if (!body) return fail(std::move(body.error()));
  auto reply = api_post_json("/api/auth/register", *body, "", service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  // A 200 can still fail here, with "bad_response" when the token is missing or with the error of
  // the save.
  if (response.status == 200) return detail::sign_in_from_reply(app, state, response.body);
  return fail(detail::coded_error(response.body, response.status, kRegisterCodes));
}

Status auth_reset_password(std::string_view phone, std::string_view code, std::string_view password,
                           const ServiceConfig& service) {
  auto body = credentials_body(phone, code, password);
  if (!body) return fail(std::move(body.error()));
  auto reply = api_post_json("/api/auth/reset-password", *body, "", service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));
  if (response.status == 200) return {};
  return fail(detail::coded_error(response.body, response.status, kResetCodes));
}

}  // namespace tovik::auth
