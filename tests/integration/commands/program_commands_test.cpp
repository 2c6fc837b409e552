// The whole program as the run routine starts it: the pages' commands reach
// the bound handlers through the shell's main loop on the program's thread.
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "shell/headless_transport.hpp"
#include "support/fake_service.hpp"
#include "support/program_instance.hpp"

namespace tovik::commands {
namespace {

namespace json = support::json;

// Starts complete program instances on a simulated desktop, each under its own temporary root, and
// talks to them through a headless page transport. Settings made on the instance, such as the
// parts hook and the account service, have to be in place before start. The transport lives in an
// inner block so that it is gone before quit, whose exit code 0 ends each test.
TEST(ProgramCommandsTest, PagesReachTheBoundHandlersOfTheRunningProgram) {
  test_support::TempDir root;
  platform::sim::SimDesktop desktop{{.key_file = root / "user-key"}};
  testing::ProgramInstance app(desktop, root, "a");
  ASSERT_TRUE(app.start());
  {
    shell::HeadlessTransport pages(app.runtime().shell);
    auto snapshot = pages.call("pet", "get_runtime_snapshot");
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    // The snapshot must report the port this instance really listens on, so it is compared with
    // the instance and not with a constant.
    EXPECT_EQ((*snapshot)["httpPort"], app.port());
    EXPECT_EQ((*pages.call("settings", "get_settings"))["language"], "zh-CN");
    EXPECT_EQ((*pages.call("settings", "get_all_pets"))[0]["id"], "zestimor");
    EXPECT_EQ(*pages.call("pet", "window_alive", {{"label", "pet"}}), nullptr);
    // The path is refused as forbidden, not reported as a file that could not be found.
    EXPECT_EQ(pages.call("pet", "read_file_data_url", {{"path", "/none"}}).error(), "forbidden");
  }
  EXPECT_EQ(app.quit(), 0);
}

TEST(ProgramCommandsTest, EveryCommandOfTheTableIsBoundInTheRunningProgram) {
  test_support::TempDir root;
  platform::sim::SimDesktop desktop{{.key_file = root / "user-key"}};
  testing::ProgramInstance app(desktop, root, "a");
  const app::ProgramParts* parts = nullptr;
  // The hook runs during start and keeps the address of the program's parts, which lets the test
  // ask the real dispatcher. The pointer is used only while the instance is running.
  app.adjust_parts = [&parts](testing::RecordingParts& p) { parts = &p; };
  ASSERT_TRUE(app.start());
  ASSERT_NE(parts, nullptr);
  // Names are collected instead of asserted one by one, so a failure prints the whole list of
  // unbound commands.
  std::vector<std::string_view> unbound;
  for (const CommandSpec& spec : command_table()) {
    if (!parts->dispatcher().is_bound(spec.name)) unbound.push_back(spec.name);
  }
  EXPECT_EQ(unbound, std::vector<std::string_view>{});
  EXPECT_EQ(app.quit(), 0);
}

TEST(ProgramCommandsTest, AccountAndPetPackageCommandsAnswerInTheRunningProgram) {
  // Declared before the instance, so both services are destroyed after it and outlive its
  // requests.
  testing::FakeService primary;
  testing::FakeService secondary;
  test_support::TempDir root;
  platform::sim::SimDesktop desktop{{.key_file = root / "user-key"}};
  testing::ProgramInstance app(desktop, root, "a");
  app.account_service = auth::ServiceConfig{.base_urls = {primary.base_url(), secondary.base_url()}};
  ASSERT_TRUE(app.start());
  {
    shell::HeadlessTransport pages(app.runtime().shell);
    // Feedback end to end, signed out: no token goes with it.
    EXPECT_EQ(*pages.call("settings", "submit_feedback", {{"fbType", "suggest"}, {"content", " more cats "}}),
              nullptr);
    const testing::FakeRequest feedback = primary.last("/api/feedback");
    // The sent body differs from the page's arguments: the content is trimmed, fbType becomes
    // "type", and "source" is added.
    EXPECT_EQ(json::parse(feedback.body).value(),
              (json::Value{{"content", "more cats"}, {"source", "client"}, {"type", "suggest"}}));
    EXPECT_FALSE(feedback.header("Authorization").has_value());

    // A sign-in is stored and told to every page; a later feedback carries the token.
    EXPECT_EQ(*pages.call("login", "auth_password_login", {{"phone", "13800000000"}, {"password", "secret-pw"}}),
              (json::Value{{"name", "Mia"}, {"phoneBound", true}}));
    EXPECT_EQ(pages.event_names_for("settings"), std::vector<std::string>{"settings-changed"});
    // The pages see only whether a token exists, as true or false; the token itself appears in the
    // request header below.
    EXPECT_EQ((*pages.call("settings", "get_settings"))["accountToken"], true);
    EXPECT_EQ(*pages.call("settings", "submit_feedback", {{"fbType", "bug"}, {"content", "x"}}), nullptr);
    EXPECT_EQ(primary.last("/api/feedback").header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(*pages.call("settings", "auth_logout"), nullptr);
    EXPECT_EQ((*pages.call("settings", "get_settings"))["accountToken"], false);

    // The package commands are there: a missing package is the import's own error, not "not found".
    const auto missing =
        pages.call("settings", "import_pet_package", {{"path", (root / "none.tovik-skin").string()}, {"overwrite", false}});
    ASSERT_FALSE(missing.has_value());
    // "Not found" with the command's name is the answer for an unbound command, so any other error
    // shows that the import handler ran.
    EXPECT_NE(missing.error(), "Command import_pet_package not found");
    EXPECT_EQ(pages.call("settings", "remove_imported_pet", {{"petId", "momo"}}).error(),
              "imported pet not found: momo");
  }
  // The primary service answered each request, so the second address must not have been tried.
  EXPECT_EQ(secondary.request_count(), 0u);
  EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace tovik::commands
