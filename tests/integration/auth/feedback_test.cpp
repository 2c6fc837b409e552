/*
 * Checks what submitting feedback accepts, sends and reports. Kind and text are tested before
 * anything is sent; after that the request goes to the fake service, with the stored token if
 * there is one, and the reply's status and message become the error text.
 */
#include "auth/feedback.hpp"

#include <gtest/gtest.h>

#include "support/account_fixture.hpp"

namespace tovik::auth {
namespace {

using tovik::testing::FakeReply;
using tovik::testing::json_reply;

class FeedbackTest : public tovik::testing::AccountTest {
 protected:
  // Folds success into the word "null", so one string comparison covers both outcomes.
  std::string submit(std::string_view type, std::string_view content) {
    auto r = submit_feedback(state, type, content, service());
    return r ? "null" : r.error();
  }
};

TEST_F(FeedbackTest, TestsTheKindFirstThenTheText) {
  // Kinds are matched exactly: case and surrounding spaces are not forgiven.
  for (std::string_view type : {"Bug", " bug", "feature", ""}) EXPECT_EQ(submit(type, "text"), "invalid_type");
  EXPECT_EQ(submit("feature", ""), "invalid_type");
  // Trimming covers the ideographic space U+3000 too, so this text has nothing left.
  EXPECT_EQ(submit("bug", " \r\n\t\u3000"), "empty");
  EXPECT_EQ(requests_sent(), 0u);
}

TEST_F(FeedbackTest, SendsTheTrimmedTextWithTheTokenOnlyWhenSignedIn) {
  EXPECT_EQ(submit("suggest", "  more 猫\n "), "null");
  auto request = primary.last("/api/feedback");
  EXPECT_EQ(request.body, R"({"content":"more 猫","source":"client","type":"suggest"})");
  // Signed out, the header is missing altogether, not sent with an empty token.
  EXPECT_EQ(request.header("Authorization"), std::nullopt);

  store_session("tok");
  EXPECT_EQ(submit("question", "why?"), "null");
  EXPECT_EQ(primary.last("/api/feedback").header("Authorization"), "Bearer tok");
}

TEST_F(FeedbackTest, ReportsTheStatusAndTheServiceMessage) {
  // A string in "error" is used even when empty, giving "http:400:"; a missing or non-string one
  // becomes "submit failed". A 201 is a failure too.
  const std::tuple<std::uint16_t, const char*, std::string> cases[] = {
      {429, "", "http:429:submit failed"},
      {400, R"({"error":5})", "http:400:submit failed"},
      {400, R"({"error":""})", "http:400:"},
      {413, R"({"error":"too long"})", "http:413:too long"},
      {201, "{}", "http:201:submit failed"},
      {401, R"({"error":"bad token"})", "http:401:bad token"},
      {503, "", "http:503:submit failed"},
  };
  // Signed in, so the 401 case has a token it could wrongly clear.
  store_session("tok");
  for (const auto& [status, body, expected] : cases) {
    primary.answer("POST", "/api/feedback", json_reply(status, body));
    EXPECT_EQ(submit("bug", "crash"), expected);
  }
  EXPECT_EQ(stored_token(), "tok") << "a refused token does not end the session";
  EXPECT_EQ(secondary.request_count(), 0u);

  primary.answer("POST", "/api/feedback", json_reply(500, ""));
  secondary.answer("POST", "/api/feedback", json_reply(500, ""));
  EXPECT_EQ(submit("bug", "crash"), "server: HTTP 500");
}

}  // namespace
}  // namespace tovik::auth
