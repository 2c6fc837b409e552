/*
 * Exercises data files that must survive an interrupted write. A write fills a uniquely named
 * temporary file beside the target, flushes it and renames it over the target; a read that finds
 * no target looks for the newest such leftover, moves it into place and returns its text.
 * FaultyFileServices makes chosen steps fail while working on a real temporary folder, so the
 * tests judge by the names and contents left on disk. A fault from fail_next is used up by the
 * call it hits, while one from fail_always stays until clear().
 */
#include "core/data_files.hpp"

#include <cerrno>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/faulty_file_services.hpp"
#include "support/temp_dir.hpp"

namespace tovik::core {
namespace {

using platform::IoError;
using platform::IoErrorKind;
using platform::sim::FaultyFileServices;
using platform::sim::FileOp;
using test_support::list_names;
using test_support::read_file;
using test_support::set_modified_time;
using test_support::TempDir;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Modification times are set by hand in these tests, because files written moments apart could
// carry equal ones and leave the newest undecided.
constexpr long long k1000 = 1'700'000'000 + 10 * 3600;  // 10:00 on some day
constexpr long long k1005 = k1000 + 5 * 60;             // 10:05 the same day

class DataFiles : public ::testing::Test {
 protected:
  // A fixed process id leaves the counter as the one unknown part of a temporary name, as in
  // settings.tmp-4242-17.
  DataFiles() { files.set_process_id(4242); }

  // The counter value the write took, read from the name of the leftover that a
  // failed flush keeps.
  std::uint64_t counter_of_leftover(const std::string& stem) {
    std::optional<std::uint64_t> n;
    // The stem goes into the pattern unescaped, so it must not contain characters special to a
    // regex. For the stem `settings`, the name settings.tmp-4242-17 yields 17.
    const std::regex pattern(stem + R"(\.tmp-4242-(\d+))");
    for (const auto& name : list_names(dir.path())) {
      std::smatch m;
      if (std::regex_match(name, m, pattern)) n = std::stoull(m[1]);
    }
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be used in
    // a function that has to return one.
    EXPECT_TRUE(n.has_value()) << "no leftover of " << stem;
    return n.value_or(0);
  }

