/*
 * Covers the move of intimacy scores from the legacy file to the current one, in three stages:
 * reading the old layout, converting its records into the current map, and the file step that
 * joins both. The reader keeps scores as written and the conversion clamps them. The file step
 * runs only while the current file holds no usable record, and it leaves the legacy file alone.
 * Its return value tells whether a new file was written.
 */
#include "pets/intimacy/legacy_intimacy.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pets/intimacy/intimacy_commands.hpp"
#include "core/intimacy_file.hpp"
#include "platform/sim/faulty_file_services.hpp"
#include "platform/sim/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

TEST(LegacyIntimacyReader, ReadsThePetsTable) {
  // Unknown keys are skipped and a missing score reads as 0. Values outside the range, 620 and
  // -3.5, pass unchanged because clamping belongs to the conversion.
  auto file = read_legacy_intimacy(
      "version = 3\n"
      "[pets.cat]\nscore = 620\nmood = \"happy\"\n"
      "[pets.dog]\nscore = -3.5\n"
      "[pets.fox]\n");
  ASSERT_TRUE(file) << file.error();
  ASSERT_EQ(file->pets.size(), 3u);
  EXPECT_EQ(file->pets.at("cat").score, 620.0);
  EXPECT_EQ(file->pets.at("dog").score, -3.5);
  EXPECT_EQ(file->pets.at("fox").score, 0.0);

  // An empty table is valid, whereas a document without the table is refused in the next test.
  auto empty = read_legacy_intimacy("[pets]\n");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->pets.empty());
}

TEST(LegacyIntimacyReader, RefusesAWholeDocumentOnAnyFault) {
  struct Case {
    const char* text;
    const char* message_start;
  };
  const Case cases[] = {
      {"score = 5\n", "missing field `pets`"},
      {"pets = 5\n", "invalid type: integer `5`, expected a map"},
      {"[pets]\ncat = 5\n", "invalid type: integer `5`, expected struct LegacyPetIntimacy"},
      {"[pets.cat]\nscore = \"high\"\n", "invalid type: string \"high\", expected f64"},
  };
  for (const Case& c : cases) {
    auto result = read_legacy_intimacy(c.text);
    ASSERT_FALSE(result) << c.text;
    // Only the start is compared, so the message may go on with further detail.
    EXPECT_TRUE(result.error().starts_with(c.message_start)) << result.error();
  }
  auto syntax = read_legacy_intimacy("[pets\n");
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().find("line 1"), std::string::npos) << syntax.error();
}

TEST(LegacyIntimacyConversion, ClampsAndStartsWithoutADay) {
  // "cat" exists on both sides and "keep" only in the target, to tell replacing from merging.
  core::IntimacyMap target{{"cat", {.score = 1, .dayCounts = {{"line", 2}}, .lastDay = "2024-01-01"}},
                     {"keep", {.score = 9}}};
  migrate_legacy_intimacy({{"cat", {620}}, {"dog", {-3}}, {"fox", {612.5}}, {"owl", {42.25}}}, target);
  // The legacy record replaces "cat" completely, so its old counts and day are gone as well.
  // Records that the legacy file does not name stay as they were.
  EXPECT_EQ(target, (core::IntimacyMap{{"cat", {.score = 500}},
                                 {"dog", {.score = 0}},
                                 {"fox", {.score = 500}},
                                 {"owl", {.score = 42.25}},
                                 {"keep", {.score = 9}}}));

  // The first hover of the day after the migration applies in full.
  platform::sim::ManualClock clock;
  test_support::TempDir dir;
  core::IntimacyStore store(dir / "intimacy.toml", target, {.clock = &clock});
  // With no day and no counts carried over, the full allowance is available and the delta is not
  // cut.
  EXPECT_EQ(add_intimacy(store, "owl", "hover").value().delta, 1.0);
}

// Each test gets its own folder tree, fault injector and list of logged lines. Tests place files
// with put() and then call migrate(), which looks at the disk afresh every time.
class LegacyMigrationTest : public ::testing::Test {
 protected:
  fs::path legacy() const { return dir_ / "legacy" / "data" / "intimacy.toml"; }
  fs::path current() const { return dir_ / "base" / "data" / "intimacy.toml"; }

