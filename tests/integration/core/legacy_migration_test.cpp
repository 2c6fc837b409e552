/*
 * Runs migrate_legacy_data from a "legacy" folder into a "new" folder, both under the fixture's
 * base, and checks the report, the files on disk and the diagnostics. The settings half is judged
 * by the file it leaves behind, while the other half is handed to a LegacyIntimacyMigrator, here a
 * recorder that notes what it was given. The rule under test is that data already in the new
 * folder wins, including data that is broken, that cannot be examined or that was left by an
 * unfinished write.
 */
#include "core/legacy_migration.hpp"

#include <gtest/gtest.h>

#include "core/settings_toml.hpp"
#include "support/settings_fixture.hpp"

namespace tovik::core {
namespace {

using test_support::read_file;

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  test_support::write_file(path, content);
}

struct RecordingIntimacy final : LegacyIntimacyMigrator {
  bool migrate(const std::filesystem::path&, const std::filesystem::path&, const std::string* current_text,
               const SettingsServices&) override {
    ++calls;
    // Copies the text, because the pointer is only lent for the call. A null pointer becomes
    // nullopt, which keeps "no current file" apart from a current file that is empty.
    seen_text = current_text ? std::optional<std::string>(*current_text) : std::nullopt;
    // Succeeds whenever it is reached, so a false intimacy_migrated in a report means that migrate
    // was not called.
    return true;
  }
  int calls = 0;
  std::optional<std::string> seen_text;
};

class LegacyMigrationTest : public ::testing::Test, protected testing::SettingsFixture {
 protected:
  // Without an argument no migrator is passed on, and intimacy_migrated then stays false.
  MigrationReport migrate(LegacyIntimacyMigrator* intimacy = nullptr) {
    return migrate_legacy_data(legacy(), base / "new", services(), intimacy);
  }
  std::filesystem::path legacy() const { return base / "legacy"; }
  std::filesystem::path current_settings() const { return settings_file_path(base / "new"); }
};

TEST_F(LegacyMigrationTest, CarriesSanitisedSettingsOverWhenTheNewFileIsMissing) {
  write_file(legacy() / "data" / "settings.toml", "opacityPct = 5\npetName = \"old\"\naccountToken = \"plain\"\n");
  const auto report = migrate();
  EXPECT_TRUE(report.settings_migrated);
  EXPECT_FALSE(report.intimacy_migrated);
  const std::string text = read_file(current_settings());
  EXPECT_EQ(text.find("plain"), std::string::npos) << "the token is stored protected";
  auto migrated = deserialize_settings_toml(text, protection).value();
  // The legacy value 5 lies below the lowest opacity and is raised to 20 on the way over.
  EXPECT_EQ(migrated.opacityPct, 20u);
  EXPECT_EQ(migrated.petName, "old");
  EXPECT_EQ(migrated.accountToken, "plain");
  EXPECT_EQ(migration_report_line(report),
            "[tovik] migrated legacy data: MigrationReport { settings_migrated: true, intimacy_migrated: false }");
  EXPECT_EQ(migration_report_line({}), "");
  // The legacy folder is never changed.
  EXPECT_EQ(read_file(legacy() / "data" / "settings.toml"),
            "opacityPct = 5\npetName = \"old\"\naccountToken = \"plain\"\n");
}

TEST_F(LegacyMigrationTest, LeavesAnExistingNewFileAloneEvenWhenItIsBroken) {
  write_file(legacy() / "data" / "settings.toml", "petName = \"old\"\n");
  write_file(current_settings(), "this is = = not toml");
  EXPECT_FALSE(migrate().settings_migrated);
  EXPECT_EQ(read_file(current_settings()), "this is = = not toml");

  // A new file whose state cannot be read at all is not replaced either.
  std::filesystem::remove(current_settings());
  // The new file was removed just above, so this EACCES is all that keeps the legacy file from
  // being copied. Code that took a failed metadata call for "no such file" would create
  // settings.toml and fail the last check.
  files.fail_always(platform::sim::FileOp::metadata, "new/data/settings.toml", platform::IoError::from_os(EACCES));
  EXPECT_FALSE(migrate().settings_migrated);
  EXPECT_FALSE(std::filesystem::exists(current_settings()));
}

TEST_F(LegacyMigrationTest, ALeftoverOfAnInterruptedWriteWinsOverTheLegacyFile) {
  write_file(legacy() / "data" / "settings.toml", "petName = \"old\"\n");
  write_file(base / "new" / "data" / "settings.tmp-9-2", "petName = \"recent\"\n");
  // False, because the leftover is put in place as settings.toml with its text unchanged and the
  // legacy file then has nothing to fill.
  EXPECT_FALSE(migrate().settings_migrated);
  EXPECT_EQ(read_file(current_settings()), "petName = \"recent\"\n");
}

TEST_F(LegacyMigrationTest, ReportsAnUnreadableLegacyFileOnceAndMigratesNothing) {
  write_file(legacy() / "data" / "settings.toml", "opacityPct = \"x\"\n");
  EXPECT_FALSE(migrate().settings_migrated);
  // An ASSERT, since the next check indexes the first entry and must not run on an empty list.
  ASSERT_EQ(diagnostics().size(), 1u);
  // Column 14 is where the value starts: "opacityPct" takes ten characters and " = " three more.
  EXPECT_EQ(diagnostics()[0],
            "[tovik] legacy settings parse failed: invalid type: string \"x\", expected u32 for key `opacityPct` at "
            "line 1, column 14");
  EXPECT_FALSE(std::filesystem::exists(current_settings()));

  // Missing or not UTF-8: silently nothing.
  write_file(legacy() / "data" / "settings.toml", "petName = \"\xff\"\n");
  EXPECT_FALSE(migrate().settings_migrated);
  std::filesystem::remove(legacy() / "data" / "settings.toml");
  EXPECT_FALSE(migrate().settings_migrated);
  // Still the one entry from the parse failure above, so neither the bad byte nor the missing file
  // added a line.
  EXPECT_EQ(diagnostics().size(), 1u);
}

TEST_F(LegacyMigrationTest, HandsTheIntimacyHalfOnlyAMissingOrReadableCurrentFile) {
  RecordingIntimacy intimacy;
  // No current intimacy file exists yet, so the migrator is called with a null pointer.
  EXPECT_TRUE(migrate(&intimacy).intimacy_migrated);
  EXPECT_EQ(intimacy.calls, 1);
  EXPECT_FALSE(intimacy.seen_text.has_value());

  write_file(base / "new" / "data" / "intimacy.toml", "[pets]\n");
  migrate(&intimacy);
  EXPECT_EQ(intimacy.seen_text, "[pets]\n");

  // There, but unreadable: never replaced.
  files.fail_always(platform::sim::FileOp::read_file, "intimacy.toml", platform::IoError::from_os(EIO));
  EXPECT_FALSE(migrate(&intimacy).intimacy_migrated);
  // Lifts the injected read failure. Otherwise the next case would be refused for EIO again and
  // the UTF-8 check would go untested.
  files.clear();
  write_file(base / "new" / "data" / "intimacy.toml", "score = \"\xff\"\n");
  EXPECT_FALSE(migrate(&intimacy).intimacy_migrated);
  // The missing file and the "[pets]" file account for both calls; the two unreadable ones never
  // reached the migrator.
  EXPECT_EQ(intimacy.calls, 2);
}

}  // namespace
}  // namespace tovik::core
