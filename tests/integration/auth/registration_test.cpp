/*
 * Runs auth_register and auth_reset_password against fake HTTP services and compares every outcome
 * as one string, either JSON text or "error " plus the error. Both calls check phone, code and
 * password first, then post to their own endpoint and map the reply. A registration goes on to
 * store the reply's token and send an event, while a reset leaves the stored session alone.
 * Replies must be set on the fake hosts before a call, and the recorded requests are read after
 * it.
 */
#include "auth/registration.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/account_fixture.hpp"

namespace tovik::auth {
namespace {

using tovik::testing::FakeReply;
using tovik::testing::json_reply;

class RegistrationTest : public tovik::testing::AccountTest {
 protected:
  std::string register_account(std::string_view phone, std::string_view code, std::string_view password) {
    auto r = auth_register(events, state, phone, code, password, service());
    return r ? serialize_account_summary(*r) : "error " + r.error();
  }
  std::string reset(std::string_view phone, std::string_view code, std::string_view password) {
    auto r = auth_reset_password(phone, code, password, service());
    return r ? "null" : "error " + r.error();
  }
};

TEST_F(RegistrationTest, BothTestTheirInputsBeforeSending) {
  struct Case {
    const char* phone;
    const char* code;
    const char* password;
  };
  // Each row breaks one rule and keeps the other two. The password limit counts bytes: "seven77"
  // has 7 and is refused, while the 8 bytes of "password" pass in the other tests.
  const Case refused[] = {
      {"12345", "1234", "password"},         // five digits
      {"138-0000-0000", " \n ", "password"},  // a code of blanks
      {"13800000000", "1234", "seven77"},    // 7 bytes
      {"13800000000", "", "password"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(register_account(c.phone, c.code, c.password), "error bad_input");
    EXPECT_EQ(reset(c.phone, c.code, c.password), "error bad_input");
  }
  EXPECT_EQ(requests_sent(), 0u);
}

TEST_F(RegistrationTest, RegistrationSignsTheUserIn) {
  store_session("stored");
  // The three inputs are treated differently: the phone is reduced to digits and plus signs, the
  // code loses its outer whitespace, and the password keeps its spaces because they may belong to
  // it.
  EXPECT_EQ(register_account("+86 (138) 0000-0000", "\n 1234 \t", " 密码码 "), R"({"name":"Mia","phoneBound":true})");
  const auto request = primary.last("/api/auth/register");
  EXPECT_EQ(request.body, R"({"code":"1234","password":" 密码码 ","phone":"+8613800000000"})");
  EXPECT_EQ(request.header("Authorization"), std::nullopt);
  EXPECT_EQ(stored_token(), "tok-1");
  EXPECT_EQ(events.sent.size(), 1u);

  // The plus sign counts towards the phone's length, so "+12345" passes with six characters where
  // "12345" fails with five. The password has three characters of three UTF-8 bytes each.
  EXPECT_EQ(register_account("+12345", "1", "密码码"), R"({"name":"Mia","phoneBound":true})") << "9 bytes pass";

  // A 200 is not enough to sign in: the body must be JSON with a non-empty string as its token.
  for (const char* body : {R"({"token":""})", R"({"token":1})", "{}", "x"}) {
    primary.answer("POST", "/api/auth/register", json_reply(200, body));
    EXPECT_EQ(register_account("13800000000", "1", "password"), "error bad_response") << body;
  }
  primary.answer("POST", "/api/auth/register", json_reply(200, R"({"token":"t"})"));
  EXPECT_EQ(register_account("13800000000", "1", "password"), R"({"name":"","phoneBound":false})")
      << "no user: the earlier name stays, the summary's name is empty";
  EXPECT_EQ(stored_name(), "Mia");
}

TEST_F(RegistrationTest, ResetSucceedsOnAny200AndStoresNothing) {
  store_session("stored");
  // The last body carries an error code that would count under another status, but with a 200 the
  // body is not consulted.
  for (const char* body : {"{}", "not json", R"({"code":"PHONE_NOT_REGISTERED"})"}) {
    primary.answer("POST", "/api/auth/reset-password", json_reply(200, body));
    EXPECT_EQ(reset("13800000000", " 1 ", "password"), "null");
  }
  EXPECT_EQ(primary.last("/api/auth/reset-password").body, R"({"code":"1","password":"password","phone":"13800000000"})");
  EXPECT_EQ(primary.last("/api/auth/reset-password").header("Authorization"), std::nullopt);
  EXPECT_EQ(stored_token(), "stored");
  EXPECT_EQ(saves(), 0u);
}

TEST_F(RegistrationTest, EachMapsItsOwnServiceCodes) {
  struct Case {
    std::uint16_t status;
    const char* code;
    std::string registration;
    std::string reset;
  };
  // A known code decides the error whatever the failing status is, so INVALID_SMS_CODE gives the
  // same result with 400 and 409. A code that the called function does not know falls back to
  // "http:" and the status, as does one in the wrong case. Even 201 is a failure, since 200 alone
  // is success.
  const Case cases[] = {
      {400, "INVALID_SMS_CODE", "invalid_sms_code", "invalid_sms_code"},
      {409, "INVALID_SMS_CODE", "invalid_sms_code", "invalid_sms_code"},
      {400, "PASSWORD_TOO_SHORT", "password_too_short", "password_too_short"},
      {409, "PHONE_ALREADY_REGISTERED", "phone_already_registered", "http:409"},
      {404, "PHONE_NOT_REGISTERED", "http:404", "phone_not_registered"},
      {503, "PHONE_NOT_REGISTERED", "http:503", "phone_not_registered"},
      {400, "invalid_sms_code", "http:400", "http:400"},
      {201, "OTHER", "http:201", "http:201"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const FakeReply reply = json_reply(c.status, fmt::format(R"({{"code":"{}"}})", c.code));
    primary.answer("POST", "/api/auth/register", reply);
    primary.answer("POST", "/api/auth/reset-password", reply);
    EXPECT_EQ(register_account("13800000000", "1", "password"), "error " + c.registration);
    EXPECT_EQ(reset("13800000000", "1", "password"), "error " + c.reset);
  }
  primary.answer_all(json_reply(409, ""));
  EXPECT_EQ(register_account("13800000000", "1", "password"), "error http:409");
  // None of the statuses above, 503 included, makes the client try the second host.
  EXPECT_EQ(secondary.request_count(), 0u);
  EXPECT_TRUE(events.sent.empty());
}

}  // namespace
}  // namespace tovik::auth
