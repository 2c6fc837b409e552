// Creating an account from a phone, an SMS code and a password (which signs the
// user in), and setting a new password for the account of a phone.
#pragma once

#include <string_view>

#include "auth/account_session.hpp"

namespace tovik::auth {

Result<AccountSummary> auth_register(core::EventEmitter& app, core::AppState& state, std::string_view phone,
                                     std::string_view code, std::string_view password,
                                     const ServiceConfig& service = release_service_config());

Status auth_reset_password(std::string_view phone, std::string_view code, std::string_view password,
                           const ServiceConfig& service = release_service_config());

}  // namespace tovik::auth