  TempDir dir;
  FaultyFileServices files;
};

TEST_F(DataFiles, TemporaryNamesCarryProcessIdAndOneCounterForAllFiles) {
  // The flush comes after the temporary file is created and written, so failing it keeps a file
  // whose name can be read.
  files.fail_next(FileOp::flush_to_disk, "settings", IoError::from_os(EIO));
  ASSERT_FALSE(write_through_temp_file(dir / "settings.toml", "a = 1", files));
  const std::uint64_t first = counter_of_leftover("settings");

  // A failure before the temporary file is named takes no number.
  files.fail_next(FileOp::create_directories, "", IoError::from_os(EACCES));
  ASSERT_FALSE(write_through_temp_file(dir / "intimacy.toml", "b = 2", files));

  files.fail_next(FileOp::flush_to_disk, "intimacy", IoError::from_os(EIO));
  ASSERT_FALSE(write_through_temp_file(dir / "intimacy.toml", "b = 2", files));
  // The expected value is relative because earlier writes in the same process may already have
  // advanced the counter. Exactly one more than the first shows both that the two files share it
  // and that the failed folder creation used none.
  EXPECT_EQ(counter_of_leftover("intimacy"), first + 1);
}

TEST_F(DataFiles, TemporaryNameReplacesOnlyTheLastExtension) {
  struct Case {
    std::string target, leftover_prefix;
  };
  // Only the part from the last dot is replaced, so archive.tar.gz keeps `.tar`. The leading dot
  // of .hidden starts no extension, as in std::filesystem, so the suffix is appended to the full
  // name, just as for `name`.
  for (const Case& c : {Case{"settings.toml", "settings.tmp-4242-"},
                        Case{"name", "name.tmp-4242-"},
                        Case{"archive.tar.gz", "archive.tar.tmp-4242-"},
                        Case{".hidden", ".hidden.tmp-4242-"}}) {
    // A new folder for each case makes its leftover the only entry, so names[0] has to be it.
    TempDir d;
    files.fail_next(FileOp::flush_to_disk, "", IoError::from_os(EIO));
    ASSERT_FALSE(write_through_temp_file(d / c.target, "x", files));
    const auto names = list_names(d.path());
    ASSERT_EQ(names.size(), 1u) << c.target;
    EXPECT_TRUE(names[0].starts_with(c.leftover_prefix)) << names[0];
  }
}

TEST_F(DataFiles, SuccessfulWriteCreatesTheFolderChainAndLeavesOnlyTheTarget) {
  const auto target = dir / "a" / "b" / "data" / "settings.toml";
  // The first round creates the folders and the file; the next two replace an existing file. The
  // empty content must install an empty file and not be mistaken for a write that makes no
  // progress.
  for (std::string content : {"first", "", "third = \"\xE4\xBD\xA0\""}) {
    ASSERT_TRUE(write_through_temp_file(target, content, files));
    EXPECT_EQ(read_file(target), content);
    EXPECT_THAT(list_names(target.parent_path()), ElementsAre("settings.toml"));
  }
}

TEST_F(DataFiles, PartialAndInterruptedWritesStillWriteEverything) {
  // With 3 bytes at most per call, the 16 bytes need at least six successful writes, and the two
  // interrupted attempts have to be retried without losing or repeating a piece.
  files.limit_write_size(3);
  files.fail_next(FileOp::write, "", IoError::from_os(EINTR));
  files.fail_next(FileOp::write, "", IoError::from_os(EINTR));
  ASSERT_TRUE(write_through_temp_file(dir / "settings.toml", "0123456789abcdef", files));
  EXPECT_EQ(read_file(dir / "settings.toml"), "0123456789abcdef");
}

TEST_F(DataFiles, EachFailingStepReturnsItsErrorAndLeavesTheDiskAsDescribed) {
  struct Case {
    const char* name;
    std::optional<FileOp> op;  // none: a write that accepts no bytes
    bool leftover;
    std::string error;
  };
  const std::string eio = IoError::from_os(EIO).text();
  // What remains depends on how far the write got. Before the temporary file exists there is
  // nothing to leave; a failed write or flush keeps it; a failed rename removes it again, so only
  // the old target is left.
  const Case cases[] = {
      {"folder", FileOp::create_directories, false, eio},
      {"create", FileOp::create_for_writing, false, eio},
      {"write", FileOp::write, true, eio},
      {"zero write", std::nullopt, true, "failed to write whole buffer"},
      {"flush", FileOp::flush_to_disk, true, eio},
      {"rename", FileOp::rename, false, eio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    write_file(d / "settings.toml", "old");
    if (c.op) {
      files.fail_next(*c.op, "", IoError::from_os(EIO));
    } else {
      // Accepting zero bytes sets no system error, so a loop that looked only for errors would
      // never end. The writer has to notice the lack of progress and report it with a text of its
      // own.
      files.limit_write_size(0);
    }
    auto written = write_through_temp_file(d / "settings.toml", "new content", files);
    // Unlike a fault from fail_next the limit is not used up, and would otherwise spoil the cases
    // that follow.
    files.limit_write_size(std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), c.error);
    // The target is touched by nothing but the final rename, so its old content outlives a failure
    // at each of these steps.
    EXPECT_EQ(read_file(d / "settings.toml"), "old");
    const auto names = list_names(d.path());
    if (c.leftover) {
      ASSERT_EQ(names.size(), 2u);
      // Relies on list_names giving sorted names: settings.tmp-… comes before settings.toml
      // because `m` sorts before `o`.
      EXPECT_TRUE(names[0].starts_with("settings.tmp-4242-")) << names[0];
    } else {
      EXPECT_THAT(names, ElementsAre("settings.toml"));
    }
  }
}

TEST_F(DataFiles, FailedFlushKeepsWhatWasWrittenInTheLeftover) {
  files.fail_next(FileOp::flush_to_disk, "", IoError::from_os(EIO));
  ASSERT_FALSE(write_through_temp_file(dir / "settings.toml", "half", files));
  const auto names = list_names(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(read_file(dir / names[0]), "half");
}

TEST_F(DataFiles, WritersOnManyThreadsNeverShareATemporaryName) {
  constexpr int kThreads = 8, kWrites = 40;
  // With every flush failing each write leaves its temporary file behind, so two
  // writes that shared a name would show as one file fewer.
  files.fail_always(FileOp::flush_to_disk, "", IoError::from_os(EIO));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kWrites; ++i) {
        (void)write_through_temp_file(dir / "settings.toml", "x", files);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads with 40 writes each give 320 files. None of them is settings.toml, since a write
  // whose flush failed does not get as far as the rename.
  EXPECT_EQ(list_names(dir.path()).size(), std::size_t{kThreads * kWrites});
}

TEST_F(DataFiles, ConcurrentWritersOfOneFileEachInstallACompleteContent) {
  constexpr int kThreads = 6, kWrites = 15;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Length and letter both identify the writer: thread 2 writes 1002 times `c`. A file mixed
      // from two writers could therefore not pass for the content of either.
      const std::string content(1000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kWrites; ++i) {
        if (!write_through_temp_file(dir / "settings.toml", content, files)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string final_content = read_file(dir / "settings.toml");
  ASSERT_GE(final_content.size(), 1000u);
  // Which thread renames last is open, so the length tells whose content to expect: 1003 bytes
  // mean thread 3 and hence nothing but `d`.
  const int t = static_cast<int>(final_content.size()) - 1000;
  EXPECT_EQ(final_content, std::string(1000 + t, static_cast<char>('a' + t)));
  EXPECT_THAT(list_names(dir.path()), ElementsAre("settings.toml"));
}

// A file or folder beside settings.toml before the read.
struct Entry {
  std::string name;
  std::string content;
  // The defaults let a case give just a name and content where time and kind do not matter.
  long long mtime = k1000;
  bool folder = false;
};

void lay_out(const TempDir& d, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    if (e.folder) {
      std::filesystem::create_directory(d / e.name);
    } else {
      write_file(d / e.name, e.content);
    }
    // Set after the content is in place, because writing the file would move its time to the
    // present.
    set_modified_time(d / e.name, e.mtime);
  }
}

TEST_F(DataFiles, ReadRestoresAMissingFileFromTheNewestLeftover) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    // When set, this is both the text returned and the content of settings.toml afterwards.
    std::optional<std::string> content;  // none: the not-found error
    std::vector<std::string> after;
  };
  // A candidate is a file whose name begins with `settings.tmp` in that exact letter case, so
  // settings.tmpx is one and settingsXtmp-1-1 is not. The latest modification time decides, not
  // the numbers in the name: settings.tmp-7-0 from 10:05 beats settings.tmp-9-2 from 10:00. On
  // equal times a longer name beats the plain settings.tmp. Copies that were not chosen stay where
  // they are.
  const std::vector<Case> cases = {
      {"newest wins",
       {{"settings.tmp-7-0", "seven", k1000}, {"settings.tmp-9-2", "nine", k1005}},
       "nine",
       {"settings.tmp-7-0", "settings.toml"}},
      {"newest wins whatever the listing order",
       {{"settings.tmp-9-2", "nine", k1000}, {"settings.tmp-7-0", "seven", k1005}},
       "seven",
       {"settings.tmp-9-2", "settings.toml"}},
      {"no leftover", {}, std::nullopt, {}},
      {"equal times: the listed name after <stem>.tmp wins",
       {{"settings.tmp", "plain", k1000}, {"settings.tmp-3-1", "writer", k1000}},
       "writer",
       {"settings.tmp", "settings.toml"}},
      {"plain <stem>.tmp alone", {{"settings.tmp", "plain"}}, "plain", {"settings.toml"}},
      {"folders, other letter case and other stems are no candidates",
       {{"settings.tmp-1-1", "", k1005, true},
        {"SETTINGS.tmp-1-1", "upper"},
        {"intimacy.tmp-1-1", "other"},
        {"settings.tmpx", "is one"},
        {"settingsXtmp-1-1", "not one"}},
       "is one",
       {"SETTINGS.tmp-1-1", "intimacy.tmp-1-1", "settings.tmp-1-1", "settings.toml",
        "settingsXtmp-1-1"}},
      {"only non-candidates",
       {{"settings.tmp-1-1", "", k1005, true}, {"SETTINGS.tmp-1-1", "upper"}},
       std::nullopt,
       {"SETTINGS.tmp-1-1", "settings.tmp-1-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    lay_out(d, c.entries);
    auto text = read_with_temp_fallback(d / "settings.toml", files);
    if (c.content) {
      ASSERT_TRUE(text) << text.error().text();
      EXPECT_EQ(*text, *c.content);
      // The read also repairs the folder: the chosen leftover is renamed to the target, which is
      // why its old name is gone from `after`.
      EXPECT_EQ(read_file(d / "settings.toml"), *c.content);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().kind, IoErrorKind::not_found);
      // With nothing to restore, the caller gets the plain not-found error, so a first start looks
      // the same whether or not other entries lie in the folder.
      EXPECT_EQ(text.error().text(), IoError::from_os(ENOENT).text());
    }
    EXPECT_THAT(list_names(d.path()), ElementsAreArray(c.after));
  }
}

TEST_F(DataFiles, InterruptedWriteIsRestoredFromItsNewestLeftover) {
  const auto target = dir / "settings.toml";
  files.fail_always(FileOp::flush_to_disk, "", IoError::from_os(EIO));
  ASSERT_FALSE(write_through_temp_file(target, "older", files));
  // The counter in the name is not known here, so the first leftover is noted before the second
  // write adds another; the newer one is then found as the name that differs.
  const auto older = list_names(dir.path()).at(0);
  ASSERT_FALSE(write_through_temp_file(target, "newer", files));
  // The flush fault stays in force until cleared, so it is lifted before the folder is read back.
  files.clear();
  std::string newer;
  for (const auto& name : list_names(dir.path())) {
    if (name != older) newer = name;
  }
  // Both writes may fall within one step of the file system's clock, so the order is made certain
  // by hand.
  set_modified_time(dir / older, k1000);
  set_modified_time(dir / newer, k1005);

  auto text = read_with_temp_fallback(target, files);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, "newer");
  EXPECT_THAT(list_names(dir.path()), ElementsAre(older, "settings.toml"));
}

TEST_F(DataFiles, ReadErrorsOtherThanNotFoundTryNoRestore) {
  struct Case {
    const char* name;
    std::string target_content;
    std::optional<IoError> read_fault;
    IoErrorKind kind;
  };
  // In the first three cases the bytes are not valid UTF-8: FF never occurs in it, E4 announces
  // three bytes but two are there, and ED A0 80 would encode the surrogate U+D800. In the last the
  // content is fine and the read itself fails.
  const Case cases[] = {
      {"not UTF-8", "a = \"\xFF\xFE\"", std::nullopt, IoErrorKind::invalid_data},
      {"truncated sequence", "\xE4\xBD", std::nullopt, IoErrorKind::invalid_data},
      {"encoded surrogate", "\xED\xA0\x80", std::nullopt, IoErrorKind::invalid_data},
      {"access denied", "ok", IoError::from_os(EACCES), IoErrorKind::permission_denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    write_file(d / "settings.toml", c.target_content);
    write_file(d / "settings.tmp-1-1", "leftover");
    if (c.read_fault) files.fail_next(FileOp::read_file, "settings.toml", *c.read_fault);
    auto text = read_with_temp_fallback(d / "settings.toml", files);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, c.kind);
    // A target that exists but cannot be used stays as it is, since moving the leftover over it
    // would destroy content the user might still recover. Both files must be unchanged.
    EXPECT_EQ(read_file(d / "settings.tmp-1-1"), "leftover");
    EXPECT_EQ(read_file(d / "settings.toml"), c.target_content);
  }
}

TEST_F(DataFiles, UTF8TextIsReadUnchanged) {
  // Holds three-byte and four-byte characters and a final newline, all of which must pass the
  // UTF-8 check and come back byte for byte.
  const std::string text = "name = \"\xE5\xB0\x8F\xE7\x8C\xAB \xF0\x9F\x90\xB1\"\n";
  write_file(dir / "settings.toml", text);
  auto read = read_with_temp_fallback(dir / "settings.toml", files);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, text);
}

TEST_F(DataFiles, FailedRestoringRenameReadsTheCopyWhereItLies) {
  write_file(dir / "settings.tmp-9-2", "nine");
  // Failing to move the copy must not cost the user its content: the text is read from the
  // leftover under its old name, and since the file stays there, a later read can try the rename
  // again.
  files.fail_next(FileOp::rename, "settings.tmp-9-2", IoError::from_os(EXDEV));
  auto text = read_with_temp_fallback(dir / "settings.toml", files);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "nine");
  EXPECT_THAT(list_names(dir.path()), ElementsAre("settings.tmp-9-2"));
}

