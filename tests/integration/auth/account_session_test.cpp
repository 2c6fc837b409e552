#include "auth/account_session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/account_fixture.hpp"

namespace tovik::auth {
namespace {

using tovik::testing::FakeReply;
namespace json = support::json;

class AccountSessionTest : public tovik::testing::AccountTest {};

TEST_F(AccountSessionTest, SignInStoresTheTokenAndTheNameTheUserGives) {
  struct Case {
    const char* user;
    std::string name;
    bool phone_bound;
    std::string stored_name;  // the earlier name is "Old"
  };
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
    settings.token = "earlier";
    settings.name = "Old";
    events.sent.clear();
    auto summary = apply_login_response(events, settings, "tok-new", json::parse(c.user).value());
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(*summary, (AccountSummary{c.name, c.phone_bound}));
    EXPECT_EQ(settings.token, "tok-new");
    EXPECT_EQ(settings.name, c.stored_name);
    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(events.sent[0].first, "settings-changed");
    EXPECT_EQ(events.sent[0].second["accountToken"], true);
  }
}

TEST_F(AccountSessionTest, AFailedSaveChangesNothingAndAnnouncesNothing) {
  settings.token = "earlier";
  settings.save_error = "write settings.toml: Permission denied (os error 13)";
  auto summary = apply_login_response(events, settings, "tok-new", json::Value{{"nickname", "Mia"}});
  EXPECT_EQ(summary.error(), "write settings.toml: Permission denied (os error 13)");
  EXPECT_EQ(auth_logout(events, settings).error(), "write settings.toml: Permission denied (os error 13)");
  EXPECT_EQ(settings.token, "earlier");
  EXPECT_TRUE(events.sent.empty());
}

TEST_F(AccountSessionTest, SignOutClearsBothKeysEveryTime) {
  settings.token = "tok";
  settings.name = "Mia";
  ASSERT_TRUE(auth_logout(events, settings));
  ASSERT_TRUE(auth_logout(events, settings));
  EXPECT_EQ(settings.token, "");
  EXPECT_EQ(settings.name, "");
  EXPECT_EQ(settings.saves, 2);
  ASSERT_EQ(events.sent.size(), 2u);
  EXPECT_EQ(events.sent[1].second["accountToken"], false);
  EXPECT_EQ(requests_sent(), 0u) << "the service is not told";
}

TEST_F(AccountSessionTest, SummaryJsonKeepsItsFieldOrder) {
  EXPECT_EQ(serialize_account_summary({"泽\"", true}), R"({"name":"泽\"","phoneBound":true})");
  EXPECT_EQ(serialize_account_summary({}), R"({"name":"","phoneBound":false})");
}

TEST_F(AccountSessionTest, MeWithoutASessionSendsNothing) {
  auto me = auth_me(events, settings, service());
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(*me, std::nullopt);
  EXPECT_EQ(requests_sent(), 0u);
  EXPECT_EQ(settings.saves, 0);
}

TEST_F(AccountSessionTest, MeRefreshesTheNameWithTheStoredToken) {
  struct Case {
    const char* body;
    std::optional<AccountSummary> expected;
    std::string stored_name;
  };
  const Case cases[] = {
      {R"({"user":{"nickname":"Mia","phone":"138"}})", AccountSummary{"Mia", true}, "Mia"},
      {R"({"nickname":"Body","phone":"deleted:1"})", AccountSummary{"Body", false}, "Body"},
      {R"({"user":null,"nickname":"Ignored"})", AccountSummary{"", false}, "Old"},
      {"", AccountSummary{"", false}, "Old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    settings.token = "tok";
    settings.name = "Old";
    events.sent.clear();
    primary.answer("GET", "/api/auth/me", FakeReply::json(200, c.body));
    auto me = auth_me(events, settings, service());
    ASSERT_TRUE(me) << me.error();
    EXPECT_EQ(*me, c.expected);
    EXPECT_EQ(settings.token, "tok");
    EXPECT_EQ(settings.name, c.stored_name);
    EXPECT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(primary.last("/api/auth/me").header("Authorization"), "Bearer tok");
  }
}

TEST_F(AccountSessionTest, Me401EndsTheSession) {
  settings.token = "tok";
  settings.name = "Mia";
  primary.answer("GET", "/api/auth/me", FakeReply::json(401, R"({"code":"UNAUTHORIZED"})"));
  auto me = auth_me(events, settings, service());
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(*me, std::nullopt);
  EXPECT_EQ(settings.token, "");
  EXPECT_EQ(settings.name, "");
  ASSERT_EQ(events.sent.size(), 1u);
  EXPECT_EQ(events.sent[0].second["accountToken"], false);

  ASSERT_TRUE(auth_me(events, settings, service()));
  EXPECT_EQ(primary.request_count(), 1u) << "a second refresh sends nothing";
}

TEST_F(AccountSessionTest, AReplyForATokenNoLongerStoredLeavesTheNewSessionAlone) {
  settings.token = "old-token";
  settings.name = "Old";
  // The user signs in again while the refresh for the old token is under way.
  auto sign_in_meanwhile = [this](FakeReply reply) {
    return [this, reply](const tovik::testing::FakeRequest&) {
      tovik::testing::RecordingEvents elsewhere;
      EXPECT_TRUE(apply_login_response(elsewhere, settings, "new-token", json::Value{{"nickname", "New"}}));
      return reply;
    };
  };
  primary.on("GET", "/api/auth/me", sign_in_meanwhile(FakeReply::json(401, "")));
  auto me = auth_me(events, settings, service());
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(*me, std::nullopt);
  EXPECT_EQ(settings.token, "new-token");
  EXPECT_EQ(settings.name, "New");
  EXPECT_TRUE(events.sent.empty());

  settings.token = "old-token";
  primary.on("GET", "/api/auth/me", sign_in_meanwhile(FakeReply::json(200, R"({"user":{"nickname":"Stale"}})")));
  me = auth_me(events, settings, service());
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(settings.token, "new-token");
  EXPECT_EQ(settings.name, "New") << "the old account's name does not rename the new session";
  EXPECT_TRUE(events.sent.empty());
}

TEST_F(AccountSessionTest, MeOtherOutcomesLeaveTheSessionAlone) {
  settings.token = "tok";
  settings.name = "Mia";
  for (std::uint16_t status : {403, 201, 503}) {
    primary.answer("GET", "/api/auth/me", FakeReply::json(status, R"({"user":{"nickname":"X"}})"));
    EXPECT_EQ(auth_me(events, settings, service()).error(), fmt::format("http:{}", status));
  }
  primary.answer("GET", "/api/auth/me", FakeReply::json(500, ""));
  secondary.answer("GET", "/api/auth/me", FakeReply::json(500, ""));
  EXPECT_EQ(auth_me(events, settings, service()).error(), "server: HTTP 500");
  EXPECT_EQ(settings.token, "tok");
  EXPECT_EQ(settings.name, "Mia");
  EXPECT_EQ(settings.saves, 0);
  EXPECT_TRUE(events.sent.empty());

  settings.save_error = "disk full";
  primary.answer("GET", "/api/auth/me", FakeReply::json(401, ""));
  EXPECT_EQ(auth_me(events, settings, service()).error(), "disk full");
  EXPECT_EQ(settings.token, "tok");
}

}  // namespace
}  // namespace tovik::auth
