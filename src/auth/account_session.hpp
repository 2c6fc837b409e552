// The account session kept in the settings (accountToken, accountName): storing
// a sign-in, refreshing it from the service and signing out. Every change is
// saved and announced to the pages with "settings-changed".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "auth/service_client.hpp"
#include "core/app_state.hpp"
#include "core/settings_commands.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::auth {

struct AccountSummary {
  std::string name;
  bool phoneBound = false;

  bool operator==(const AccountSummary&) const = default;
};

// {"name":…,"phoneBound":…} without white space.
std::string serialize_account_summary(const AccountSummary& summary);
support::json::OrderedValue account_summary_json(const AccountSummary& summary);

// Stores a successful sign-in: the token when given, the user's name when it
// has one; then "settings-changed". The only failure is the save's error.
Result<AccountSummary> apply_login_response(core::EventEmitter& app, core::AppState& state,
                                            std::optional<std::string> token, const support::json::Value& user);

// Ends the session locally; the service is not told.
Status auth_logout(core::EventEmitter& app, core::AppState& state);

// Refreshes the stored session from the service; none when signed out (and
// after the service ended the session with 401).
Result<std::optional<AccountSummary>> auth_me(core::EventEmitter& app, core::AppState& state,
                                              const ServiceConfig& service = release_service_config());

// Helpers the sign-in operations share.
namespace detail {
// The member when the body is an object holding it as a string.
std::optional<std::string_view> string_member(const support::json::Value& body, std::string_view key);
// A JSON string of at least one byte.
std::optional<std::string_view> non_empty_string_member(const support::json::Value& body, std::string_view key);
// The member whatever it holds, null when missing or when the body is no object.
support::json::Value member_or_null(const support::json::Value& body, std::string_view key);
// A JSON number written as a non-negative integer that fits 64 bits.
std::optional<std::uint64_t> unsigned_member(const support::json::Value& body, std::string_view key);
std::string status_form(std::uint16_t status);  // "http:{}"
// One row of an operation's table of service codes: the code as the service
// writes it, the operation's own code.
struct ServiceCode {
  std::string_view service;
  std::string_view ours;
};
// The body's "code" looked up whole and case-sensitively; the status form when
// it is missing, not a string or not in the table.
std::string coded_error(const support::json::Value& body, std::uint16_t status, std::span<const ServiceCode> table);
// The body's "token" and "user" of a 200 sign-in reply, stored through
// apply_login_response; "bad_response" without a non-empty string token.
Result<AccountSummary> sign_in_from_reply(core::EventEmitter& app, core::AppState& state, const support::json::Value& body);
}  // namespace detail

}  // namespace tovik::auth
