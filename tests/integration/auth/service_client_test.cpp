/*
 * Exercises the HTTP client that the sign-in calls share, using local fake services and a two-host
 * ServiceConfig. A request goes to the first host and moves to the second after a network failure
 * or a 500, 502 or 504; other statuses are returned as answers. Redirects are followed within a
 * host's attempt, up to two and only to allowed targets, and a refused redirect counts as a
 * network failure. The body is read in a separate later step, so trouble with it can no longer
 * cause a failover or hide the status.
 */
#include "auth/service_client.hpp"

#include <fmt/format.h>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/account_fixture.hpp"
#include "build_settings.hpp"

namespace tovik::auth {
namespace {

using ::testing::Eq;
using ::testing::StartsWith;
using tovik::testing::closed_port;
using tovik::testing::FakeReply;
using tovik::testing::json_reply;
namespace json = support::json;

class ServiceClientTest : public tovik::testing::AccountTest {
 protected:
  std::string unreachable() const { return fmt::format("http://127.0.0.1:{}", closed_port()); }

  // "{status} {body}" of a GET /probe, or the error text.
  std::string probe(const ServiceConfig& config, std::string_view token = "") {
    // Sending and reading are two steps. Errors from api_get end the probe here, while a body that
    // cannot be read or parsed still yields the status, followed by "null".
    auto reply = api_get("/probe", token, config);
    if (!reply) return reply.error();
    ApiResponse response = read_api_response(std::move(*reply));
    return fmt::format("{} {}", response.status, json::to_compact(response.body));
  }
};

TEST_F(ServiceClientTest, FailsOverOnlyOnNetworkFailureAnd500_502_504) {
  struct Case {
    const char* what;
    std::optional<std::uint16_t> primary;    // none: cannot be reached
    std::optional<std::uint16_t> secondary;  // none: cannot be reached
    std::string expected;                    // a prefix of the outcome
    std::size_t secondary_requests;
  };
  // When both hosts fail, the error of the second one is reported: 502 then 500 gives "server:
  // HTTP 500", and 504 then an unreachable host gives a "network: " error. Network texts are
  // matched by prefix because their endings depend on the system.
  const Case cases[] = {
      {"primary down", std::nullopt, 200, "200 {\"host\":2}", 1},
      {"primary 500", 500, 200, "200 {\"host\":2}", 1},
      {"primary 502", 502, 200, "200 {\"host\":2}", 1},
      {"primary 504", 504, 200, "200 {\"host\":2}", 1},
      {"primary 503 is an answer", 503, 200, "503 {\"host\":1}", 0},
      {"primary 501 is an answer", 501, 200, "501 {\"host\":1}", 0},
      {"primary 404 is an answer", 404, 200, "404 {\"host\":1}", 0},
      {"primary 401 is an answer", 401, 200, "401 {\"host\":1}", 0},
      {"502 then 500", 502, 500, "server: HTTP 500", 1},
      {"504 then down", 504, std::nullopt, "network: ", 0},
      {"down then 502", std::nullopt, 502, "server: HTTP 502", 1},
      {"both down", std::nullopt, std::nullopt, "network: ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh services per row keep the request counts from adding up across rows.
    tovik::testing::FakeService one, two;
    one.answer("GET", "/probe", json_reply(c.primary.value_or(200), R"({"host":1})"));
    two.answer("GET", "/probe", json_reply(c.secondary.value_or(200), R"({"host":2})"));
    // An unreachable address takes the place of a host that is down, so `two` counts 0 requests in
    // those rows even though the client did try its second address.
    const ServiceConfig config{.base_urls = {c.primary ? one.base_url() : unreachable(),
                                             c.secondary ? two.base_url() : unreachable()}};
    EXPECT_THAT(probe(config), StartsWith(c.expected));
    EXPECT_EQ(two.request_count(), c.secondary_requests);
  }
}

TEST_F(ServiceClientTest, FailsOverAsSoonAsTheStatusIsInWithoutWaitingForItsBody) {
  // A stalling gateway: its error page would take as long as the whole timeout.
  for (std::uint16_t status : {500, 502, 504}) {
    SCOPED_TRACE(status);
    tovik::testing::FakeService stalling, good;
    FakeReply page = json_reply(status, R"({"gateway":"down"})");
    // The delay equals the client's timeout, so a client that read the error page before failing
    // over could not finish within the 60 seconds allowed below.
    page.body_delay = std::chrono::minutes(10);
    stalling.answer("GET", "/probe", page);
    good.answer("GET", "/probe", json_reply(200, R"({"host":2})"));
    const ServiceConfig config{.base_urls = {stalling.base_url(), good.base_url()}, .timeout = std::chrono::minutes(10)};
    // The probe runs on another thread so that the test can limit how long it waits for it.
    auto outcome = std::async(std::launch::async, [&] { return probe(config); });
    // Only a guard against hanging: the answer comes at once.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "200 {\"host\":2}");
  }
}

TEST_F(ServiceClientTest, HangUpAndTimeOutCountAsNetworkFailures) {
  FakeReply hang_up;
  // The connection closes without a reply, which leaves no status to judge, so the second host is
  // asked.
  hang_up.hang_up = true;
  primary.answer("GET", "/probe", hang_up);
  secondary.answer("GET", "/probe", json_reply(200, "{}"));
  EXPECT_EQ(probe(service()), "200 {}");

  // Both hosts take 5 seconds against a limit of 300 ms, so both attempts time out and the second
  // one's error is returned, with the configured limit in its text.
  FakeReply slow = json_reply(200, "{}");
  slow.delay = std::chrono::seconds(5);
  primary.answer("GET", "/probe", slow);
  secondary.answer("GET", "/probe", slow);
  EXPECT_THAT(probe(service(std::chrono::milliseconds(300))), Eq("network: no reply within 300 ms"));
  // One request came from the hang-up probe and one from the timed-out probe.
  EXPECT_EQ(secondary.request_count(), 2u);
}

TEST_F(ServiceClientTest, PostsCompactSortedJsonOnceForBothHosts) {
  primary.answer("POST", "/probe", json_reply(502, ""));
  secondary.answer("POST", "/probe", json_reply(200, R"({"ok":true})"));
  json::Value body = json::Value::object();
  // The keys are inserted in reverse order on purpose: the sent body must have "alpha" before
  // "zeta" whatever the insertion order.
  body["zeta"] = "泽斯莫";
  body["alpha"] = json::Value::array({1, 2});
  auto reply = api_post_json("/probe", body, "", service());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);
  // The 502 from the first host causes the failover, and the second host must receive the same
  // method, body and headers as the first.
  for (const auto* host : {&primary, &secondary}) {
    const auto request = host->last("/probe");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, R"({"alpha":[1,2],"zeta":"泽斯莫"})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
  }
}

TEST_F(ServiceClientTest, SendsTheTokenAsBearerUnchangedAndNeverALineBreak) {
  primary.answer("GET", "/probe", json_reply(200, "{}"));
  EXPECT_EQ(probe(service(), "a b+/="), "200 {}");
  EXPECT_EQ(primary.last("/probe").header("Authorization"), "Bearer a b+/=");

  // A CR or LF in the token could end the header early and begin a new one, so the request is
  // refused before it is sent. The counts below show this: only the earlier valid probe reached a
  // host.
  for (std::string_view token : {"tok\r\nX-Injected: 1", "tok\nX: 1", "tok\r"}) {
    EXPECT_EQ(probe(service(), token), "network: invalid value of header Authorization");
  }
  EXPECT_EQ(primary.request_count(), 1u);
  EXPECT_EQ(secondary.request_count(), 0u);
}

TEST_F(ServiceClientTest, FollowsTwoAllowedRedirectsAndRefusesAThird) {
  // The first target is a relative path and the second an absolute URL, and both forms must
  // resolve. The token survives both hops because host and port stay the same.
  primary.answer("GET", "/probe", FakeReply::redirect(302, "/hop1"));
  primary.answer("GET", "/hop1", FakeReply::redirect(301, primary.base_url() + "/hop2"));
  primary.answer("GET", "/hop2", json_reply(200, R"({"hops":2})"));
  EXPECT_EQ(probe(service(), "tok"), "200 {\"hops\":2}");
  EXPECT_EQ(primary.last("/hop2").header("Authorization"), "Bearer tok");
  EXPECT_EQ(secondary.request_count(), 0u);

  // Now /probe, /hop1 and /hop2 each redirect, which makes three. The client gives up at the third
  // and treats it as a network failure, so the second host supplies the answer.
  primary.answer("GET", "/hop2", FakeReply::redirect(307, "/hop3"));
  primary.answer("GET", "/hop3", json_reply(200, "{}"));
  secondary.answer("GET", "/probe", json_reply(200, R"({"host":2})"));
  EXPECT_EQ(probe(service()), "200 {\"host\":2}");
  EXPECT_EQ(primary.requests().back().path, "/hop2") << "the third redirect is never followed";

  secondary.answer("GET", "/probe", FakeReply::redirect(302, "/x"));
  // With the redirecting host in second place there is nothing left to try, so its redirect error
  // becomes the final result.
  const ServiceConfig both{.base_urls = {unreachable(), primary.base_url()}};
  EXPECT_EQ(probe(both), "network: too many redirects");
}

TEST_F(ServiceClientTest, RefusesARedirectOutsideTheAllowList) {
  // The targets fail for different reasons: a host that is not allowed, a scheme that is not HTTP,
  // and the built-in primary host over plain http instead of https.
  for (const std::string& location : std::vector<std::string>{
           "http://example.invalid/x", "ftp://127.0.0.1/x", fmt::format("http://{}/x", build::kPrimaryHost)}) {
    SCOPED_TRACE(location);
    primary.answer("GET", "/probe", FakeReply::redirect(302, location));
    // The second address is unreachable and its error replaces the redirect error, so only the
    // "network: " prefix can be checked here.
    const ServiceConfig config{.base_urls = {primary.base_url(), unreachable()}};
    EXPECT_THAT(probe(config), StartsWith("network: "));
    secondary.answer("GET", "/probe", json_reply(200, "{}"));
    EXPECT_EQ(probe(service()), "200 {}") << "the secondary host is tried next";
  }
  // A redirect reply is no answer of its own: it never reaches the caller.
  primary.answer("GET", "/probe", FakeReply::redirect(302, "http://example.invalid/x"));
  // Listing the same host twice makes the second attempt fail on the redirect too, which brings
  // the exact redirect error to the surface.
  const ServiceConfig config{.base_urls = {primary.base_url(), primary.base_url()}};
  EXPECT_EQ(probe(config), "network: redirect target not in allowlist");
}

TEST_F(ServiceClientTest, DropsTheTokenAfterAHostOrPortChange) {
  // localhost reaches the same service on the same port, but its name differs from the one in the
  // base URL, and that alone must drop the token. The next hop returns to the original address and
  // must not bring it back.
  primary.answer("GET", "/probe", FakeReply::redirect(302, fmt::format("http://localhost:{}/landed", primary.port())));
  primary.answer("GET", "/landed", FakeReply::redirect(302, primary.base_url() + "/back"));
  primary.answer("GET", "/back", json_reply(200, "{}"));
  EXPECT_EQ(probe(service(), "secret"), "200 {}");
  EXPECT_EQ(primary.last("/probe").header("Authorization"), "Bearer secret");
  EXPECT_EQ(primary.last("/landed").header("Authorization"), std::nullopt);
  EXPECT_EQ(primary.last("/back").header("Authorization"), std::nullopt) << "a dropped token stays dropped";

  // Here the redirect leads to the other fake service, which listens on its own port.
  primary.answer("GET", "/probe", FakeReply::redirect(308, secondary.base_url() + "/other-port"));
  secondary.answer("GET", "/other-port", json_reply(200, "{}"));
  EXPECT_EQ(probe(service(), "secret"), "200 {}");
  EXPECT_EQ(secondary.last("/other-port").header("Authorization"), std::nullopt);
}

TEST_F(ServiceClientTest, RedirectsOfAPostKeepOrDropTheBodyAsBrowsersDo) {
  // A 307 repeats the request with its method and body, whereas the 303 further down turns the
  // POST into a GET, which must carry neither the body nor its Content-Type.
  primary.answer("POST", "/probe", FakeReply::redirect(307, "/again"));
  primary.answer("POST", "/again", json_reply(200, "{}"));
  auto kept = api_post_json("/probe", json::Value{{"a", 1}}, "", service());
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(primary.last("/again").body, R"({"a":1})");

  primary.answer("POST", "/probe", FakeReply::redirect(303, "/done"));
  primary.answer("GET", "/done", json_reply(200, "{}"));
  auto changed = api_post_json("/probe", json::Value{{"a", 1}}, "", service());
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(primary.last("/done").method, "GET");
  EXPECT_EQ(primary.last("/done").body, "");
  EXPECT_EQ(primary.last("/done").header("Content-Type"), std::nullopt);
}

TEST_F(ServiceClientTest, ReadsTheBodyAsJsonOrNull) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // Whitespace around the JSON is accepted, but other text after it voids the whole body. The
  // invalid byte FF does not: it is replaced by U+FFFD, the bytes EF BF BD, and the rest is kept.
  const Case cases[] = {
      {"", "200 null"},
      {"not json", "200 null"},
      {R"({"a":1} x)", "200 null"},
      {" \r\n {\"a\":1} \n ", "200 {\"a\":1}"},
      {"{\"a\":\"x\xff\"}", "200 {\"a\":\"x\xEF\xBF\xBD\"}"},
  };
  for (const Case& c : cases) {
    primary.answer("GET", "/probe", json_reply(200, c.body));
    EXPECT_EQ(probe(service()), c.expected) << c.body;
  }
  // The status arrives in time and the body does not. The timeout then costs only the body, and
  // the result keeps 418.
  FakeReply slow_body = json_reply(418, R"({"a":1})");
  slow_body.body_delay = std::chrono::seconds(5);
  primary.answer("GET", "/probe", slow_body);
  EXPECT_EQ(probe(service(std::chrono::milliseconds(300))), "418 null") << "the status stays";

