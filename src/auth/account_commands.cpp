// Account and feedback handlers in the command table.
#include "auth/account_commands.hpp"

#include <memory>
#include <string>
#include <utility>

#include "auth/account_session.hpp"
#include "auth/feedback.hpp"
#include "auth/registration.hpp"
#include "auth/sms_sign_in.hpp"
#include "auth/wechat_sign_in.hpp"

namespace tovik::auth {

namespace json = support::json;
using commands::Args;
using commands::CommandContext;
using commands::Handler;
using commands::Outcome;

namespace {

// Adapts operations that yield only success or an error. The error text is moved into the outcome;
// success becomes a default-constructed JSON value, so the page gets no data back.
Outcome null_or(Status status) {
  if (!status) return fail(std::move(status.error()));
  return json::Value();
}

// Shared by the sign-in, registration and phone-binding handlers, so they all answer with the same
// summary shape. The error test comes first because a failed result holds no summary to
// dereference.
Outcome summary_or(Result<AccountSummary> summary) {
  if (!summary) return fail(std::move(summary.error()));
  return json::Value(account_summary_json(*summary));
}

// The operations' own serialisers write the reply; reading their text back is
// what the page would read, and a text that does not read fails the call.
Outcome reply_text(const std::string& text) {
  // Parsing makes the reply structured: the text {"a":1} goes out as an object with a member a,
  // not as one quoted string.
  auto value = json::parse(text);
  if (!value) return fail(std::move(value.error()));
  return std::move(*value);
}

}  // namespace

// Handlers run after this function has returned, so they capture by value and touch none of its
// locals.
Status bind_account_commands(commands::Dispatcher& d, core::EventEmitter& events, ServiceConfig service) {
  // One copy for every handler; commands still running keep it alive.
  auto config = std::make_shared<const ServiceConfig>(std::move(service));
  // Captured as a bare pointer, unlike the shared configuration: the emitter must outlive every
  // handler that uses it.
  core::EventEmitter* app = &events;

  // The names are string literals, so the views stay valid after this local array is gone.
  const std::pair<std::string_view, Handler> handlers[] = {
      {"auth_logout", [app](CommandContext& c, Args&) -> Outcome { return null_or(auth_logout(*app, c.state)); }},
      {"auth_me",
       [app, config](CommandContext& c, Args&) -> Outcome {
         auto summary = auth_me(*app, c.state, *config);
         if (!summary) return fail(std::move(summary.error()));
         // Success without an account is a separate case from failure. The outer result is tested
         // first, then the optional inside it; only then is the double dereference below valid.
         if (!*summary) return json::Value();
         return json::Value(account_summary_json(**summary));
       }},
      {"auth_sms_captcha",
       [config](CommandContext&, Args&) -> Outcome {
         auto challenge = auth_sms_captcha(*config);
         if (!challenge) return fail(std::move(challenge.error()));
         return reply_text(serialize_captcha_challenge(std::move(*challenge)));
       }},
      {"auth_sms_send_code",
       [config](CommandContext&, Args& a) -> Outcome {
         // The keys must match the page's argument names exactly. C++ does not fix the order in
         // which these reads happen, so none may depend on another.
         auto dev_code = auth_sms_send_code(a.get<std::string>("phone"), a.get<std::string>("captchaId"),
                                            a.get<std::string>("captchaText"), *config);
         if (!dev_code) return fail(std::move(dev_code.error()));
         return json::Value(std::move(*dev_code));
       }},
      {"auth_sms_login",
       [app, config](CommandContext& c, Args& a) -> Outcome {
         return summary_or(
             auth_sms_login(*app, c.state, a.get<std::string>("phone"), a.get<std::string>("code"), *config));
       }},
      {"auth_register",
       [app, config](CommandContext& c, Args& a) -> Outcome {
         return summary_or(auth_register(*app, c.state, a.get<std::string>("phone"), a.get<std::string>("code"),
                                         a.get<std::string>("password"), *config));
       }},
      {"auth_password_login",
       [app, config](CommandContext& c, Args& a) -> Outcome {
         return summary_or(auth_password_login(*app, c.state, a.get<std::string>("phone"),
                                               a.get<std::string>("password"), *config));
       }},
      {"auth_bind_phone",
       [app, config](CommandContext& c, Args& a) -> Outcome {
         return summary_or(
             auth_bind_phone(*app, c.state, a.get<std::string>("phone"), a.get<std::string>("code"), *config));
       }},
      {"auth_reset_password",
       [config](CommandContext&, Args& a) -> Outcome {
         // Gets neither the emitter nor the application state, and success carries no account
         // summary.
         return null_or(auth_reset_password(a.get<std::string>("phone"), a.get<std::string>("code"),
                                            a.get<std::string>("password"), *config));
       }},
      {"auth_wechat_qr",
       [config](CommandContext&, Args&) -> Outcome {
         auto ticket = auth_wechat_qr(*config);
         if (!ticket) return fail(std::move(ticket.error()));
         return reply_text(serialize_wechat_qr_ticket(std::move(*ticket)));
       }},
      {"auth_wechat_poll",
       [app, config](CommandContext& c, Args& a) -> Outcome {
         // The page's "stateParam" text is unrelated to c.state, the application state passed
         // beside it.
         auto polled = auth_wechat_poll(*app, c.state, a.get<std::string>("stateParam"), *config);
         if (!polled) return fail(std::move(polled.error()));
         return reply_text(serialize_wechat_poll_result(std::move(*polled)));
       }},
      {"submit_feedback",
       [config](CommandContext& c, Args& a) -> Outcome {
         return null_or(
             submit_feedback(c.state, a.get<std::string>("fbType"), a.get<std::string>("content"), *config));
       }},
  };
  for (const auto& [name, handler] : handlers) {
    // The first refusal ends the loop and is returned. Names bound earlier are not unbound here:
    // if the third entry fails, two stay bound and the nine after it are never tried.
    if (auto ok = d.bind(name, handler); !ok) return ok;
  }
  return {};
}

}  // namespace tovik::auth
