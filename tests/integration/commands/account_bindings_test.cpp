// The account and feedback commands bound into the table, called as the pages
// call them against two fake service hosts: each command's arguments reach its
// request under the table's names, its reply reaches the page, and its errors
// pass through unchanged.
#include "auth/account_commands.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/settings_changes.hpp"
#include "support/command_harness.hpp"
#include "support/fake_service.hpp"

namespace tovik::auth {
namespace {

namespace json = support::json;
using testing::FakeReply;
using testing::json_reply;

// Each test calls commands through the harness and compares the page's reply, the request that the
// fake host recorded, the stored settings and the events a page received. The two big tests walk
// tables of cases with one shared fixture, so every round first puts the session back and compares
// request counts as differences. The stored token "tok-0" differs from the "tok-1" that a sign-in
// yields, which tells a kept session from a replaced one. The later tests cover the second host,
// signing out, a failing save and refused arguments.
constexpr std::string_view kStoredToken = "tok-0";
// The fake service's sign-in: token "tok-1", user Mia with a phone.
const json::Value kMia = {{"name", "Mia"}, {"phoneBound", true}};

// The harness base supplies the dispatcher, state, pages and files. Both fake hosts are members,
// so they exist before SetUp asks for their addresses.
class AccountBindingsTest : public ::testing::Test, protected testing::CommandHarness {
 protected:
  void SetUp() override {
    // The order of the addresses matters: the primary is asked first, and the tests count on the
    // secondary staying untouched until the primary fails. A failed bind is fatal here, so the
    // test body does not run.
    ASSERT_TRUE(bind_account_commands(
        dispatcher, effects, ServiceConfig{.base_urls = {primary.base_url(), secondary.base_url()}}));
  }

  // A session in place, told to nobody.
  void store_session(std::string token, std::string name) {
    // Writes the account straight into the settings rather than through a sign-in command, so no
    // request is counted and the name can differ from what the service answers.
    ASSERT_TRUE(core::update_settings(state->settings, [&](core::PetSettings& s) {
      s.accountToken = token;
      s.accountName = name;
    }));
    // Event lists are compared whole later on. Without this, events from an earlier round would
    // still be in the list and the comparison would fail.
    pages.clear();
  }
  core::PetSettings stored() { return core::snapshot_settings(state->settings); }
  std::vector<std::string> settings_page_events() { return pages.event_names_for("settings"); }

