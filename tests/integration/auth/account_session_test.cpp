/*
 * Checks how signing in, signing out and refreshing the account change the stored token and name,
 * and what each announces. The calls run against the fixture's state, two fake services and an
 * event recorder, so a test can compare the stored session, the number of saves, the events and
 * the requests sent. A test stores an earlier session, scripts a reply where one is needed, makes
 * the call and then looks for changes as well as for things that had to stay.
 */
#include "auth/account_session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/account_fixture.hpp"

namespace tovik::auth {
namespace {

using tovik::testing::FakeReply;
using tovik::testing::json_reply;
namespace json = support::json;

class AccountSessionTest : public tovik::testing::AccountTest {};

TEST_F(AccountSessionTest, SignInStoresTheTokenAndTheNameTheUserGives) {
  struct Case {
    const char* user;
    std::string name;
    bool phone_bound;
    std::string stored_name;  // the earlier name is "Old"
  };
  // A nickname that is not empty wins, even a single space; otherwise the phone becomes the name.
  // A phone is bound when it is not empty and does not begin with "deleted:", compared with case,
  // so "Deleted:1" counts as bound. Wrong types and users that are not objects give an empty
  // summary, not an error.
  const Case cases[] = {
      {R"({"nickname":"","phone":"13800000000"})", "13800000000", true, "13800000000"},
      {R"({"nickname":"Mia","phone":"deleted:138"})", "Mia", false, "Mia"},
      {R"({"phone":"deleted:138"})", "deleted:138", false, "deleted:138"},
      {R"({"nickname":" ","phone":"1234567"})", " ", true, " "},
      {R"({"phone":"Deleted:1"})", "Deleted:1", true, "Deleted:1"},
      {R"({"phone":"deleted:"})", "deleted:", false, "deleted:"},
      {R"({"phone":""})", "", false, "Old"},
      {R"({"nickname":5,"phone":null})", "", false, "Old"},
      {"null", "", false, "Old"},
      {R"("Mia")", "", false, "Old"},
      {R"([{"nickname":"Mia"}])", "", false, "Old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Every case starts from the name "Old", which shows whether an empty new name left the
    // earlier one in place. The new token is stored either way.
    store_session("earlier", "Old");
    events.sent.clear();
    auto summary = apply_login_response(events, state, "tok-new", json::parse(c.user).value());
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(*summary, (AccountSummary{c.name, c.phone_bound}));
    EXPECT_EQ(stored_token(), "tok-new");
    EXPECT_EQ(stored_name(), c.stored_name);
    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(events.sent[0].first, "settings-changed");
    // The event says only that a token exists; it carries true and not the token's text.
    EXPECT_EQ(events.sent[0].second["accountToken"], true);
  }
}

TEST_F(AccountSessionTest, AFailedSaveChangesNothingAndAnnouncesNothing) {
  store_session("earlier");
  break_saves();
  // The user is valid, so the save is the single thing that can fail. The event must come after a
  // successful save, or listeners would hear of a session that was not stored.
  auto summary = apply_login_response(events, state, "tok-new", json::Value{{"nickname", "Mia"}});
  EXPECT_EQ(summary.error(), save_error());
  EXPECT_EQ(auth_logout(events, state).error(), save_error());
  EXPECT_EQ(stored_token(), "earlier");
  EXPECT_TRUE(events.sent.empty());
}

TEST_F(AccountSessionTest, SignOutClearsBothKeysEveryTime) {
  store_session("tok", "Mia");
  ASSERT_TRUE(auth_logout(events, state));
  // Signing out without a session is no special case: it saves and announces again, which gives
  // the two saves and two events counted below.
  ASSERT_TRUE(auth_logout(events, state));
  EXPECT_EQ(stored_token(), "");
  EXPECT_EQ(stored_name(), "");
  EXPECT_EQ(saves(), 2u);
  ASSERT_EQ(events.sent.size(), 2u);
  EXPECT_EQ(events.sent[1].second["accountToken"], false);
  EXPECT_EQ(requests_sent(), 0u) << "the service is not told";
}

TEST_F(AccountSessionTest, SummaryJsonKeepsItsFieldOrder) {
  // The quote is escaped while the non-ASCII character is written as it is. The text is compared
  // whole, so swapping the two fields would fail.
  EXPECT_EQ(serialize_account_summary({"泽\"", true}), R"({"name":"泽\"","phoneBound":true})");
  EXPECT_EQ(serialize_account_summary({}), R"({"name":"","phoneBound":false})");
}

TEST_F(AccountSessionTest, MeWithoutASessionSendsNothing) {
  auto me = auth_me(events, state, service());
  ASSERT_TRUE(me) << me.error();
  // Success with an empty optional means "not signed in", which callers can tell from an error.
  EXPECT_EQ(*me, std::nullopt);
  EXPECT_EQ(requests_sent(), 0u);
  EXPECT_EQ(saves(), 0u);
}

TEST_F(AccountSessionTest, MeRefreshesTheNameWithTheStoredToken) {
  struct Case {
    const char* body;
    std::optional<AccountSummary> expected;
    std::string stored_name;
  };
  // A "user" key decides by its presence: when it is null, the nickname beside it is ignored.
  // Without the key the body itself is read as the user. An empty body still counts as a
  // successful refresh, with an empty summary and the old name kept.
  const Case cases[] = {
      {R"({"user":{"nickname":"Mia","phone":"138"}})", AccountSummary{"Mia", true}, "Mia"},
      {R"({"nickname":"Body","phone":"deleted:1"})", AccountSummary{"Body", false}, "Body"},
      {R"({"user":null,"nickname":"Ignored"})", AccountSummary{"", false}, "Old"},
      {"", AccountSummary{"", false}, "Old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    store_session("tok", "Old");
    events.sent.clear();
    primary.answer("GET", "/api/auth/me", json_reply(200, c.body));
    auto me = auth_me(events, state, service());
    ASSERT_TRUE(me) << me.error();
    EXPECT_EQ(*me, c.expected);
    EXPECT_EQ(stored_token(), "tok");
    EXPECT_EQ(stored_name(), c.stored_name);
    // One event is sent for each refresh, even when the stored name stays "Old".
    EXPECT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(primary.last("/api/auth/me").header("Authorization"), "Bearer tok");
  }
}

TEST_F(AccountSessionTest, Me401EndsTheSession) {
  store_session("tok", "Mia");
  // A 401 is not reported as an error: the session is cleared and the result equals that of a user
  // who never signed in.
  primary.answer("GET", "/api/auth/me", json_reply(401, R"({"code":"UNAUTHORIZED"})"));
  auto me = auth_me(events, state, service());
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(*me, std::nullopt);
  EXPECT_EQ(stored_token(), "");
  EXPECT_EQ(stored_name(), "");
  ASSERT_EQ(events.sent.size(), 1u);
  EXPECT_EQ(events.sent[0].second["accountToken"], false);

  ASSERT_TRUE(auth_me(events, state, service()));
  EXPECT_EQ(primary.request_count(), 1u) << "a second refresh sends nothing";
}

TEST_F(AccountSessionTest, AReplyForATokenNoLongerStoredLeavesTheNewSessionAlone) {
  store_session("old-token", "Old");
  // The user signs in again while the refresh for the old token is under way.
  auto sign_in_meanwhile = [this](FakeReply reply) {
    // Runs while auth_me waits for its reply, so the new sign-in falls between request and answer
    // each time, without a second thread. Its events go to a separate recorder, which leaves the
    // fixture's list to auth_me alone. The reply is captured by copy because the handler outlives
    // the call that made it.
    return [this, reply](const tovik::testing::FakeRequest&) {
      tovik::testing::RecordingEvents elsewhere;
      EXPECT_TRUE(apply_login_response(elsewhere, state, "new-token", json::Value{{"nickname", "New"}}));
      return reply;
    };
  };
  primary.on("GET", "/api/auth/me", sign_in_meanwhile(json_reply(401, "")));
  auto me = auth_me(events, state, service());
  ASSERT_TRUE(me) << me.error();
  // The old token's session is over for the caller, yet the 401 must not clear the token that has
  // since replaced it.
  EXPECT_EQ(*me, std::nullopt);
  EXPECT_EQ(stored_token(), "new-token");
  EXPECT_EQ(stored_name(), "New");
  EXPECT_TRUE(events.sent.empty());

  // Puts the old token back, so the second round repeats the race with a successful reply.
  store_session("old-token");
  primary.on("GET", "/api/auth/me", sign_in_meanwhile(json_reply(200, R"({"user":{"nickname":"Stale"}})")));
  me = auth_me(events, state, service());
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(stored_token(), "new-token");
  EXPECT_EQ(stored_name(), "New") << "the old account's name does not rename the new session";
  EXPECT_TRUE(events.sent.empty());
}

TEST_F(AccountSessionTest, MeOtherOutcomesLeaveTheSessionAlone) {
  store_session("tok", "Mia");
  // Only 200 counts as success: a 201 with a usable user in its body is an error like the others.
  for (std::uint16_t status : {403, 201, 503}) {
    primary.answer("GET", "/api/auth/me", json_reply(status, R"({"user":{"nickname":"X"}})"));
    EXPECT_EQ(auth_me(events, state, service()).error(), fmt::format("http:{}", status));
  }
  // Both services answer 500 here, and the error takes the "server:" form instead of "http:".
  primary.answer("GET", "/api/auth/me", json_reply(500, ""));
  secondary.answer("GET", "/api/auth/me", json_reply(500, ""));
  EXPECT_EQ(auth_me(events, state, service()).error(), "server: HTTP 500");
  EXPECT_EQ(stored_token(), "tok");
  EXPECT_EQ(stored_name(), "Mia");
  EXPECT_EQ(saves(), 0u);
  EXPECT_TRUE(events.sent.empty());

  // A 401 whose clearing cannot be saved returns the save error, and the token stays, so the
  // session is not half ended.
  break_saves();
  primary.answer("GET", "/api/auth/me", json_reply(401, ""));
  EXPECT_EQ(auth_me(events, state, service()).error(), save_error());
  EXPECT_EQ(stored_token(), "tok");
}

}  // namespace
}  // namespace tovik::auth
