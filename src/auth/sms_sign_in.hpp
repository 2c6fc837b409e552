// Sign-in without a stored session: the picture captcha, the SMS code it
// unlocks, and signing in by SMS code or by password.
#pragma once

#include <string>
#include <string_view>

#include "auth/account_session.hpp"

namespace tovik::auth {

struct CaptchaChallenge {
  std::string captchaId;
  std::string svg;  // the picture exactly as the service sent it
};

// {"captchaId":…,"svg":…} without white space.
std::string serialize_captcha_challenge(CaptchaChallenge&& challenge);

Result<CaptchaChallenge> auth_sms_captcha(const ServiceConfig& service = release_service_config());

// The reply's "devCode" (a hint the login page shows), or "".
Result<std::string> auth_sms_send_code(std::string_view phone, std::string_view captchaId,
                                       std::string_view captchaText,
                                       const ServiceConfig& service = release_service_config());

Result<AccountSummary> auth_sms_login(core::EventEmitter& app, core::AppState& state, std::string_view phone,
                                      std::string_view code,
                                      const ServiceConfig& service = release_service_config());

Result<AccountSummary> auth_password_login(core::EventEmitter& app, core::AppState& state, std::string_view phone,
                                           std::string_view password,
                                           const ServiceConfig& service = release_service_config());

}  // namespace tovik::auth
