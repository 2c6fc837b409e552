// External links through the allow-list and the launcher, and the runtime snapshot.
#include "commands/external_links.hpp"

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "commands/runtime_snapshot.hpp"
#include "support/url.hpp"
#include "support/command_harness.hpp"

namespace tovik::commands {
namespace {

namespace json = support::json;
using namespace std::chrono_literals;

// Sends link and snapshot commands through the harness and compares exact results and error texts.
// Accepted links are read back from the launcher's record of opened addresses, which must not grow
// when a link is refused. The snapshot is taken from a test clock and the shared state, so moving
// either one changes the next answer.
class LinksTest : public ::testing::Test, protected testing::CommandHarness {};

TEST_F(LinksTest, OnlyAllowedLinksReachTheLauncherNormalised) {
  const std::string host(build::kPrimaryHost);
  EXPECT_EQ(*call("settings", "open_external_url", {{"url", "HTTPS://WWW." + host + "/Help?q=a b"}}), nullptr);
  EXPECT_EQ(*call("settings", "open_external_url", {{"url", "http://127.0.0.1:9/x"}}), nullptr);
  EXPECT_EQ(*call("settings", "open_external_url", {{"url", "http://localhost:17631"}}), nullptr);
  EXPECT_EQ(*call("settings", "open_official_site"), nullptr);
  // The launcher receives the parsed address, not the page's text: scheme and host in lower case,
  // the path's case kept, the space as %20, and "/" added where the path was empty.
  EXPECT_EQ(launcher().opened(),
            (std::vector<std::string>{"https://www." + host + "/Help?q=a%20b", "http://127.0.0.1:9/x",
                                      "http://localhost:17631/", "https://" + host + "/"}));
  struct Case {
    std::string url;
    std::string error;
  };
  // Plain http passed above for loopback but is refused here for the primary host, and the host
  // followed by ".evil.example" shows that a matching prefix is not enough. The last two rows fail
  // in parsing, before the allow-list is asked, hence "invalid url".
  for (const Case& c : std::vector<Case>{
           {"http://" + host + "/", "url not allowed: http://" + host + "/"},
           {"mailto:a@" + host, "url not allowed: mailto:a@" + host},
           {"file:///etc/passwd", "url not allowed: file:///etc/passwd"},
           {"https://example.com/", "url not allowed: https://example.com/"},
           {"https://" + host + ".evil.example/", "url not allowed: https://" + host + ".evil.example/"},
           {"calc.exe", "invalid url: relative URL without a base"},
           {"https://a b/", "invalid url: " + support::Url::parse("https://a b/").error()},
       }) {
    EXPECT_EQ(call("settings", "open_external_url", {{"url", c.url}}).error(), c.error) << c.url;
  }
  EXPECT_EQ(launcher().opened().size(), 4u);
  sim_faults().fail(platform::sim::Fault::open_url, "The system cannot find the file specified. (os error 2)", 1);
  EXPECT_EQ(call("settings", "open_official_site").error(),
            "open link: The system cannot find the file specified. (os error 2)");
}

TEST_F(LinksTest, RuntimeSnapshot) {
  // 42.9 s must come out as 42: the uptime is cut to whole seconds, not rounded.
  clock.advance(42'900ms);
  json::Value snapshot = *call("pet", "get_runtime_snapshot");
  EXPECT_EQ(snapshot, (json::Value{{"version", "1.0.7"}, {"identifier", "zev.irirozedir.adu"}, {"httpPort", 0},
                                   {"uptimeSecs", 42}}));
  state->httpPort.store(17631);
  EXPECT_EQ((*call("pet", "get_runtime_snapshot"))["httpPort"], 17631);
  // Comparing the compact text also fixes the order of the keys.
  EXPECT_EQ(json::to_compact(runtime_snapshot_to_json(get_runtime_snapshot(*state, clock, "1.0.7", "id"))),
            R"({"version":"1.0.7","identifier":"id","httpPort":17631,"uptimeSecs":42})");
}

}  // namespace
}  // namespace tovik::commands
