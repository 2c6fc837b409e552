/*
 * Checks the life of the intimacy scores: load_intimacy fills a store from data/intimacy.toml, the
 * pets commands change its map in memory, and each accepted change rewrites the file. Tests
 * therefore look at both sides, the map through the lock and the file through a second load. A
 * hand-set clock decides which day the daily limits belong to, and armed file failures show what
 * remains after a save goes wrong.
 */
#include "core/intimacy_store.hpp"

#include "core/data_files.hpp"
#include <filesystem>

#include <gtest/gtest.h>

#include "pets/intimacy/intimacy_commands.hpp"
#include "platform/sim/faulty_file_services.hpp"
#include "platform/sim/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace tovik::core {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using platform::sim::FaultyFileServices;
using platform::sim::FileOp;
using platform::sim::ManualClock;
using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;

constexpr std::uint64_t kMarch9Noon = 1'709'985'600'000;  // 2024-03-09 12:00 UTC

class IntimacyStoreTest : public ::testing::Test {
 protected:
  IntimacyStoreTest() : clock_(kMarch9Noon) {}

  // The services point at members of the fixture, so a store made from them must not outlive the
  // test.
  IntimacyServices services() { return {.files = &files_, .clock = &clock_}; }
  IntimacyStore load() { return load_intimacy(dir_.path(), services()); }
  fs::path file() const { return dir_.path() / "data" / "intimacy.toml"; }

  // Uses EXPECT because ASSERT cannot return from a function with a result. On failure the caller
  // gets an empty result and its own comparison fails as well.
  pets::IntimacyAddResult add(IntimacyStore& store, std::string_view pet, std::string_view kind) {
    auto result = pets::add_intimacy(store, pet, kind);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(pets::IntimacyAddResult{});
  }

  // Returns a copy so that the lock is released before the caller compares. A pet without a record
  // gives a default one, so this cannot show whether the record exists.
  PetIntimacy record(IntimacyStore& store, const std::string& pet) {
    auto scores = store.intimacy.lock_ignoring_poison();
    auto it = scores->find(pet);
    return it == scores->end() ? PetIntimacy{} : it->second;
  }

  TempDir dir_;
  FaultyFileServices files_;
  ManualClock clock_;
};

TEST_F(IntimacyStoreTest, ElevenLinesOnOneDay) {
  IntimacyStore store = load();
  EXPECT_EQ(store.path, file());
  for (int i = 0; i < 10; ++i) {
    // Each line adds 0.5, so the tenth brings the score to 5, the day's limit for this kind. The
    // eleventh is accepted with a delta of 0.
    EXPECT_EQ(add(store, "viza", "line"), (pets::IntimacyAddResult{"viza", 0.5 * (i + 1), 1, 0.5}));
  }
  // Deleting the file first is what proves that the capped call writes it again.
  fs::remove(file());
  EXPECT_EQ(add(store, "viza", "line"), (pets::IntimacyAddResult{"viza", 5, 1, 0}));
  EXPECT_TRUE(fs::exists(file())) << "written also when nothing was applied";
  EXPECT_EQ(json::to_compact(pets::intimacy_add_result_to_json(add(store, "viza", "line"))),
            R"({"petId":"viza","score":5.0,"stars":1,"delta":0.0})");
}

TEST_F(IntimacyStoreTest, DayResetAcrossALocalDateChange) {
  IntimacyStore store = load();
  // Ten hovers of 1 point use up that kind's limit for the day.
  for (int i = 0; i < 10; ++i) add(store, "nene", "hover");
  add(store, "nene", "line");
  add(store, "nene", "drag");
  // The drag has lowered the score to 9.5, yet hover stays capped: the limit looks at what the
  // kind gave today, not at the score.
  EXPECT_EQ(add(store, "nene", "hover").delta, 0.0);
  EXPECT_EQ(record(store, "nene").lastDay, "2024-03-09");

  // Still 20:00 on March 9th in UTC, but past midnight where the user lives.
  clock_.advance(std::chrono::hours(8));
  // The offset is still zero here, so the local date has not changed and the limit holds.
  EXPECT_EQ(add(store, "nene", "hover").delta, 0.0);
  // 20:00 UTC plus five hours is 01:00 on March 10th.
  clock_.set_utc_offset(std::chrono::hours(5));
  // 10 hovers + a line - a drag yesterday, and today's first hover.
  EXPECT_EQ(add(store, "nene", "hover"), (pets::IntimacyAddResult{"nene", 10.5, 1, 1}));
  PetIntimacy now = record(store, "nene");
  EXPECT_EQ(now.lastDay, "2024-03-10");
  // The new day drops the counts of all kinds, not just the one being added.
  EXPECT_EQ(now.dayCounts, (std::map<std::string, double>{{"hover", 1}}));
  EXPECT_EQ(add(store, "nene", "line").delta, 0.5);

  // A day for the record, also after a reload.
  IntimacyStore reloaded = load();
  EXPECT_EQ(record(reloaded, "nene"), record(store, "nene"));
}

