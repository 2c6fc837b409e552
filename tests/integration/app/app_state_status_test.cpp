// The status route over a real AppState: settings copy, boss mode, the
// recorded port and the uptime on the injected clock.
#include <gtest/gtest.h>

#include "app/app_state_services.hpp"
#include "http_api/http_api.hpp"
#include "support/curl_client.hpp"
#include "support/json.hpp"
#include "support/test_app_state.hpp"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;

// Serves a test AppState over HTTP and reads the status route before and after changing that
// state. The first reply fixes the starting values; then the clock is advanced and the shared
// fields are stored directly, and later replies must show the changes without a restart of the
// server. The port in the URL comes from the running server, not from the state.
TEST(AppStateStatus, ReportsTheSharedState) {
  testing::SettingsFixture fixture;
  auto state = testing::make_test_app_state(fixture);
  auto server = http_api::start_http_api_server(
      {.services = services_for_app_state(state, fixture.clock),
       .environment = [](std::string_view name) -> std::optional<std::string> {
         if (name == http_api::kPortVariable) return "0";
         return std::nullopt;
       }});
  ASSERT_TRUE(server) << server.error();
  const auto url = "http://127.0.0.1:" + std::to_string((*server)->port()) + "/api/status";

  auto early = support::json::parse(test_support::curl_get(url).body);
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)["port"], 0) << "before the setup routine records the port";
  EXPECT_EQ((*early)["uptimeSecs"], 0);
  EXPECT_EQ((*early)["activePetId"], core::PetSettings{}.activePetId);
  EXPECT_EQ((*early)["bossMode"], false);

  // 999 ms is just short of a second, so an uptime rounded up or to the nearest second would fail
  // here.
  fixture.clock.advance(999ms);
  EXPECT_EQ((*support::json::parse(test_support::curl_get(url).body))["uptimeSecs"], 0);
  fixture.clock.advance(61s);
  // The test records the port itself, since starting the server leaves the state's value at 0.
  state->httpPort.store((*server)->port());
  state->bossActive.store(true);
  state->petVisible.store(false);
  auto later = support::json::parse(test_support::curl_get(url).body);
  ASSERT_TRUE(later);
  EXPECT_EQ((*later)["uptimeSecs"], 61) << "61.999 s cut to whole seconds";
  EXPECT_EQ((*later)["port"], (*server)->port());
  EXPECT_EQ((*later)["bossMode"], true);
  EXPECT_EQ((*later)["petVisible"], true) << "the stored setting, not the window's state";
  (*server)->stop();
}

}  // namespace
}  // namespace tovik::app
