/*
 * Covers the captcha, the SMS code request and the two logins by code and by password, end to end
 * against fake hosts. Each call checks its inputs, sends one request without a stored token and
 * turns the reply into a value or an error text. Both logins share the last step: a usable token
 * is saved, then one event is sent. If the token or the save fails, the earlier session stays and
 * no event goes out. Service codes are mapped per call, so a code known to one call may be unknown
 * to another.
 */
#include "auth/sms_sign_in.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/account_fixture.hpp"

namespace tovik::auth {
namespace {

using tovik::testing::FakeReply;
using tovik::testing::json_reply;
namespace json = support::json;

class SmsSignInTest : public tovik::testing::AccountTest {
 protected:
  // Takes the conversion as a parameter because the calls return different value types, and
  // applies it only to a success. Errors look the same for all of them.
  template <typename T>
  static std::string outcome(const Result<T>& result, auto show) {
    return result ? show(*result) : "error " + result.error();
  }
  std::string send_code(std::string_view phone = "13800000000") {
    return outcome(auth_sms_send_code(phone, "c1", "ab", service()), [](const std::string& s) { return s; });
  }
  std::string sms_login(std::string_view phone, std::string_view code) {
    return outcome(auth_sms_login(events, state, phone, code, service()), serialize_account_summary);
  }
  std::string password_login(std::string_view phone, std::string_view password) {
    return outcome(auth_password_login(events, state, phone, password, service()), serialize_account_summary);
  }
};

TEST_F(SmsSignInTest, CaptchaGivesTheChallengeAsSent) {
  store_session("stored");
  auto challenge = auth_sms_captcha(service());
  ASSERT_TRUE(challenge) << challenge.error();
  EXPECT_EQ(serialize_captcha_challenge(std::move(*challenge)), R"({"captchaId":"c1","svg":"<svg/>"})");
  EXPECT_EQ(primary.last("/api/auth/captcha").header("Authorization"), std::nullopt);

  struct Case {
    std::uint16_t status;
    const char* body;
    std::string expected;
  };
  // The captcha needs a non-empty string id and a string svg. It maps no service codes, so
  // INVALID_PHONE with a 404 stays "http:404", and a 201 fails even though its body is complete.
  const Case cases[] = {
      {200, R"({"captchaId":"","svg":"<svg/>"})", "bad_response"},
      {200, R"({"svg":"<svg/>"})", "bad_response"},
      {200, R"({"captchaId":"c","svg":1})", "bad_response"},
      {200, "<svg/>", "bad_response"},
      {201, R"({"captchaId":"c","svg":"s"})", "http:201"},
      {404, R"({"code":"INVALID_PHONE"})", "http:404"},
  };
  for (const Case& c : cases) {
    primary.answer("GET", "/api/auth/captcha", json_reply(c.status, c.body));
    EXPECT_EQ(auth_sms_captcha(service()).error(), c.expected) << c.body;
  }
}

TEST_F(SmsSignInTest, SendCodeTestsThePhoneBeforeSending) {
  // Length is measured after filtering: "138-00" leaves the five characters 13800, and the
  // full-width digits leave none.
  EXPECT_EQ(send_code("138-00"), "error bad_phone");
  EXPECT_EQ(send_code("１３８００００００００"), "error bad_phone");
  EXPECT_EQ(requests_sent(), 0u);
  EXPECT_EQ(send_code("+12345"), "123456");

  // Only the phone is checked and cleaned. An empty captcha id and a text with outer spaces are
  // sent as they are, for the service to judge.
  ASSERT_TRUE(auth_sms_send_code("+86 (138) 0000-0000", "", " ab ", service()));
  EXPECT_EQ(primary.last("/api/auth/sms-code").body, R"({"captchaId":"","captchaText":" ab ","phone":"+8613800000000"})");
}

TEST_F(SmsSignInTest, SendCodeGivesTheDevCodeOrNothing) {
  // The dev code is optional, so a 200 always counts as sent. A missing code, a number or an
  // unreadable body gives an empty string instead of an error.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"devCode":"9"})", "9"}, {R"({"devCode":""})", ""}, {R"({"devCode":9})", ""}, {"{}", ""}, {"not json", ""},
  };
  for (const auto& [body, expected] : cases) {
    primary.answer("POST", "/api/auth/sms-code", json_reply(200, body));
    EXPECT_EQ(send_code(), expected) << body;
  }
}

TEST_F(SmsSignInTest, SendCodeMapsItsServiceCodesWholeAndCaseSensitively) {
  struct Case {
    std::uint16_t status;
    const char* code;
    std::string expected;
  };
  // The code has to match in full: lower case or one trailing space is enough to fall back to the
  // status form. INVALID_CREDENTIALS is known to the password login but not to this call.
  const Case cases[] = {
      {400, "INVALID_PHONE", "bad_phone"},
      {400, "INVALID_CAPTCHA", "invalid_captcha"},
      {429, "SMS_DAILY_LIMIT", "sms_daily_limit"},
      {429, "SMS_TOO_FREQUENT", "sms_too_frequent"},
      {400, "SMS_TOO_FREQUENT", "sms_too_frequent"},
      {429, "SMS_MONTHLY_LIMIT", "sms_monthly_limit"},
      {503, "SMS_DAILY_LIMIT", "sms_daily_limit"},
      {400, "invalid_phone", "http:400"},
      {400, "INVALID_PHONE ", "http:400"},
      {400, "INVALID_CREDENTIALS", "http:400"},
      {201, "", "http:201"},
  };
  for (const Case& c : cases) {
    primary.answer("POST", "/api/auth/sms-code", json_reply(c.status, fmt::format(R"({{"code":"{}"}})", c.code)));
    EXPECT_EQ(send_code(), "error " + c.expected) << c.code;
  }
  // A code that is not a string, or a body that is not an object, is treated as having no code.
  primary.answer("POST", "/api/auth/sms-code", json_reply(400, R"({"code":1})"));
  EXPECT_EQ(send_code(), "error http:400");
  primary.answer("POST", "/api/auth/sms-code", json_reply(400, R"(["INVALID_PHONE"])"));
  EXPECT_EQ(send_code(), "error http:400");
  EXPECT_EQ(secondary.request_count(), 0u) << "503 is not failed over";
}

TEST_F(SmsSignInTest, SmsLoginTestsItsInputsThenStoresTheSession) {
  // The ideographic space U+3000 counts as blank too, so trimming is not limited to ASCII
  // whitespace.
  EXPECT_EQ(sms_login("13800000000", " \t\u3000"), "error bad_input");
  EXPECT_EQ(sms_login("12345", "1234"), "error bad_input");
  EXPECT_EQ(requests_sent(), 0u);

  store_session("earlier");
  // Only the outer whitespace of the code goes. The space between 12 and 34 is part of what the
  // user typed and is sent.
  EXPECT_EQ(sms_login("+12345", " 12 34\n"), R"({"name":"Mia","phoneBound":true})");
  const auto request = primary.last("/api/auth/login-code");
  EXPECT_EQ(request.body, R"({"code":"12 34","phone":"+12345"})");
  EXPECT_EQ(request.header("Authorization"), std::nullopt) << "no token while signing in";
  EXPECT_EQ(stored_token(), "tok-1");
  EXPECT_EQ(stored_name(), "Mia");
  ASSERT_EQ(events.sent.size(), 1u);
  EXPECT_EQ(events.sent[0].first, "settings-changed");
}

TEST_F(SmsSignInTest, SignInRepliesWithoutAUsableTokenStoreNothing) {
  store_session("earlier");
  // The replies have an empty token, a numeric one, none at all, and no JSON. Both logins must
  // refuse them alike and leave the earlier session in place.
  for (const char* body : {R"({"token":"","user":{}})", R"({"token":5})", R"({"user":{"nickname":"X"}})", "tok"}) {
    primary.answer("POST", "/api/auth/login-code", json_reply(200, body));
    primary.answer("POST", "/api/auth/login-password", json_reply(200, body));
    EXPECT_EQ(sms_login("13800000000", "1"), "error bad_response") << body;
    EXPECT_EQ(password_login("13800000000", "pw"), "error bad_response") << body;
  }
  EXPECT_EQ(stored_token(), "earlier");
  EXPECT_TRUE(events.sent.empty());

  // The token is tested for being empty, not for being blank, and is stored without trimming.
  primary.answer("POST", "/api/auth/login-code", json_reply(200, R"({"token":"  "})"));
  EXPECT_EQ(sms_login("13800000000", "1"), R"({"name":"","phoneBound":false})");
  EXPECT_EQ(stored_token(), "  ");
}

TEST_F(SmsSignInTest, SmsLoginGivesTheStatusFormForAnyOtherStatus) {
  // Login by code has no mapping of its own, so even a code that the password login knows comes
  // out as the bare status.
  for (std::uint16_t status : {400, 201, 401, 503}) {
    primary.answer("POST", "/api/auth/login-code", json_reply(status, R"({"code":"INVALID_CREDENTIALS"})"));
    EXPECT_EQ(sms_login("13800000000", "1"), fmt::format("error http:{}", status));
  }
  // The 504 moves the login to the second host, whose token is then stored like one from the
  // first.
  secondary.answer("POST", "/api/auth/login-code", json_reply(200, R"({"token":"t2"})"));
  primary.answer("POST", "/api/auth/login-code", json_reply(504, ""));
  EXPECT_EQ(sms_login("13800000000", "1"), R"({"name":"","phoneBound":false})");
  EXPECT_EQ(stored_token(), "t2");
}

TEST_F(SmsSignInTest, PasswordLoginSendsThePasswordUnchanged) {
  // A login password only has to be non-empty: a single space is sent below, although registration
  // would refuse it as too short.
  EXPECT_EQ(password_login("13800000000", ""), "error bad_input");
  EXPECT_EQ(password_login("1380", "secret"), "error bad_input");
  EXPECT_EQ(requests_sent(), 0u);
  EXPECT_EQ(password_login("138 0000 0000", " "), R"({"name":"Mia","phoneBound":true})");
  EXPECT_EQ(primary.last("/api/auth/login-password").body, R"({"password":" ","phone":"13800000000"})");
  EXPECT_EQ(stored_token(), "tok-1");
}

TEST_F(SmsSignInTest, PasswordLoginReportsLockingAndItsCodes) {
  struct Case {
    std::uint16_t status;
    const char* body;
    std::string expected;
  };
  // Status 423 is handled before the code, so a locked account is reported even next to
  // INVALID_CREDENTIALS. The minutes must be written as a non-negative integer, up to the 64-bit
  // maximum in the second row. Fractions, negative numbers, strings and exponent forms such as 1e1
  // give 0, and the lock is still reported.
  const Case cases[] = {
      {423, R"({"lockedMinutes":15})", "account_locked:15"},
      {423, R"({"lockedMinutes":18446744073709551615})", "account_locked:18446744073709551615"},
      {423, R"({"lockedMinutes":2.5})", "account_locked:0"},
      {423, R"({"lockedMinutes":-3})", "account_locked:0"},
      {423, R"({"lockedMinutes":"15"})", "account_locked:0"},
      {423, R"({"lockedMinutes":1e1})", "account_locked:0"},
      {423, "", "account_locked:0"},
      {423, R"({"code":"INVALID_CREDENTIALS","lockedMinutes":5})", "account_locked:5"},
      {401, R"({"code":"INVALID_CREDENTIALS"})", "invalid_credentials"},
      {503, R"({"code":"INVALID_CREDENTIALS"})", "invalid_credentials"},
      {401, R"({"code":"invalid_credentials"})", "http:401"},
      {429, R"({"code":"SMS_TOO_FREQUENT"})", "http:429"},
      {201, "{}", "http:201"},
  };
  for (const Case& c : cases) {
    primary.answer("POST", "/api/auth/login-password", json_reply(c.status, c.body));
    EXPECT_EQ(password_login("13800000000", "pw"), "error " + c.expected) << c.body;
  }
  EXPECT_TRUE(events.sent.empty());
}

TEST_F(SmsSignInTest, ServiceClientErrorsPassThroughUnchanged) {
  // The first host's 502 leads to the second, and that one's 500 is the final error. It must not
  // be rewritten into the "http:" form, which stands for answers.
  primary.answer_all(json_reply(502, ""));
  secondary.answer_all(json_reply(500, ""));
  EXPECT_EQ(auth_sms_captcha(service()).error(), "server: HTTP 500");
  EXPECT_EQ(send_code(), "error server: HTTP 500");
  EXPECT_EQ(sms_login("13800000000", "1"), "error server: HTTP 500");
  EXPECT_EQ(password_login("13800000000", "pw"), "error server: HTTP 500");
}

TEST_F(SmsSignInTest, ASaveFailureAfterAnAcceptedSignInIsTheResult) {
  // The service accepts the login here, but the token cannot be saved. The caller must get the
  // save error, not a success that leaves no session behind.
  break_saves();
  EXPECT_EQ(password_login("13800000000", "pw"), "error " + save_error());
  EXPECT_EQ(stored_token(), "");
  EXPECT_TRUE(events.sent.empty());
}

}  // namespace
}  // namespace tovik::auth