TEST_F(IntimacyStoreTest, UnknownKindChangesNothingAndSavesNothing) {
  IntimacyStore store = load();
  // The first name differs from the valid doubleClick only in case, so kinds are matched exactly.
  for (const char* kind : {"DoubleClick", "companion"}) {
    auto result = pets::add_intimacy(store, "viza", kind);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("unknown intimacy kind: ") + kind);
  }
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(store.intimacy.lock_ignoring_poison()->empty());
  // An unknown pet reads as score 0 with 1 star, the same as a pet that has a score of 0.
  EXPECT_EQ(pets::get_intimacy(store, "viza"), (pets::IntimacyResult{"viza", 0, 1}));
}

TEST_F(IntimacyStoreTest, GetCreatesNothingAndSetClamps) {
  IntimacyStore store = load();
  EXPECT_EQ(json::to_compact(pets::intimacy_result_to_json(pets::get_intimacy(store, "mochi"))),
            R"({"petId":"mochi","score":0.0,"stars":1})");
  EXPECT_FALSE(fs::exists(file()));

  add(store, "mochi", "doubleClick");
  ASSERT_TRUE(pets::set_intimacy_score(store, "mochi", 700));
  // Scores are held between 0 and 500: 700 becomes 500 and, below, -5 becomes 0.
  EXPECT_EQ(pets::get_intimacy(store, "mochi"), (pets::IntimacyResult{"mochi", 500, 5}));
  ASSERT_TRUE(pets::store_intimacy_score(store, "mochi", -5));
  EXPECT_EQ(pets::get_intimacy(store, "mochi"), (pets::IntimacyResult{"mochi", 0, 1}));
  // Setting a score leaves the day's counts and date alone, so it does not give back any of the
  // daily limit.
  EXPECT_EQ(record(store, "mochi").dayCounts, (std::map<std::string, double>{{"doubleClick", 1}}));
  EXPECT_EQ(record(store, "mochi").lastDay, "2024-03-09");
  ASSERT_TRUE(pets::set_intimacy_score(store, "fresh", 160));
  // A pet first seen through a set gets a record without a day, because nothing was earned.
  EXPECT_EQ(record(store, "fresh"), (PetIntimacy{.score = 160}));
  EXPECT_EQ(pets::get_intimacy(store, "fresh").stars, 3u);
}

TEST_F(IntimacyStoreTest, FileRoundTrip) {
  {
    // This store ends with the block, so the checks below can only see what reached the file.
    IntimacyStore store = load();
    add(store, "viza", "hover");
    add(store, "viza", "line");
    add(store, "zestimor", "drag");
    ASSERT_TRUE(pets::set_intimacy_score(store, "xiaojue", 299.75));
  }
  IntimacyStore reloaded = load();
  // The drag found zestimor at 0 and the score cannot go lower, but the drag still counts for the
  // day.
  EXPECT_EQ(*reloaded.intimacy.lock_ignoring_poison(),
            (IntimacyMap{
                {"viza", {.score = 1.5, .dayCounts = {{"hover", 1}, {"line", 0.5}}, .lastDay = "2024-03-09"}},
                {"zestimor", {.score = 0, .dayCounts = {{"drag", 1}}, .lastDay = "2024-03-09"}},
                {"xiaojue", {.score = 299.75}},
            }));
}

TEST_F(IntimacyStoreTest, DamagedFileLoadsEmptyAndIsKeptAsideBeforeTheFirstSave) {
  // This text is valid TOML, its bulk being a comment; its size alone makes it unreadable.
  const std::string huge = "[viza]\nscore = 1.0\n#" + std::string(kMaxDataFileBytes, 'x') + "\n";
  for (const std::string& damaged :
       {std::string("not [ toml"), std::string("cat = 5\n"), std::string("[cat]\nscore = 12\nlastDay = 2024-03-09\n"),
        std::string("\xff\xfe"), huge}) {
    SCOPED_TRACE(damaged.substr(0, 40));
    // Each round needs an empty folder, or the copy kept aside by the round before would still be
    // there.
    fs::remove_all(file().parent_path());
    fs::create_directories(file().parent_path());
    write_file(file(), damaged);
    std::vector<std::string> lines;
    IntimacyServices io = services();
    io.diagnostic = [&](std::string_view line) { lines.emplace_back(line); };
    IntimacyStore store = load_intimacy(dir_.path(), io);
    EXPECT_TRUE(store.intimacy.lock_ignoring_poison()->empty());
    EXPECT_EQ(read_file(file()), damaged) << "loading never writes";

    // A failed first save leaves the damaged file where it was.
    files_.fail_next(FileOp::flush_to_disk, "intimacy", platform::IoError::from_os(EIO));
    EXPECT_FALSE(pets::add_intimacy(store, "viza", "hover"));
    EXPECT_EQ(read_file(file()), damaged);

    add(store, "viza", "hover");
    // The suffix is the clock's time in milliseconds, which has not moved since the fixture was
    // built.
    const fs::path aside = file().parent_path() / "intimacy.toml.unreadable-1709985600000";
    EXPECT_EQ(read_file(aside), damaged);
    // The score is 2 because the hover whose save failed stayed in memory and is written along
    // with this one.
    EXPECT_EQ(read_file(file()), "[viza]\nscore = 2.0\ndayCounts = { hover = 2.0 }\nlastDay = \"2024-03-09\"\n");
    EXPECT_EQ(lines, std::vector<std::string>{"[tovik] intimacy file could not be read; kept it as " + aside.string()});
    add(store, "viza", "hover");
    EXPECT_EQ(lines.size(), 1u) << "only the first save keeps anything";
  }
}