TEST_F(DataFiles, CandidatesThatCannotBeReadAreDropped) {
  lay_out(dir, {{"settings.tmp", "plain", k1000}, {"settings.tmp-9-2", "nine", k1005}});
  // Unreadable metadata of the newest drops it; an unlistable folder leaves <stem>.tmp.
  files.fail_always(FileOp::metadata, "settings.tmp-9-2", IoError::from_os(EIO));
  // Without metadata the 10:05 copy has no time to compare, so the plain copy from 10:00 is
  // chosen.
  EXPECT_EQ(find_temp_copy(dir / "settings.toml", files), dir / "settings.tmp");
  files.clear();
  files.fail_next(FileOp::list_directory, "", IoError::from_os(EIO));
  // The name settings.tmp follows from the target alone, so it can be tried even when the folder
  // cannot be listed.
  EXPECT_EQ(find_temp_copy(dir / "settings.toml", files), dir / "settings.tmp");
  // The listing fault was used up by the call before, so the newest copy is found again. Searching
  // only chooses a path and renames nothing, which lets these calls share one layout.
  EXPECT_EQ(find_temp_copy(dir / "settings.toml", files), dir / "settings.tmp-9-2");
}

TEST_F(DataFiles, RestoreOnlyActsOnAMissingTarget) {
  lay_out(dir, {{"settings.toml", "current"}, {"settings.tmp-9-2", "nine", k1005}});
  // The leftover is newer, 10:05 against 10:00, but age plays no part while the target exists.
  restore_from_temp_copy(dir / "settings.toml", files);
  EXPECT_EQ(read_file(dir / "settings.toml"), "current");

  std::filesystem::remove(dir / "settings.toml");
  files.fail_next(FileOp::rename, "", IoError::from_os(EXDEV));
  restore_from_temp_copy(dir / "settings.toml", files);  // the failure is swallowed
  EXPECT_THAT(list_names(dir.path()), ElementsAre("settings.tmp-9-2"));

  // The fault is spent, so the same call now succeeds. The swallowed failure lost nothing because
  // the leftover was still in place.
  restore_from_temp_copy(dir / "settings.toml", files);
  EXPECT_THAT(list_names(dir.path()), ElementsAre("settings.toml"));
  EXPECT_EQ(read_file(dir / "settings.toml"), "nine");
}

