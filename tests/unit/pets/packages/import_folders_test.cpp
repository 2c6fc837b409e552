// Staging and backup folder names, and which leftovers a later import removes.
#include "pets/packages/import_folders.hpp"

#include <gtest/gtest.h>

#include "platform/sim/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

TEST(ImportFoldersTest, NamesDifferWithinOneMillisecondAndCarryTheirTime) {
  // Prefix, number and time are equal in both calls, so the name must carry something more that
  // sets two imports in the same millisecond apart.
  const std::string a = unique_import_folder_name(kStagingPrefix, 42, 1'700'000'000'000);
  const std::string b = unique_import_folder_name(kStagingPrefix, 42, 1'700'000'000'000);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(".tmp-import-42-"));
  // The time is read back from the name, so a folder's age does not depend on its modification
  // time.
  EXPECT_EQ(import_folder_time(a), 1'700'000'000'000u);
  EXPECT_EQ(import_folder_time(unique_import_folder_name(kBackupPrefix, 7, 5)), 5u);
  // This has the staging prefix but no time, so the caller has to judge its age another way.
  EXPECT_EQ(import_folder_time(".tmp-import-123"), std::nullopt);
  EXPECT_EQ(import_folder_time("mochi"), std::nullopt);
}

TEST(ImportFoldersTest, OnlyOldLeftoversAreRemoved) {
  test_support::TempDir dir;
  const std::uint64_t now = 1'700'000'000'000;
  const std::uint64_t day = 24ull * 3600 * 1000;
  platform::sim::ManualClock clock{now};
  // One millisecond more than a day old, just past the limit; the next one is a second short of
  // it.
  const std::string old_staging = unique_import_folder_name(kStagingPrefix, 1, now - day - 1);
  const std::string young_staging = unique_import_folder_name(kStagingPrefix, 2, now - day + 1000);
  const std::string old_backup = unique_import_folder_name(kBackupPrefix, 3, now - 2 * day);
  // A time ahead of the clock must count as young. Unsigned subtraction would wrap and make it
  // look extremely old.
  const std::string ahead = unique_import_folder_name(kStagingPrefix, 4, now + 5000);
  for (const std::string& name : {old_staging, young_staging, old_backup, ahead, std::string(".tmp-import-99"),
                                  std::string(".tmp-import-98"), std::string("mochi")}) {
    std::filesystem::create_directories(dir / name);
  }
  // The pet "mochi" still has its own folder, so this backup is a spare copy and may go.
  test_support::write_file(dir / old_backup / "pet.json", R"({"id":"mochi"})");
  // Names of an older form are judged by their modification time.
  test_support::set_modified_time(dir / ".tmp-import-99", static_cast<long long>((now - 2 * day) / 1000));
  // As old as the removed folder, but its name has no import prefix, so age alone must not get a
  // pet deleted. The division turns milliseconds into the seconds this helper takes.
  test_support::set_modified_time(dir / "mochi", static_cast<long long>((now - 2 * day) / 1000));

  remove_stale_import_folders(dir.path(), platform::default_file_services(), clock);

  std::vector<std::string> expected = {young_staging, ahead, ".tmp-import-98", "mochi"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test_support::list_names(dir.path()), expected);
}

TEST(ImportFoldersTest, ABackupThatIsTheOnlyCopyOfItsPetIsPutBack) {
  test_support::TempDir dir;
  const std::uint64_t now = 1'700'000'000'000;
  const std::uint64_t day = 24ull * 3600 * 1000;
  platform::sim::ManualClock clock{now};
  // Cut short between the import's two renames, two days ago and two minutes ago.
  const std::string lost_long_ago = unique_import_folder_name(kBackupPrefix, 1, now - 2 * day);
  // Two minutes is far below the day that leftovers are allowed, yet long enough for a lost pet to
  // be put back.
  const std::string lost_lately = unique_import_folder_name(kBackupPrefix, 2, now - 2 * 60'000);
  // An import under way right now: its pet folder is about to come back.
  const std::string in_flight = unique_import_folder_name(kBackupPrefix, 3, now - 10);
  // Whose pet cannot be told.
  const std::string unknown = unique_import_folder_name(kBackupPrefix, 4, now - 2 * day);
  // The id in the manifest names the folder a backup returns to. "../x" would lead outside the
  // pets folder, so it cannot serve as one.
  const std::pair<std::string, std::string> backups[] = {
      {lost_long_ago, R"({"id":"coco"})"}, {lost_lately, R"({"id":"bobo"})"}, {in_flight, R"({"id":"dodo"})"},
      {unknown, R"({"id":"../x"})"}};
  for (const auto& [name, manifest] : backups) {
    std::filesystem::create_directories(dir / name);
    test_support::write_file(dir / name / "pet.json", manifest);
    // Each sheet contains the name of its backup folder, so the content later shows which one was
    // restored.
    test_support::write_file(dir / name / "spritesheet.webp", name);
  }

  remove_stale_import_folders(dir.path(), platform::default_file_services(), clock);

  // Two backups have become pet folders. The one from 10 ms ago is left to its import, and the one
  // with the unusable id is kept despite its age, because it may be the only copy.
  std::vector<std::string> expected = {"bobo", "coco", in_flight, unknown};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test_support::list_names(dir.path()), expected);
  EXPECT_EQ(test_support::read_file(dir / "coco" / "spritesheet.webp"), lost_long_ago);
}

}  // namespace
}  // namespace tovik::pets
