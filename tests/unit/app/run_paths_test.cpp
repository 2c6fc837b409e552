/*
 * Checks how the program picks its data folder, its assets folder and the browser arguments it
 * puts in the environment. The first and last tests run on a simulated desktop whose instances
 * each have their own executable path and environment, while faults are set on the desktop. The
 * assets test uses real folders under a temporary directory, and each folder it adds must win over
 * the earlier answers.
 */
#include <gtest/gtest.h>

#include "app/run.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "support/temp_dir.hpp"

namespace tovik::app {
namespace {

using platform::sim::Fault;

TEST(BaseFolderTest, AppDataOrTheExecutablesFolder) {
  platform::sim::SimDesktop desktop({});
  auto& with_app_data = desktop.add_instance(
      {.executable_path = std::filesystem::path("/opt/tovik/tovikfelba"), .environment = {{"APPDATA", "/home/u/AppData"}}});
  EXPECT_EQ(choose_base_dir(with_app_data.os()), std::filesystem::path("/home/u/AppData/zev.irirozedir.adu"));

  // A variable that is set but empty still counts as set: the identifier is joined to an empty
  // path, which gives a relative folder.
  auto& empty_app_data = desktop.add_instance(
      {.executable_path = std::filesystem::path("/opt/tovik/tovikfelba"), .environment = {{"APPDATA", ""}}});
  EXPECT_EQ(choose_base_dir(empty_app_data.os()), std::filesystem::path("zev.irirozedir.adu"));

  auto& without = desktop.add_instance({.executable_path = std::filesystem::path("/opt/tovik/tovikfelba")});
  EXPECT_EQ(choose_base_dir(without.os()), std::filesystem::path("/opt/tovik/data"));

  // Without the executable's path the last resort is relative to the current directory.
  desktop.faults().fail(Fault::executable_path);
  EXPECT_EQ(choose_base_dir(without.os()), std::filesystem::path("./data"));
}

TEST(AssetsFolderTest, FirstExistingCandidateElseTheSourceTreesOne) {
  test_support::TempDir dir;
  const auto exe = dir / "app" / "bin" / "tovikfelba";
  std::filesystem::create_directories(exe.parent_path());
  const auto source = dir / "src";
  // No candidate exists yet, so the source tree's path comes back although it does not exist
  // either, with its `..` left in.
  EXPECT_EQ(find_assets_dir(exe, source), source / ".." / "assets");
  EXPECT_EQ(find_assets_dir(std::nullopt, source), source / ".." / "assets");
  std::filesystem::create_directories(dir / "app" / "assets");
  EXPECT_EQ(find_assets_dir(exe, source), dir / "app" / "assets");
  std::filesystem::create_directories(dir / "app" / "bin" / "assets");
  EXPECT_EQ(find_assets_dir(exe, source), dir / "app" / "bin" / "assets");
}

TEST(BrowserArgumentsTest, SetOnlyWhileUnset) {
  platform::sim::SimDesktop desktop({});
  auto& unset = desktop.add_instance({});
  ASSERT_TRUE(set_browser_arguments(unset.os()));
  EXPECT_EQ(unset.os().environment(kBrowserArgumentsVariable), std::string(kBrowserArguments));

  // Empty counts as set, so the call succeeds and changes nothing.
  auto& empty = desktop.add_instance({.environment = {{std::string(kBrowserArgumentsVariable), ""}}});
  ASSERT_TRUE(set_browser_arguments(empty.os()));
  EXPECT_EQ(empty.os().environment(kBrowserArgumentsVariable), "");

  auto& failing = desktop.add_instance({});
  desktop.faults().fail(Fault::set_environment);
  auto set = set_browser_arguments(failing.os());
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(),
            "failed to set environment variable `WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS` to "
            "`--disable-background-timer-throttling --disable-backgrounding-occluded-windows "
            "--disable-renderer-backgrounding`: Access is denied. (os error 5)");
}

}  // namespace
}  // namespace tovik::app
