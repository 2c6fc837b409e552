// Sending a bug report, a suggestion or a question from the settings window,
// with the account token while a session is stored.
#pragma once

#include <string_view>

#include "auth/service_client.hpp"
#include "core/app_state.hpp"

namespace tovik::auth {

Status submit_feedback(core::AppState& state, std::string_view fbType, std::string_view content,
                       const ServiceConfig& service = release_service_config());

}  // namespace tovik::auth