TEST_F(DataFiles, ARestoreTakesTheNewestLeftoverThatPassesTheCheck) {
  // A sample check for a copy that was written to its end: `old end` with its newline passes,
  // while `new e`, cut off in the middle, and an empty file fail.
  const CopyCheck whole = [](std::string_view text) { return text.ends_with("end\n"); };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string content;
    // True when no copy passed and the newest one was taken all the same.
    bool unchecked;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"an older whole copy beats a newer cut one",
       {{"settings.tmp-7-0", "old end\n", k1000}, {"settings.tmp-9-2", "new e", k1005}},
       "old end\n",
       false,
       {"settings.tmp-9-2", "settings.toml"}},
      {"no whole copy: the newest stands in, marked",
       {{"settings.tmp-7-0", "", k1000}, {"settings.tmp-9-2", "new e", k1005}},
       "new e",
       true,
       {"settings.tmp-7-0", "settings.toml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    lay_out(d, c.entries);
    // Passing the check counts for more than age, and age decides among equals. If no copy passes,
    // the newest is still installed and returned, and restored_unchecked_copy is the caller's only
    // sign that the text may be cut short.
    auto read = read_data_file(d / "settings.toml", files, whole);
    ASSERT_TRUE(read.text) << read.text.error().text();
    EXPECT_EQ(*read.text, c.content);
    EXPECT_EQ(read.restored_unchecked_copy, c.unchecked);
    EXPECT_THAT(list_names(d.path()), ElementsAreArray(c.after));
  }

  // The migration's restore only ever puts a whole copy in place.
  TempDir d;
  lay_out(d, {{"settings.tmp-9-2", "new e", k1005}});
  // Unlike read_data_file, this does not settle for a copy that fails the check: with only `new e`
  // at hand nothing is renamed and the target stays missing.
  restore_from_temp_copy(d / "settings.toml", files, whole);
  EXPECT_THAT(list_names(d.path()), ElementsAre("settings.tmp-9-2"));
}

TEST_F(DataFiles, AFileLargerThanTheBoundIsAnErrorWithoutBeingHeld) {
  // The bound is inclusive: 4194305 bytes are refused and 4194304 are read. Text that is not UTF-8
  // gives the same error kind, so the message is compared as well to show that the size was the
  // reason.
  write_file(dir / "settings.toml", std::string(kMaxDataFileBytes + 1, '#'));
  auto text = read_with_temp_fallback(dir / "settings.toml", files);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, IoErrorKind::invalid_data);
  EXPECT_EQ(text.error().text(), "file is larger than the limit of 4194304 bytes");
  write_file(dir / "settings.toml", std::string(kMaxDataFileBytes, '#'));
  EXPECT_TRUE(read_with_temp_fallback(dir / "settings.toml", files));
}

}  // namespace
}  // namespace tovik::core