  FakeReply broken = json_reply(200, R"({"token":"abc"})");
  // The connection breaks off inside the body. A partial token must not get through, so the body
  // becomes null as a whole.
  broken.drop_after = 3;
  primary.answer("GET", "/probe", broken);
  EXPECT_EQ(probe(service()), "200 null");
  EXPECT_EQ(secondary.request_count(), 0u) << "an answered request is not sent again";
}

TEST(ServiceConfigTest, ReleaseBuildsTalkOnlyToTheTwoBuiltInHostsOverHttps) {
  const ServiceConfig& config = release_service_config();
  EXPECT_EQ(config.base_urls[0], fmt::format("https://{}", build::kPrimaryHost));
  EXPECT_EQ(config.base_urls[1], fmt::format("https://{}", build::kSecondaryHost));
  EXPECT_EQ(config.timeout, std::chrono::seconds(20));
}

TEST(FilterPhoneNumberTest, KeepsAsciiDigitsAndPlusSigns) {
  EXPECT_EQ(filter_phone_number("+86 (138) 0000-0000"), "+8613800000000");
  // Full-width digits are digits in Unicode but not in ASCII, so nothing is left of this input.
  EXPECT_EQ(filter_phone_number("１３８abc"), "");
  // Plus signs are kept wherever they stand: this is a filter and does not judge whether the
  // number is well formed.
  EXPECT_EQ(filter_phone_number("1+2+"), "1+2+");
  EXPECT_EQ(filter_phone_number("no digits"), "");
}

}  // namespace
}  // namespace tovik::auth