  testing::FakeService primary;
  testing::FakeService secondary;
};

// The type of `sent` picks the method: a string means GET and is compared with the query, anything
// else means POST and is compared with the parsed body. An empty string therefore stands for a GET
// without a query.
struct SuccessCase {
  const char* command;
  json::Value args;
  const char* path;      // the request it must send
  json::Value sent;      // the POST body, or the GET query as a string
  bool with_token;       // "Authorization: Bearer tok-0"
  json::Value reply;     // what the page receives
  bool signs_in;         // stores token tok-1 and name Mia and tells the pages
};

TEST_F(AccountBindingsTest, EachCommandReachesItsOperationAndAnswersThePage) {
  // The poll wraps the account in its own reply. Like the other expected replies it holds no
  // token, so comparing whole values also shows that a sign-in stores the token without handing it
  // to the page.
  const json::Value poll_account = {{"pending", false}, {"scanned", false}, {"account", kMia}};
  // Several rows show arguments being reshaped on the way out: "138 0000-0000" is sent as
  // "13800000000", " 4321 " as "4321", and "a b&c" as the query "state=a+b%26c", while
  // "+8613800000000" keeps its prefix. Feedback is trimmed at both ends, its `fbType` travels as
  // `type`, and a `source` is added that the page never passed.
  const SuccessCase cases[] = {
      {"auth_me", json::Value::object(), "/api/auth/me", "", true, kMia, false},
      {"auth_sms_captcha", json::Value::object(), "/api/auth/captcha", "", false,
       {{"captchaId", "c1"}, {"svg", "<svg/>"}}, false},
      {"auth_sms_send_code",
       {{"phone", "138 0000-0000"}, {"captchaId", "c1"}, {"captchaText", "AbC"}},
       "/api/auth/sms-code",
       {{"phone", "13800000000"}, {"captchaId", "c1"}, {"captchaText", "AbC"}},
       false, "123456", false},
      {"auth_sms_login", {{"phone", "13800000000"}, {"code", " 4321 "}}, "/api/auth/login-code",
       {{"phone", "13800000000"}, {"code", "4321"}}, false, kMia, true},
      {"auth_register",
       {{"phone", "13800000000"}, {"code", "4321"}, {"password", "secret-pw"}},
       "/api/auth/register",
       {{"phone", "13800000000"}, {"code", "4321"}, {"password", "secret-pw"}},
       false, kMia, true},
      {"auth_password_login", {{"phone", "13800000000"}, {"password", "secret-pw"}}, "/api/auth/login-password",
       {{"phone", "13800000000"}, {"password", "secret-pw"}}, false, kMia, true},
      {"auth_bind_phone", {{"phone", "+8613800000000"}, {"code", "4321"}}, "/api/auth/bind/phone",
       {{"phone", "+8613800000000"}, {"code", "4321"}}, true, kMia, true},
      {"auth_reset_password",
       {{"phone", "13800000000"}, {"code", "4321"}, {"password", "new-secret"}},
       "/api/auth/reset-password",
       {{"phone", "13800000000"}, {"code", "4321"}, {"password", "new-secret"}},
       false, nullptr, false},
      {"auth_wechat_qr", json::Value::object(), "/api/auth/wechat/qrcode", "", false,
       {{"state", "s1"}, {"qrDataUrl", "data:image/png;base64,AA=="}, {"expiresIn", 120}}, false},
      {"auth_wechat_poll", {{"stateParam", "a b&c"}}, "/api/auth/wechat/poll", "state=a+b%26c", false, poll_account,
       true},
      {"submit_feedback", {{"fbType", "bug"}, {"content", "  it froze \n"}}, "/api/feedback",
       {{"type", "bug"}, {"content", "it froze"}, {"source", "client"}}, true, nullptr, false},
  };
  for (const SuccessCase& c : cases) {
    SCOPED_TRACE(c.command);
    // Rows that sign in leave "tok-1" behind. Without a fresh session the next row with a token
    // would send "Bearer tok-1" and fail, and a sign-in would no longer show as a change.
    store_session(std::string(kStoredToken), "Old");
    const std::size_t before = primary.request_count();
    auto reply = call("login", c.command, c.args);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, c.reply);
    // Exactly one more request: a command that asked twice would fail here even if its reply were
    // right.
    ASSERT_EQ(primary.request_count(), before + 1);
    const testing::FakeRequest sent = primary.last(c.path);
    if (c.sent.is_string()) {
      EXPECT_EQ(sent.method, "GET");
      EXPECT_EQ(sent.query, c.sent.get<std::string>());
    } else {
      EXPECT_EQ(sent.method, "POST");
      EXPECT_EQ(json::parse(sent.body).value(), c.sent);
    }
    // An absent header must be absent, not empty. A session is stored in every round, so the rows
    // without a token also prove that commands such as auth_sms_login do not send the one they
    // could find.
    EXPECT_EQ(sent.header("Authorization"),
              c.with_token ? std::optional<std::string>("Bearer tok-0") : std::nullopt);
    const core::PetSettings after = stored();
    if (c.signs_in) {
      EXPECT_EQ(after.accountToken, "tok-1");
      EXPECT_EQ(after.accountName, "Mia");
    } else {
      EXPECT_EQ(after.accountToken, kStoredToken);
    }
    // auth_me keeps the token, yet it has to announce a change: the stored name is "Old" while the
    // service answers Mia. The name is not compared for rows that do not sign in.
    const bool announced = c.signs_in || std::string_view(c.command) == "auth_me";
    EXPECT_EQ(settings_page_events(), announced ? std::vector<std::string>{"settings-changed"}
                                                : std::vector<std::string>{});
  }
  EXPECT_EQ(secondary.request_count(), 0u);
}

// A null `path` marks input that is refused locally, so the request count must not move. Otherwise
// `answer` is installed on the primary before the call.
struct ErrorCase {
  const char* command;
  json::Value args;
  const char* method;  // the route answering `answer`; null when nothing may be sent
  const char* path;
  FakeReply answer;
  const char* error;
};

TEST_F(AccountBindingsTest, EachCommandHandsItsErrorToThePageUnchanged) {
  // A code in the body becomes the error in lower case, as SMS_TOO_FREQUENT does, and a bare
  // status becomes "http:" plus its number. Some commands give a status their own meaning: 503 for
  // the QR code is "not_configured", 410 for the poll is "expired", and a 401 while binding a
  // phone is "not_logged_in" although the body carries ACCOUNT_BANNED.
  const ErrorCase cases[] = {
      {"auth_me", json::Value::object(), "GET", "/api/auth/me", json_reply(403, "{}"), "http:403"},
      {"auth_sms_captcha", json::Value::object(), "GET", "/api/auth/captcha", json_reply(404, ""), "http:404"},
      {"auth_sms_send_code",
       {{"phone", "13800000000"}, {"captchaId", "c1"}, {"captchaText", "x"}},
       "POST",
       "/api/auth/sms-code",
       json_reply(429, R"({"code":"SMS_TOO_FREQUENT"})"),
       "sms_too_frequent"},
      {"auth_sms_login", {{"phone", "13800000000"}, {"code", " \t"}}, nullptr, nullptr, {}, "bad_input"},
      {"auth_register",
       {{"phone", "13800000000"}, {"code", "4321"}, {"password", "secret-pw"}},
       "POST",
       "/api/auth/register",
       json_reply(409, R"({"code":"PHONE_ALREADY_REGISTERED"})"),
       "phone_already_registered"},
      {"auth_password_login", {{"phone", "13800000000"}, {"password", "wrong-pw"}}, "POST",
       "/api/auth/login-password", json_reply(401, R"({"code":"INVALID_CREDENTIALS"})"), "invalid_credentials"},
      {"auth_bind_phone", {{"phone", "13800000000"}, {"code", "4321"}}, "POST", "/api/auth/bind/phone",
       json_reply(401, R"({"code":"ACCOUNT_BANNED"})"), "not_logged_in"},
      {"auth_reset_password",
       {{"phone", "13800000000"}, {"code", "4321"}, {"password", "new-secret"}},
       "POST",
       "/api/auth/reset-password",
       json_reply(404, R"({"code":"PHONE_NOT_REGISTERED"})"),
       "phone_not_registered"},
      {"auth_wechat_qr", json::Value::object(), "GET", "/api/auth/wechat/qrcode", json_reply(503, ""),
       "not_configured"},
      {"auth_wechat_poll", {{"stateParam", "s1"}}, "GET", "/api/auth/wechat/poll", json_reply(410, ""), "expired"},
      {"submit_feedback", {{"fbType", "Bug"}, {"content", "it froze"}}, nullptr, nullptr, {}, "invalid_type"},
      {"submit_feedback", {{"fbType", "bug"}, {"content", "it froze"}}, "POST", "/api/feedback",
       json_reply(429, ""), "http:429:submit failed"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.command);
    store_session(std::string(kStoredToken), "Old");
    const std::size_t before = primary.request_count();
    if (c.path) primary.answer(c.method, c.path, c.answer);
    EXPECT_EQ(call("login", c.command, c.args).error(), c.error);
    EXPECT_EQ(primary.request_count(), before + (c.path ? 1 : 0));
    // The session survives every row, including the two answered with 401. Ending it on a 401
    // belongs to auth_me, which has its own test below.
    EXPECT_EQ(stored().accountToken, kStoredToken);
    EXPECT_EQ(stored().accountName, "Old");
    EXPECT_TRUE(settings_page_events().empty());
  }
  // None of the statuses in the table, not even 503, sends a command on to the second host. The
  // next test shows that 502 does.
  EXPECT_EQ(secondary.request_count(), 0u);
}

TEST_F(AccountBindingsTest, RequestsFailOverToTheSecondHostOfTheBoundService) {
  primary.answer("GET", "/api/auth/captcha", json_reply(502, ""));
  EXPECT_EQ((*call("login", "auth_sms_captcha"))["captchaId"], "c1");
  EXPECT_EQ(secondary.request_count(), 1u);
  secondary.answer("GET", "/api/auth/captcha", json_reply(500, ""));
  // With both hosts failing, the error carries the status of the second one, 500, and not the 502
  // of the first.
  EXPECT_EQ(call("login", "auth_sms_captcha").error(), "server: HTTP 500");
}

TEST_F(AccountBindingsTest, SignOutAndRefreshWithoutSessionChangeTheStoredAccount) {
  store_session(std::string(kStoredToken), "Old");
  EXPECT_EQ(*call("settings", "auth_logout"), nullptr);
  EXPECT_EQ(stored().accountToken, "");
  EXPECT_EQ(stored().accountName, "");
  // The settings page signed out, but the login page is looked at here: the change reaches a
  // window other than the caller's. The payload gives the token as the boolean false, not as text.
  const auto events = pages.events_for("login");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "settings-changed");
  EXPECT_EQ(events[0].payload["accountToken"], false);

