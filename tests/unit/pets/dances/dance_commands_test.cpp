/*
 * Checks that the dance commands take their folders from the application state: baseDir for the
 * user's dances and assetsDir for the shipped ones.
 */
#include "pets/dances/dance_commands.hpp"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/test_app_state.hpp"

namespace tovik::pets {
namespace {

using ::testing::ElementsAre;

TEST(DanceCommands, OnlyTheCapybaraIsSynchronised) { EXPECT_THAT(dance_sync_pet_ids(), ElementsAre("capybara")); }

TEST(DanceCommands, UseTheStatesTwoFolders) {
  testing::SettingsFixture fixture;
  auto state = testing::make_test_app_state(fixture);
  const std::string webm = std::string("\x1A\x45\xDF\xA3", 4);
  std::filesystem::create_directories(state->baseDir / "dance" / "capybara");
  std::filesystem::create_directories(state->assetsDir / "dance" / "capybara");
  test_support::write_file(state->baseDir / "dance" / "capybara" / "mine.webm", webm);
  test_support::write_file(state->assetsDir / "dance" / "capybara" / "shipped.webm", webm);

  // File and source are joined so that one comparison also shows which folder an entry came from:
  // download for baseDir, builtin for assetsDir.
  std::vector<std::string> sources;
  for (const DanceEntry& entry : list_dances(*state, "capybara")) sources.push_back(entry.file + "@" + entry.source);
  EXPECT_THAT(sources, ElementsAre("mine.webm@download", "shipped.webm@builtin"));
  // shipped.webm is only in the assets folder, so the lookup has to reach past the user's folder
  // to find it.
  EXPECT_EQ(resolve_dance_file(*state, "capybara", "shipped.webm"),
            state->assetsDir / "dance" / "capybara" / "shipped.webm");
  EXPECT_TRUE(read_dance_data_url(*state, "capybara", "mine.webm").has_value());
}

}  // namespace
}  // namespace tovik::pets