TEST_F(IntimacyStoreTest, MissingFileLoadsEmptyAndLostFileComesBackFromAWholeLeftover) {
  IntimacyStore store = load();
  add(store, "viza", "hover");
  EXPECT_EQ(read_file(file()), "[viza]\nscore = 1.0\ndayCounts = { hover = 1.0 }\nlastDay = \"2024-03-09\"\n");

  // A file lost in an interrupted write comes back from its leftover copy, not
  // from a newer one the write never got a byte into.
  fs::rename(file(), file().parent_path() / "intimacy.tmp-1-1");
  // The whole copy is made the older of the two, so a choice by newest time alone would restore
  // the empty one.
  test_support::set_modified_time(file().parent_path() / "intimacy.tmp-1-1", 1'700'000'000);
  write_file(file().parent_path() / "intimacy.tmp-2-1", "");
  IntimacyStore restored = load();
  EXPECT_EQ(record(restored, "viza").score, 1.0);
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(IntimacyStoreTest, FailedSaveKeepsTheChangeForTheNextSave) {
  IntimacyStore store = load();
  // The save fails at the rename, after the map has changed, so memory is now ahead of the disk.
  files_.fail_next(FileOp::rename, "intimacy", platform::IoError::from_os(EACCES));
  auto failed = pets::add_intimacy(store, "viza", "hover");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Permission denied (os error 13)");
  EXPECT_EQ(pets::get_intimacy(store, "viza").score, 1.0);
  EXPECT_FALSE(fs::exists(file()));

  // This failure comes earlier, while making the folder, and the new score is kept in memory all
  // the same.
  files_.fail_next(FileOp::create_directories, "data", platform::IoError::from_os(ENOSPC));
  auto no_folder = pets::set_intimacy_score(store, "nene", 10);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "No space left on device (os error 28)");

  // A save writes the whole map, so this one also brings the earlier hover and the score for nene
  // to disk: 1 + 0.5 = 1.5.
  ASSERT_TRUE(pets::add_intimacy(store, "viza", "line"));
  IntimacyStore reloaded = load();
  EXPECT_EQ(pets::get_intimacy(reloaded, "viza").score, 1.5);
  EXPECT_EQ(pets::get_intimacy(reloaded, "nene").score, 10.0);
}

TEST_F(IntimacyStoreTest, RemoveDropsTheRecordAndAlwaysRewrites) {
  IntimacyStore store = load();
  add(store, "mochi", "hover");
  add(store, "viza", "hover");
  ASSERT_TRUE(remove_intimacy(store, "mochi"));
  // Loads a second store, so this checks the file and not the map in memory.
  EXPECT_EQ(load().intimacy.lock_ignoring_poison()->count("mochi"), 0u);

  fs::remove(file());
  // The pet has no record, yet the call succeeds and writes the whole map, which brings back the
  // deleted file.
  ASSERT_TRUE(remove_intimacy(store, "never-there"));
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(pets::get_intimacy(store, "viza").score, 1.0);

  files_.fail_next(FileOp::flush_to_disk, "intimacy", platform::IoError::from_os(EIO));
  auto failed = remove_intimacy(store, "viza");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Input/output error (os error 5)");
}

TEST_F(IntimacyStoreTest, PoisonedMapIsTakenOver) {
  IntimacyStore store = load();
  add(store, "viza", "hover");
  // The scores must stay usable after another task failed while holding the lock: the add goes on
  // from the existing 1.0 instead of reporting an error.
  store.intimacy.poison();
  EXPECT_EQ(add(store, "viza", "hover").score, 2.0);
  EXPECT_EQ(pets::get_intimacy(store, "viza").score, 2.0);
}

}  // namespace
}  // namespace tovik::core
