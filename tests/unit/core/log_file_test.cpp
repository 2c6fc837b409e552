/*
 * Checks append_log_line, which adds a line to a log and first moves the log to a ".1" name if it
 * has grown above kLogRotateAboveBytes. One older copy is kept, and each rotation replaces it. The
 * tests cover the exact limit, file operations that fail midway, and many threads writing to one
 * path.
 */
#include "core/log_file.hpp"

#include <cerrno>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/faulty_file_services.hpp"
#include "support/temp_dir.hpp"

namespace tovik::core {
namespace {

using platform::IoError;
using platform::sim::FaultyFileServices;
using platform::sim::FileOp;
using test_support::list_names;
using test_support::read_file;
using test_support::read_lines;
using test_support::TempDir;
using test_support::write_file;
using ::testing::ElementsAre;

TEST(LogRotation, MovesALogAboveTheLimitAsideBeforeTheNextLine) {
  struct Case {
    std::uint64_t size;
    bool rotated;
  };
  FaultyFileServices files;
  // A log of exactly the limit is not moved; it takes one byte more.
  for (const Case& c : {Case{kLogRotateAboveBytes - 1, false}, Case{kLogRotateAboveBytes, false},
                        Case{kLogRotateAboveBytes + 1, true}}) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    const std::string old_log(c.size, 'x');
    write_file(dir / "tovikfelba-debug.log", old_log);
    // This earlier copy shows whether a rotation happened: it is replaced only when the log is
    // moved.
    write_file(dir / "tovikfelba-debug.log.1", "older rotation");
    append_log_line(dir / "tovikfelba-debug.log", "7 line\n", files);
    if (c.rotated) {
      EXPECT_EQ(read_file(dir / "tovikfelba-debug.log"), "7 line\n");
      EXPECT_EQ(read_file(dir / "tovikfelba-debug.log.1"), old_log);
    } else {
      EXPECT_EQ(read_file(dir / "tovikfelba-debug.log"), old_log + "7 line\n");
      EXPECT_EQ(read_file(dir / "tovikfelba-debug.log.1"), "older rotation");
    }
  }
}

TEST(LogRotation, FailedRotationStillAppendsTheLine) {
  TempDir dir;
  FaultyFileServices files;
  const std::string old_log(kLogRotateAboveBytes + 1, 'x');
  write_file(dir / "frontend-errors.log", old_log);
  // With both the delete and the move failing, the log stays above its limit, and the line still
  // goes to its end.
  files.fail_next(FileOp::remove_file, "", IoError::from_os(EIO));
  files.fail_next(FileOp::rename, "", IoError::from_os(EIO));
  append_log_line(dir / "frontend-errors.log", "[1] a\n", files);
  EXPECT_EQ(read_file(dir / "frontend-errors.log"), old_log + "[1] a\n");
  EXPECT_THAT(list_names(dir.path()), ElementsAre("frontend-errors.log"));

  // A failed delete of the old copy does not stop the move.
  write_file(dir / "frontend-errors.log.1", "older");
  files.fail_next(FileOp::remove_file, "", IoError::from_os(EIO));
  // The log is still too large, so this call tries the rotation again. The moved file therefore
  // includes the line appended above.
  append_log_line(dir / "frontend-errors.log", "[2] b\n", files);
  EXPECT_EQ(read_file(dir / "frontend-errors.log"), "[2] b\n");
  EXPECT_EQ(read_file(dir / "frontend-errors.log.1"), old_log + "[1] a\n");
}

TEST(LogRotation, ConcurrentWritersRotateOnceAndLoseNoLine) {
  TempDir dir;
  FaultyFileServices files;
  const auto path = dir / "tovikfelba-debug.log";
  const std::string old_log(kLogRotateAboveBytes + 1, 'x');
  write_file(path, old_log);
  // The 800 lines come to 82,000 bytes in total. If larger values took the new log above the
  // limit, a second rotation would replace the ".1" copy and the check on it would fail.
  constexpr int kThreads = 8, kLines = 100;
  std::latch start(kThreads);  // all threads find the oversized log at once
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i) {
        // Each thread repeats its own letter, so pieces of two lines mixed together can be
        // recognised afterwards.
        append_log_line(path, fmt::format("{} {}\n", t, std::string(50 + i, 'a' + t)), files);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(read_file(dir / "tovikfelba-debug.log.1"), old_log);
  const auto lines = read_lines(path);
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
  for (const auto& line : lines) {
    // The thread number is read from a single digit, so this works for up to ten threads.
    const int t = line[0] - '0';
    // Two characters, the digit and the space, come before the letters.
    const std::size_t len = line.size() - 2;
    EXPECT_EQ(line.substr(2), std::string(len, 'a' + t));
  }
}

}  // namespace
}  // namespace tovik::core
