/*
 * Tests the three WeChat steps against fake hosts: fetching a QR ticket, polling it by its state,
 * and binding a phone number. The first two send no token even when one is stored, while binding
 * needs a stored session and sends it as a bearer token. A completed poll and a successful bind
 * both end in a saved token and an account summary. Each step has its own mapping of statuses, so
 * the same status can mean different things in different steps.
 */
#include "auth/wechat_sign_in.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/account_fixture.hpp"

namespace tovik::auth {
namespace {

using tovik::testing::FakeReply;
using tovik::testing::json_reply;

class WechatSignInTest : public tovik::testing::AccountTest {
 protected:
  std::string qr() {
    auto r = auth_wechat_qr(service());
    return r ? serialize_wechat_qr_ticket(std::move(*r)) : "error " + r.error();
  }
  std::string poll(std::string_view ticket_state = "s1") {
    auto r = auth_wechat_poll(events, state, ticket_state, service());
    return r ? serialize_wechat_poll_result(std::move(*r)) : "error " + r.error();
  }
  std::string bind(std::string_view phone = "13800000000", std::string_view code = "1234") {
    auto r = auth_bind_phone(events, state, phone, code, service());
    return r ? serialize_account_summary(*r) : "error " + r.error();
  }
};

TEST_F(WechatSignInTest, QrTicketWithItsLifetime) {
  store_session("stored");
  EXPECT_EQ(qr(), R"({"state":"s1","qrDataUrl":"data:image/png;base64,AA==","expiresIn":120})");
  EXPECT_EQ(primary.last("/api/auth/wechat/qrcode").header("Authorization"), std::nullopt);

  // A lifetime is kept if it is a non-negative integer, 0 included. Every other form, such as
  // 90.5, -1 or the string "90", falls back to 240, and so does a missing field.
  const std::pair<const char*, std::string> lifetimes[] = {
      {"90", "90"}, {"0", "0"}, {"90.5", "240"}, {"-1", "240"}, {"\"90\"", "240"}, {"null", "240"},
  };
  for (const auto& [value, expected] : lifetimes) {
    primary.answer("GET", "/api/auth/wechat/qrcode",
                   json_reply(200, fmt::format(R"({{"state":"s","qrDataUrl":"q","expiresIn":{}}})", value)));
    EXPECT_EQ(qr(), fmt::format(R"({{"state":"s","qrDataUrl":"q","expiresIn":{}}})", expected)) << value;
  }
  primary.answer("GET", "/api/auth/wechat/qrcode", json_reply(200, R"({"state":"s","qrDataUrl":"q"})"));
  EXPECT_EQ(qr(), R"({"state":"s","qrDataUrl":"q","expiresIn":240})");
}

TEST_F(WechatSignInTest, QrOutcomesByStatus) {
  // Both 404 and 503 mean that the service offers no WeChat sign-in. A 410 has no special meaning
  // here, unlike in a poll, where it means the ticket has expired.
  const std::tuple<std::uint16_t, const char*, std::string> cases[] = {
      {200, R"({"state":"","qrDataUrl":"q"})", "bad_response"},
      {200, R"({"state":"s"})", "bad_response"},
      {200, "not json", "bad_response"},
      {404, "", "not_configured"},
      {503, "", "not_configured"},
      {410, "", "http:410"},
      {401, "", "http:401"},
  };
  for (const auto& [status, body, expected] : cases) {
    primary.answer("GET", "/api/auth/wechat/qrcode", json_reply(status, body));
    EXPECT_EQ(qr(), "error " + expected) << status << " " << body;
  }
  EXPECT_EQ(secondary.request_count(), 0u) << "503 is not failed over";

  // The mapping applies to the host that answered last: after a failover on 502, the second host's
  // 404 gives the same error as one from the first.
  primary.answer("GET", "/api/auth/wechat/qrcode", json_reply(502, ""));
  secondary.answer("GET", "/api/auth/wechat/qrcode", json_reply(404, ""));
  EXPECT_EQ(qr(), "error not_configured");
  secondary.answer("GET", "/api/auth/wechat/qrcode", json_reply(500, ""));
  primary.answer("GET", "/api/auth/wechat/qrcode", json_reply(500, ""));
  EXPECT_EQ(qr(), "error server: HTTP 500");
}

TEST_F(WechatSignInTest, PollSendsTheStateFormEncodedWithoutAToken) {
  store_session("stored");
  primary.answer("GET", "/api/auth/wechat/poll", json_reply(200, R"({"pending":true})"));
  EXPECT_EQ(poll("a b&c"), R"({"pending":true,"scanned":false,"account":null})");
  // The state is encoded as in an HTML form: a space becomes "+" and "&" becomes %26, which keeps
  // it from starting a second parameter. The last example leaves "*-._" alone but escapes "~" as
  // %7E and the Chinese character as its three UTF-8 bytes.
  EXPECT_EQ(primary.last("/api/auth/wechat/poll").query, "state=a+b%26c");
  EXPECT_EQ(primary.last("/api/auth/wechat/poll").header("Authorization"), std::nullopt);
  // An empty state is not refused. The request goes out with an empty parameter.
  EXPECT_EQ(poll(""), R"({"pending":true,"scanned":false,"account":null})");
  EXPECT_EQ(primary.last("/api/auth/wechat/poll").query, "state=");
  EXPECT_EQ(poll("泽*-._~"), R"({"pending":true,"scanned":false,"account":null})");
  EXPECT_EQ(primary.last("/api/auth/wechat/poll").query, "state=%E6%B3%BD*-._%7E");
}

TEST_F(WechatSignInTest, PollPendingOrCompleted) {
  // Only a JSON true counts as scanned, so the number 1 gives false. While pending is true, a
  // token in the same reply is ignored.
  const std::pair<const char*, std::string> pending[] = {
      {R"({"pending":true,"scanned":true})", R"({"pending":true,"scanned":true,"account":null})"},
      {R"({"pending":true})", R"({"pending":true,"scanned":false,"account":null})"},
      {R"({"pending":true,"scanned":1,"token":"t"})", R"({"pending":true,"scanned":false,"account":null})"},
  };
  for (const auto& [body, expected] : pending) {
    primary.answer("GET", "/api/auth/wechat/poll", json_reply(200, body));
    EXPECT_EQ(poll(), expected) << body;
  }
  EXPECT_EQ(saves(), 0u) << "a pending poll stores nothing, its token included";

  // Pending must be a JSON true as well. With "true" as a string or 1 as a number the poll counts
  // as finished, and then fails because there is no usable token.
  for (const char* body : {R"({"pending":"true"})", R"({"pending":1})", "not json", R"({"token":""})"}) {
    primary.answer("GET", "/api/auth/wechat/poll", json_reply(200, body));
    EXPECT_EQ(poll(), "error bad_response") << body;
  }
  // Once pending is false, the reply is handled like a sign-in: the token is saved and one event
  // is sent. Without a user in the reply the summary is empty.
  primary.answer("GET", "/api/auth/wechat/poll", json_reply(200, R"({"pending":false,"token":"wx"})"));
  EXPECT_EQ(poll(), R"({"pending":false,"scanned":false,"account":{"name":"","phoneBound":false}})");
  EXPECT_EQ(stored_token(), "wx");
  EXPECT_EQ(events.sent.size(), 1u);
}

TEST_F(WechatSignInTest, PollOutcomesByStatus) {
  // Every body here claims to be pending, which shows that the status is judged before the body is
  // read for progress.
  const std::pair<std::uint16_t, std::string> cases[] = {
      {410, "expired"}, {404, "not_configured"}, {503, "not_configured"}, {401, "http:401"}, {201, "http:201"},
  };
  for (const auto& [status, expected] : cases) {
    primary.answer("GET", "/api/auth/wechat/poll", json_reply(status, R"({"pending":true})"));
    EXPECT_EQ(poll(), "error " + expected) << status;
  }
  EXPECT_EQ(secondary.request_count(), 0u);
  primary.answer("GET", "/api/auth/wechat/poll", json_reply(504, ""));
  secondary.answer("GET", "/api/auth/wechat/poll", json_reply(410, ""));
  EXPECT_EQ(poll(), "error expired");
}

TEST_F(WechatSignInTest, BindingNeedsInputsThenASession) {
  // Inputs are checked before the session: bad input gives "bad_input" with or without a stored
  // token, and only valid input can lead to "not_logged_in". Neither case sends a request.
  EXPECT_EQ(bind("13800000000", "  "), "error bad_input");
  EXPECT_EQ(bind("12345", "1"), "error bad_input");
  EXPECT_EQ(bind(), "error not_logged_in");
  store_session("tok");
  EXPECT_EQ(bind("13800000000", "\t"), "error bad_input");
  EXPECT_EQ(requests_sent(), 0u);

  // "+1 2345" becomes "+12345", which has the six characters needed, and the code is trimmed to
  // "99".
  EXPECT_EQ(bind("+1 2345", " 99 "), R"({"name":"Mia","phoneBound":true})");
  const auto request = primary.last("/api/auth/bind/phone");
  EXPECT_EQ(request.body, R"({"code":"99","phone":"+12345"})");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  EXPECT_EQ(stored_token(), "tok-1") << "the reply's token replaces the stored one";
}

TEST_F(WechatSignInTest, BindingOutcomesByStatusAndCode) {
  // A 401 always means the session is no longer valid, even if a code comes with it. For the other
  // failing statuses a known code decides, so PHONE_ALREADY_BOUND gives the same error with 404
  // and 409. A 200 without a token is a bad response.
  const std::tuple<std::uint16_t, const char*, std::string> cases[] = {
      {401, R"({"code":"ACCOUNT_BANNED"})", "not_logged_in"},
      {400, R"({"code":"INVALID_PHONE"})", "bad_phone"},
      {403, R"({"code":"ACCOUNT_BANNED"})", "account_banned"},
      {400, R"({"code":"INVALID_SMS_CODE"})", "invalid_sms_code"},
      {409, R"({"code":"PHONE_ALREADY_BOUND"})", "phone_already_bound"},
      {409, R"({"code":"PHONE_BOUND_TO_OTHER_WECHAT"})", "phone_bound_other"},
      {404, R"({"code":"PHONE_ALREADY_BOUND"})", "phone_already_bound"},
      {503, R"({"code":"INVALID_PHONE"})", "bad_phone"},
      {410, "", "http:410"},
      {409, R"({"code":"phone_already_bound"})", "http:409"},
      {200, R"({"user":{"nickname":"X"}})", "bad_response"},
  };
  for (const auto& [status, body, expected] : cases) {
    // The session is stored anew for each row, so that every bind starts logged in and the check
    // after it shows that this failure left the token alone.
    store_session("tok");
    primary.answer("POST", "/api/auth/bind/phone", json_reply(status, body));
    EXPECT_EQ(bind(), "error " + expected) << status << " " << body;
    EXPECT_EQ(stored_token(), "tok");
  }
  EXPECT_TRUE(events.sent.empty());
  // With a 200 the code is ignored: the token is taken and replaces "tok".
  primary.answer("POST", "/api/auth/bind/phone", json_reply(200, R"({"token":"t2","code":"INVALID_PHONE"})"));
  EXPECT_EQ(bind(), R"({"name":"","phoneBound":false})");
  EXPECT_EQ(stored_token(), "t2");
}

}  // namespace
}  // namespace tovik::auth
