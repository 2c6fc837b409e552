/*
 * Turns the service's JSON replies into a stored session and a short summary for the pages. A
 * sign-in reply and a refresh both yield a user object, from which the display name and the phone
 * flag are derived before core::update_settings saves the change. The settings returned by that
 * save are what the pages are sent, so saving comes first and a failed save announces nothing. The
 * readers in `detail` accept a body of any JSON kind, null included, so callers need not check its
 * shape beforehand.
 */
#include "auth/account_session.hpp"

#include <fmt/format.h>

#include "core/settings_changes.hpp"
#include "core/settings_json.hpp"
#include "core/settings_store.hpp"

namespace tovik::auth {

namespace json = support::json;

namespace detail {

// The view points into the string held by `body`, so it is usable only while that value lives
// unchanged; callers that keep the text copy it.
std::optional<std::string_view> string_member(const json::Value& body, std::string_view key) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

std::optional<std::string_view> non_empty_string_member(const json::Value& body, std::string_view key) {
  auto text = string_member(body, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Returns a copy, which may outlive the body. A missing member and an explicit null look the same
// to the caller.
json::Value member_or_null(const json::Value& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  const auto it = body.find(key);
  return it == body.end() ? json::Value(nullptr) : *it;
}

std::optional<std::uint64_t> unsigned_member(const json::Value& body, std::string_view key) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find(key);
  // The parser keeps a non-negative integer as unsigned; "-0", fractions and
  // exponents come out as other kinds.
  if (it == body.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string status_form(std::uint16_t status) { return fmt::format("http:{}", status); }

// With status 400, a code listed in the table gives that row's `ours` text and an unlisted one
// gives "http:400", so there is an error text either way.
std::string coded_error(const json::Value& body, std::uint16_t status, std::span<const ServiceCode> table) {
  if (const auto code = string_member(body, "code")) {
    for (const ServiceCode& row : table) {
      if (row.service == *code) return std::string(row.ours);
    }
  }
  return status_form(status);
}

Result<AccountSummary> sign_in_from_reply(core::EventEmitter& app, core::AppState& state, const json::Value& body) {
  const auto token = non_empty_string_member(body, "token");
  // A 200 without a usable token stops here, before the settings are touched. A missing user does
  // not stop it: it becomes null, which gives an empty name and an unbound phone.
  if (!token) return fail("bad_response");
  return apply_login_response(app, state, std::string(*token), member_or_null(body, "user"));
}

}  // namespace detail

namespace {

constexpr std::string_view kDeletedPhonePrefix = "deleted:";

// The name the account shows: the nickname, else the phone text, else nothing.
std::string account_name(const json::Value& user) {
  // An empty nickname counts as none: with nickname "" and phone "123456" the name is "123456".
  if (auto nickname = detail::non_empty_string_member(user, "nickname")) return std::string(*nickname);
  if (auto phone = detail::string_member(user, "phone")) return std::string(*phone);
  return {};
}

// A phone text such as "deleted:42" is present and not empty, yet does not count as bound.
bool phone_bound(const json::Value& user) {
  auto phone = detail::non_empty_string_member(user, "phone");
  return phone && !phone->starts_with(kDeletedPhonePrefix);
}

// A page that misses the event reads the settings again when it next opens.
void announce(core::EventEmitter& app, const core::PetSettings& settings) {
  (void)app.emit(core::kSettingsChangedEvent, core::settings_to_frontend_json(settings));
}

}  // namespace

json::OrderedValue account_summary_json(const AccountSummary& summary) {
  json::OrderedValue out = json::OrderedValue::object();
  out["name"] = summary.name;
  out["phoneBound"] = summary.phoneBound;
  return out;
}

std::string serialize_account_summary(const AccountSummary& summary) {
  return json::to_compact(account_summary_json(summary));
}

Result<AccountSummary> apply_login_response(core::EventEmitter& app, core::AppState& state,
                                            std::optional<std::string> token, const json::Value& user) {
  std::string name = account_name(user);
  // `name` is passed as a copy because the summary below still needs it.
  auto saved = core::update_settings(state.settings, core::sign_in_change(std::move(token), name));
  if (!saved) return fail(std::move(saved.error()));
  announce(app, *saved);
  return AccountSummary{.name = std::move(name), .phoneBound = phone_bound(user)};
}

Status auth_logout(core::EventEmitter& app, core::AppState& state) {
  auto saved = core::update_settings(state.settings, core::sign_out_change());
  if (!saved) return fail(std::move(saved.error()));
  announce(app, *saved);
  return {};
}

Result<std::optional<AccountSummary>> auth_me(core::EventEmitter& app, core::AppState& state,
                                              const ServiceConfig& service) {
  const std::string sent_token = core::snapshot_settings(state.settings).accountToken;
  if (sent_token.empty()) return std::nullopt;
  auto reply = api_get("/api/auth/me", sent_token, service);
  if (!reply) return fail(std::move(reply.error()));
  const ApiResponse response = read_api_response(std::move(*reply));

  // The reply speaks for the token that was sent. When a sign-in or a sign-out
  // replaced it while the request was under way, the reply must neither end
  // nor rename the session that is stored now.
  bool still_stored = false;
  if (response.status == 200) {
    const json::Value& body = response.body;
    // The user may sit under "user" or be the body itself, so {"user":{"nickname":"Ann"}} and
    // {"nickname":"Ann"} both give "Ann". A null body still counts as a 200, with an empty name.
    const json::Value user = body.is_object() && body.contains("user") ? body["user"] : body;
    std::string name = account_name(user);
    const core::SettingsChange refresh = core::sign_in_change(std::nullopt, name);
    // The tokens are compared inside the change, on the very settings about to be modified; a
    // comparison made before this call could be out of date by the time the change runs.
    auto saved = core::update_settings(state.settings, [&](core::PetSettings& settings) {
      still_stored = settings.accountToken == sent_token;
      if (still_stored) refresh(settings);
    });
    if (!saved) return fail(std::move(saved.error()));
    if (still_stored) announce(app, *saved);
    // Describes the user of the token that was sent, even when another session is stored by now.
    return AccountSummary{.name = std::move(name), .phoneBound = phone_bound(user)};
  }
  if (response.status == 401) {
    const core::SettingsChange sign_out = core::sign_out_change();
    auto saved = core::update_settings(state.settings, [&](core::PetSettings& settings) {
      still_stored = settings.accountToken == sent_token;
      if (still_stored) sign_out(settings);
    });
    if (!saved) return fail(std::move(saved.error()));
    if (still_stored) announce(app, *saved);
    return std::nullopt;
  }
  // Any other status, such as 403, leaves the stored session alone and gives "http:403". A 500,
  // 502 or 504 does not get this far: send_with_failover has already turned it into an error.
  return fail(detail::status_form(response.status));
}

}  // namespace tovik::auth