  // Signed out: null, without a request.
  EXPECT_EQ(*call("settings", "auth_me"), nullptr);
  // The count covers the whole test so far, so it also shows that auth_logout sent the primary
  // nothing.
  EXPECT_EQ(primary.request_count(), 0u);

  // A 401 refresh ends the session and answers null.
  store_session(std::string(kStoredToken), "Old");
  primary.answer("GET", "/api/auth/me", json_reply(401, ""));
  EXPECT_EQ(*call("settings", "auth_me"), nullptr);
  EXPECT_EQ(stored().accountToken, "");
  EXPECT_EQ(settings_page_events(), std::vector<std::string>{"settings-changed"});
}

TEST_F(AccountBindingsTest, AFailedSaveIsTheAnswerAndNothingIsAnnounced) {
  store_session(std::string(kStoredToken), "Old");
  // Set after the session is in place, so that the preparation cannot run into the failure. It is
  // permanent because two commands have to meet it.
  files.fail_always(platform::sim::FileOp::create_for_writing, "settings", platform::IoError::from_os(EACCES));
  const auto logout = call("settings", "auth_logout");
  ASSERT_FALSE(logout.has_value());
  EXPECT_NE(logout.error().find(platform::IoError::from_os(EACCES).text()), std::string::npos) << logout.error();
  const auto login = call("login", "auth_sms_login", {{"phone", "13800000000"}, {"code", "4321"}});
  ASSERT_FALSE(login.has_value());
  // The sign-in was answered by the service and failed while storing, so it reports the same text
  // as the sign-out. The token check below shows that memory does not run ahead of the disk:
  // "tok-0" is still there, neither cleared nor replaced by "tok-1".
  EXPECT_EQ(login.error(), logout.error());
  EXPECT_EQ(stored().accountToken, kStoredToken);
  EXPECT_TRUE(settings_page_events().empty());
}