  void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    write_file(path, text);
  }

  // As the core's migration calls it: with the current file's text, or null when it is missing.
  bool migrate() {
    std::optional<std::string> text;
    if (fs::exists(current())) text = read_file(current());
    // An empty file must arrive as a pointer to an empty string, not as null, since null means
    // missing. The optional owns the text and lives until the call returns.
    return migrate_legacy_intimacy_file(legacy(), current(), text ? &*text : nullptr, files_,
                                        [this](std::string_view line) { lines_.emplace_back(line); });
  }

  core::IntimacyMap current_map() {
    auto map = core::parse_intimacy_toml(read_file(current()));
    EXPECT_TRUE(map) << map.error();
    // The failed expectation is already recorded, so an empty map lets the test carry on instead
    // of throwing.
    return map.value_or(core::IntimacyMap{});
  }

  test_support::TempDir dir_;
  platform::sim::FaultyFileServices files_;
  std::vector<std::string> lines_;
};

TEST_F(LegacyMigrationTest, ConvertsWhileTheCurrentFileHoldsNothingUsable) {
  const std::string legacy_text = "[pets.cat]\nscore = -3\n[pets.dog]\nscore = 612.5\n";
  put(legacy(), legacy_text);
  // Scores of -3 and 612.5 end at the two limits, 0 and 500.
  const core::IntimacyMap converted{{"cat", {.score = 0}}, {"dog", {.score = 500}}};

  const char* unusable[] = {
      nullptr,                               // missing
      "not [ toml",                          // not TOML
      "[cat]\nscore = \"text\"\n",           // not the current layout
      "",                                    // no record
      "[pets.cat]\nscore = 10\n",            // the older layout in the new place
  };
  for (const char* text : unusable) {
    SCOPED_TRACE(text ? text : "(missing)");
    // Without this, the file converted in the previous round would count as usable and the missing
    // case would not be tested. Removing a file that is not there is no error.
    fs::remove(current());
    if (text) put(current(), text);
    EXPECT_TRUE(migrate());
    EXPECT_EQ(current_map(), converted);
  }
  EXPECT_EQ(read_file(legacy()), legacy_text) << "the legacy file is never changed";
  // An unusable current file is replaced without a logged line; it is not treated as a fault.
  EXPECT_TRUE(lines_.empty());
}

TEST_F(LegacyMigrationTest, LeavesUsableRecordsAlone) {
  put(legacy(), "[pets.cat]\nscore = 100\n");
  const std::string mine = "[a]\nscore = 1.0\n\n[b]\nscore = 2.0\n";
  put(current(), mine);
  EXPECT_FALSE(migrate());
  // The text is compared as a whole, so even rewriting the same records in another format would
  // fail.
  EXPECT_EQ(read_file(current()), mine);
}

TEST_F(LegacyMigrationTest, EmptyPetsTableWritesAFileWithoutRecordsEveryTime) {
  put(legacy(), "[pets]\n");
  EXPECT_TRUE(migrate());
  EXPECT_EQ(read_file(current()), "");
  // The file just written has no record and so still counts as unusable, which is why the
  // migration runs again.
  EXPECT_TRUE(migrate());
}

TEST_F(LegacyMigrationTest, FailuresLeaveTheCurrentFileAsItWas) {
  EXPECT_FALSE(migrate()) << "no legacy file";
  EXPECT_FALSE(fs::exists(current()));
  // A missing legacy file is the normal case for a new user and must stay silent.
  EXPECT_TRUE(lines_.empty());

  put(legacy(), "score = 1\n");
  EXPECT_FALSE(migrate());
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "[tovik] legacy intimacy parse failed: missing field `pets`");
  // A failed parse stops before anything is written, so no empty file appears that could be taken
  // for a result.
  EXPECT_FALSE(fs::exists(current()));

  lines_.clear();
  put(legacy(), "[pets.cat]\nscore = 1\n");
  // The fault sits on the rename, the step that puts the finished text in place.
  files_.fail_next(platform::sim::FileOp::rename, "intimacy", platform::IoError::from_os(EACCES));
  EXPECT_FALSE(migrate()) << "the write failed";
  EXPECT_TRUE(lines_.empty());
  // The injected failure is used up after one call, so the same migration succeeds on the next
  // try.
  EXPECT_TRUE(migrate());
}

}  // namespace
}  // namespace tovik::pets
