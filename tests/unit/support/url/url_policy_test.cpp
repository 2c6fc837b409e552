#include "support/url/url_policy.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings.hpp"

namespace tovik::support::url {
namespace {

using support::Url;

std::string primary(std::string_view prefix, std::string_view suffix = "/") {
  return std::string(prefix) + std::string(build::kPrimaryHost) + std::string(suffix);
}
std::string secondary(std::string_view prefix, std::string_view suffix = "/") {
  return std::string(prefix) + std::string(build::kSecondaryHost) + std::string(suffix);
}

Url parsed(const std::string& text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text << ": " << url.error();
  return url.value_or(*Url::parse("about:blank"));
}

TEST(IsAllowedUrl, FollowsTheTableAfterTheParserNormalisedTheHost) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      // Loopback, either scheme, any port; scheme and host are lower-cased first.
      {"HTTP://LOCALHOST:17631/x", true},
      {"https://localhost/", true},
      {"http://127.0.0.1:17641/api/status", true},
      {"https://127.0.0.1/", true},
      {"http://localhost./", false},
      // Every IPv4 spelling of the loopback address is written as 127.0.0.1.
      {"http://127.1/", true},
      {"http://0x7f.1/", true},
      {"http://2130706433/", true},
      {"http://0177.0.0.1/", true},
      {"http://127.0.0.2/", false},
      {"http://[::1]:17631/", true},
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://[::0:1]/", true},
      {"http://[::2]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      // The user part plays no part.
      {"http://user:secret@localhost/", true},
      {"http://localhost@evil.test/", false},
      // Service hosts: https only, with or without "www.", any port, path and query.
      {primary("http://"), false},
      {primary("http://www."), false},
      {secondary("http://"), false},
      {primary("https://"), true},
      {primary("https://www.", ":8443/a/b?c=d#e"), true},
      {secondary("https://", ":1/x?y"), true},
      {secondary("https://www."), true},
      {primary("HTTPS://WWW."), true},
      {primary("https://", ".evil.test/"), false},
      {primary("https://", "./"), false},
      {primary("https://www.www."), false},
      {primary("https://api."), false},
      {primary("https://", "x/"), false},
      // Other schemes and hostless URLs.
      {"ws://localhost/", false},
      {"wss://localhost/", false},
      {"ftp://localhost/", false},
      {"file:///C:/x", false},
      {"file://localhost/x", false},
      {"about:blank", false},
      {"mailto:someone@localhost", false},
      {"javascript:alert(1)", false},
      {"http-x://localhost/", false},
      {"https://evil.test/", false},
  };
  for (const Case& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url << ": " << url.error();
    EXPECT_EQ(is_allowed_url(*url), c.allowed) << c.url << " (host " << url->hostname() << ")";
  }
}

TEST(IsAllowedUrl, TextsWithoutASchemeDoNotParse) {
  auto url = Url::parse("localhost:17631/x");
  // "localhost:" reads as a scheme, so the URL parses but is no http URL.
  ASSERT_TRUE(url.has_value());
  EXPECT_FALSE(is_allowed_url(*url));
  EXPECT_EQ(Url::parse("/x").error(), "relative URL without a base");
}

TEST(CheckRedirectTarget, FollowsTwoAllowedRedirectsAndRefusesAThird) {
  const Url start = parsed(primary("https://", "/start"));
  const Url hop1 = parsed(secondary("https://", "/one"));
  const Url hop2 = parsed("http://127.0.0.1:17631/two");
  std::vector<Url> chain = {start};

  EXPECT_TRUE(check_redirect_target(hop1, chain).has_value());
  chain.push_back(hop1);
  EXPECT_TRUE(check_redirect_target(hop2, chain).has_value());
  chain.push_back(hop2);
  // The count is tested before the target: an allowed third hop fails too.
  auto third = check_redirect_target(start, chain);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error(), "too many redirects");
  auto third_bad = check_redirect_target(parsed("https://evil.test/"), chain);
  ASSERT_FALSE(third_bad.has_value());
  EXPECT_EQ(third_bad.error(), "too many redirects");
}

TEST(CheckRedirectTarget, RefusesTargetsOutsideTheList) {
  const Url start = parsed(primary("https://", "/start"));
  const std::vector<Url> chain = {start};
  for (const std::string& target :
       {primary("http://", "/start"), std::string("https://evil.test/"), std::string("ws://localhost/"),
        primary("https://", ".evil.test/")}) {
    auto outcome = check_redirect_target(parsed(target), chain);
    ASSERT_FALSE(outcome.has_value()) << target;
    EXPECT_EQ(outcome.error(), "redirect target not in allowlist") << target;
  }
}

TEST(CheckRedirectTarget, ARelativeLocationPassesExactlyWhenItsBaseWould) {
  struct Case {
    std::string current;
    bool follows;
  };
  for (const Case& c : {Case{primary("https://", "/a/b?c"), true}, Case{"http://localhost:9/x", true},
                        Case{primary("http://", "/a"), false}, Case{"https://evil.test/a", false}}) {
    const Url current = parsed(c.current);
    auto target = Url::parse("/next", &current);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->host_text(), current.host_text());
    EXPECT_EQ(target->pathname(), "/next");
    EXPECT_EQ(check_redirect_target(*target, std::vector<Url>{current}).has_value(), c.follows)
        << c.current;
  }
}

}  // namespace
}  // namespace tovik::support::url