TEST_F(AccountBindingsTest, ArgumentErrorsAreRefusedWithTheTablesTextBeforeAnyRequest) {
  struct Case {
    const char* command;
    json::Value args;
    const char* error;
  };
  // Numbers are not turned into text: a code of 4321 without quotes is refused although its digits
  // would be valid. A null counts as a wrong type, not as a missing key.
  const Case cases[] = {
      {"auth_sms_send_code", {{"phone", "13800000000"}, {"captchaId", "c1"}},
       "invalid args `captchaText` for command `auth_sms_send_code`: command auth_sms_send_code missing required key "
       "captchaText"},
      {"auth_wechat_poll", {{"stateParam", 5}},
       "invalid args `stateParam` for command `auth_wechat_poll`: invalid type: integer `5`, expected a string"},
      {"submit_feedback", {{"fbType", nullptr}, {"content", "x"}},
       "invalid args `fbType` for command `submit_feedback`: invalid type: null, expected a string"},
      {"auth_register", {{"phone", "13800000000"}, {"code", 4321}, {"password", "secret-pw"}},
       "invalid args `code` for command `auth_register`: invalid type: integer `4321`, expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("login", c.command, c.args).error(), c.error) << c.command;
  }
  EXPECT_EQ(primary.request_count() + secondary.request_count(), 0u);
}

}  // namespace
}  // namespace tovik::auth
