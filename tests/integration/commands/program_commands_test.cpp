// The whole program as the run routine starts it: the pages' commands reach
// the bound handlers through the shell's main loop on the program's thread.
#include <gtest/gtest.h>

#include "shell/headless_transport.hpp"
#include "support/program_instance.hpp"

namespace tovik::commands {
namespace {

namespace json = support::json;

TEST(ProgramCommandsTest, PagesReachTheBoundHandlersOfTheRunningProgram) {
  test_support::TempDir root;
  platform::sim::SimDesktop desktop{{.key_file = root / "user-key"}};
  testing::ProgramInstance app(desktop, root, "a");
  ASSERT_TRUE(app.start());
  {
    shell::HeadlessTransport pages(app.runtime().shell);
    auto snapshot = pages.call("pet", "get_runtime_snapshot");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ((*snapshot)["httpPort"], app.port());
    EXPECT_EQ((*pages.call("settings", "get_settings"))["language"], "zh-CN");
    EXPECT_EQ((*pages.call("settings", "get_all_pets"))[0]["id"], "zestimor");
    EXPECT_EQ(*pages.call("pet", "window_alive", {{"label", "pet"}}), nullptr);
    EXPECT_EQ(pages.call("pet", "read_file_data_url", {{"path", "/none"}}).error(), "forbidden");
    // Commands whose subsystem has not bound them yet.
    EXPECT_EQ(pages.call("pet", "set_pet_hit_band").error(), "Command set_pet_hit_band not found");
  }
  EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace tovik::commands
