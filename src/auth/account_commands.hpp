// The account and feedback commands of the pages, bound into the dispatcher.
// Every request goes to the service the binder is given: the program passes
// the build's own two hosts (release_service_config()); only tests pass
// anything else. Sign-ins, refreshes and sign-outs tell the pages through
// `events`.
#pragma once

#include "auth/service_client.hpp"
#include "commands/dispatcher.hpp"
#include "core/settings_commands.hpp"

namespace tovik::auth {

// auth_logout, auth_me, auth_sms_captcha, auth_sms_send_code, auth_sms_login,
// auth_register, auth_password_login, auth_bind_phone, auth_reset_password,
// auth_wechat_qr, auth_wechat_poll and submit_feedback. `events` must outlive
// the dispatcher and every command still running on its run time.
Status bind_account_commands(commands::Dispatcher& dispatcher, core::EventEmitter& events,
                             ServiceConfig service = release_service_config());

}  // namespace tovik::auth
