// Sending a bug report, a suggestion or a question from the settings window,
// with the account token while a session is stored.
#pragma once

#include <string_view>

#include "auth/account_settings.hpp"
#include "auth/service_client.hpp"

namespace tovik::auth {

Status submit_feedback(AccountSettings& state, std::string_view fbType, std::string_view content,
                       const ServiceConfig& service = release_service_config());

}  // namespace tovik::auth
