/*
 * Exercises log_frontend_error, which appends a line stamped with the clock's milliseconds to
 * data/frontend-errors.log below a given folder. The fixture supplies a temporary folder, a clock
 * that moves only when told to, and file services that can be armed to fail. The tests then read
 * the file back, because the call answers with the same null whether or not the line was kept.
 */
#include "core/frontend_error_log.hpp"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "core/log_file.hpp"
#include "platform/sim/faulty_file_services.hpp"
#include "platform/sim/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace tovik::core {
namespace {

using namespace std::chrono_literals;
using platform::IoError;
using platform::sim::FaultyFileServices;
using platform::sim::FileOp;
using platform::sim::ManualClock;
using test_support::list_names;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

class FrontendErrorLogTest : public ::testing::Test {
 protected:
  // The data folder has to be made here: the logger does not create it, and without it each line
  // would be lost.
  FrontendErrorLogTest() { std::filesystem::create_directory(dir / "data"); }
  std::string logged() { return read_file(dir / "data" / "frontend-errors.log"); }

  TempDir dir;
  ManualClock clock{1'717'171'717'123};
  FaultyFileServices files;
};

TEST_F(FrontendErrorLogTest, LinesCarryTheUnixMillisecondsInBrackets) {
  auto answer = log_frontend_error(dir.path(), "[pet] TypeError: x is undefined", clock, files);
  ASSERT_TRUE(answer);
  // The call has succeeded and its value is a JSON-style null, so success and content are checked
  // separately.
  EXPECT_EQ(*answer, nullptr);
  clock.advance(5ms);
  (void)log_frontend_error(dir.path(), "[menu] two\nlines", clock, files);
  EXPECT_EQ(logged(),
            "[1717171717123] [pet] TypeError: x is undefined\n"
            "[1717171717128] [menu] two\nlines\n");
}

TEST_F(FrontendErrorLogTest, MessagesAreCutToFifteenHundredCharacters) {
  const std::string han = "\xE4\xBD\xA0";       // 3 bytes
  const std::string cat = "\xF0\x9F\x90\xB1";   // 4 bytes
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string message, kept;
  };
  const Case cases[] = {
      {"2000 ASCII", std::string(2000, 'a'), std::string(1500, 'a')},
      {"1500 Chinese, 4500 bytes", repeat(han, 1500), repeat(han, 1500)},
      {"1501 Chinese", repeat(han, 1501), repeat(han, 1500)},
      {"mixed widths", "a" + repeat(cat, 1499) + han + "tail", "a" + repeat(cat, 1499)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so without this the log would still hold the lines of earlier
    // cases.
    std::filesystem::remove(dir / "data" / "frontend-errors.log");
    (void)log_frontend_error(dir.path(), c.message, clock, files);
    EXPECT_EQ(logged(), "[1717171717123] " + c.kept + "\n");
  }
}

TEST_F(FrontendErrorLogTest, MissingDataFolderLosesTheLineAndCreatesNothing) {
  TempDir empty;
  auto answer = log_frontend_error(empty.path(), "lost", clock, files);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, nullptr);
  EXPECT_TRUE(list_names(empty.path()).empty());

  // Here the folder exists and the write itself fails, which the caller is not told either.
  files.fail_next(FileOp::write, "", IoError::from_os(EIO));
  EXPECT_TRUE(log_frontend_error(dir.path(), "write fails", clock, files));
}

TEST_F(FrontendErrorLogTest, RotatesToLogDotOne) {
  // One byte above the limit is the smallest size that rotates.
  write_file(dir / "data" / "frontend-errors.log", std::string(kLogRotateAboveBytes + 1, 'x'));
  (void)log_frontend_error(dir.path(), "fresh", clock, files);
  EXPECT_EQ(logged(), "[1717171717123] fresh\n");
  EXPECT_EQ(std::filesystem::file_size(dir / "data" / "frontend-errors.log.1"),
            kLogRotateAboveBytes + 1);
}

}  // namespace
}  // namespace tovik::core
