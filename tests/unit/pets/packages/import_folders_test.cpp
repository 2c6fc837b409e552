// Staging and backup folder names, and which leftovers a later import removes.
#include "pets/packages/import_folders.hpp"

#include <gtest/gtest.h>

#include "platform/sim/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

TEST(ImportFoldersTest, NamesDifferWithinOneMillisecondAndCarryTheirTime) {
  const std::string a = unique_import_folder_name(kStagingPrefix, 42, 1'700'000'000'000);
  const std::string b = unique_import_folder_name(kStagingPrefix, 42, 1'700'000'000'000);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(".tmp-import-42-"));
  EXPECT_EQ(import_folder_time(a), 1'700'000'000'000u);
  EXPECT_EQ(import_folder_time(unique_import_folder_name(kBackupPrefix, 7, 5)), 5u);
  EXPECT_EQ(import_folder_time(".tmp-import-123"), std::nullopt);
  EXPECT_EQ(import_folder_time("mochi"), std::nullopt);
}

TEST(ImportFoldersTest, OnlyOldLeftoversAreRemoved) {
  test_support::TempDir dir;
  const std::uint64_t now = 1'700'000'000'000;
  const std::uint64_t day = 24ull * 3600 * 1000;
  platform::sim::ManualClock clock{now};
  const std::string old_staging = unique_import_folder_name(kStagingPrefix, 1, now - day - 1);
  const std::string young_staging = unique_import_folder_name(kStagingPrefix, 2, now - day + 1000);
  const std::string old_backup = unique_import_folder_name(kBackupPrefix, 3, now - 2 * day);
  const std::string ahead = unique_import_folder_name(kStagingPrefix, 4, now + 5000);
  for (const std::string& name : {old_staging, young_staging, old_backup, ahead, std::string(".tmp-import-99"),
                                  std::string(".tmp-import-98"), std::string("mochi")}) {
    std::filesystem::create_directories(dir / name);
  }
  // Names of an older form are judged by their modification time.
  test_support::set_modified_time(dir / ".tmp-import-99", static_cast<long long>((now - 2 * day) / 1000));
  test_support::set_modified_time(dir / "mochi", static_cast<long long>((now - 2 * day) / 1000));

  remove_stale_import_folders(dir.path(), platform::default_file_services(), clock);

  std::vector<std::string> expected = {young_staging, ahead, ".tmp-import-98", "mochi"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test_support::list_names(dir.path()), expected);
}

}  // namespace
}  // namespace tovik::pets
