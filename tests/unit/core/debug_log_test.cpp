/*
 * Covers the debug log's switch, its line format, how it treats its file, and the choice of a
 * private folder for it. The fixture builds a DebugLog on callbacks into its own environment map
 * and temporary folder and on a process clock driven by hand; tests change the map or the clock
 * between calls and then read the file. The folder test needs no fixture and works with real
 * permissions and the effective user id.
 */
#include "core/debug_log.hpp"

#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/faulty_file_services.hpp"
#include "platform/sim/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace tovik::core {
namespace {

using namespace std::chrono_literals;
using platform::sim::FaultyFileServices;
using platform::sim::ManualClock;
using test_support::read_file;
using test_support::read_lines;
using test_support::TempDir;
using ::testing::ElementsAre;

class DebugLogTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture, so a log already made sees later changes to `env`, and it
  // must not outlive the test.
  DebugLog make_log() {
    return DebugLog(
        DebugLogEnvironment{
            .get_env = [this](const std::string& name) -> std::optional<std::string> {
              auto it = env.find(name);
              if (it == env.end()) return std::nullopt;
              return it->second;
            },
            .temp_dir = [this] { return std::optional(dir.path()); },
        },
        process, files);
  }
  std::filesystem::path log_path() const { return dir / "tovikfelba-debug.log"; }

  TempDir dir;
  std::map<std::string, std::string> env;
  // Declared before `process`, which is built from it, as members are initialised in order of
  // declaration.
  ManualClock clock;
  ProcessClock process{clock};
  FaultyFileServices files;
};

TEST_F(DebugLogTest, WritesOnlyWhileTheSwitchIsExactlyOne) {
  struct Case {
    std::optional<std::string> value;
    bool written;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{"", false}, Case{"0", false},
                        Case{"true", false}, Case{" 1", false}, Case{"1 ", false},
                        Case{"11", false}, Case{"1", true}}) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    env.clear();
    if (c.value) env["TOVIK_DEBUG"] = *c.value;
    // Removed before each case so that the file's existence speaks for this value alone.
    std::filesystem::remove(log_path());
    make_log().write("hello");
    EXPECT_EQ(std::filesystem::exists(log_path()), c.written);
  }
}

TEST_F(DebugLogTest, SwitchIsReadAtEveryCall) {
  DebugLog log = make_log();
  log.write("before");
  env["TOVIK_DEBUG"] = "1";
  log.write("on");
  env["TOVIK_DEBUG"] = "0";
  log.write("off again");
  // One log object serves all three calls, so a switch read once at construction would have
  // written nothing. The stamp is 0 because the manual clock has not moved.
  EXPECT_THAT(read_lines(log_path()), ElementsAre("0 on"));
}

TEST_F(DebugLogTest, LinesCarryTheProcessClockAndTheMessageAsItCame) {
  env["TOVIK_DEBUG"] = "1";
  DebugLog log = make_log();
  (void)process.monotonic_ms();  // the clock starts at its first use
  // Stamps are cut to whole milliseconds, not rounded: 1234.999 is written as 1234, and 2 ms later
  // 1236.999 as 1236.
  clock.advance(1234ms + 999us);
  log.write("first\nsecond");
  clock.set_unix_time_ms(0);  // the wall clock does not move the stamps
  clock.advance(2ms);
  EXPECT_EQ(frontend_dbg("hello", log), nullptr);
  // A newline inside a message is not escaped, so `second` stands on a line without a stamp.
  // Messages from the frontend are marked with `fe: `.
  EXPECT_EQ(read_file(log_path()), "1234 first\nsecond\n1236 fe: hello\n");
}

TEST_F(DebugLogTest, NeverWritesThroughALinkAndKeepsTheFileToItsUser) {
  env["TOVIK_DEBUG"] = "1";
  const auto target = dir / "elsewhere.txt";
  test_support::write_file(target, "not a log\n");
  std::filesystem::create_symlink(target, log_path());
  make_log().write("through the link");
  // The switch is on, so the unchanged target shows that the link was not followed.
  EXPECT_EQ(read_file(target), "not a log\n");

  std::filesystem::remove(log_path());
  make_log().write("fresh");
  EXPECT_EQ(read_file(log_path()), "0 fresh\n");
  // The mode must be exactly 0600: reading and writing for the owner, nothing for group or others.
  EXPECT_EQ(std::filesystem::status(log_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(PrivateLogFolderTest, TheRuntimeFolderOrAPrivateFolderOfTheUserNeverAnotherUsersOrALink) {
  namespace fs = std::filesystem;
  TempDir root;
  const auto runtime = root / "runtime";
  const auto temp = root / "tmp";
  fs::create_directories(runtime);
  fs::create_directories(temp);
  // Set explicitly, since the mode of a new folder depends on the umask and might let others in.
  fs::permissions(runtime, fs::perms::owner_all);
  // The user id in the name gives each user sharing the temporary folder a separate one.
  const auto own = temp / ("tovikfelba-" + std::to_string(::geteuid()));

  EXPECT_EQ(private_log_folder(runtime.string(), temp), runtime);
  // No usable runtime folder: the user's own folder in the temporary folder, made private.
  for (std::optional<std::string> unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                              std::optional<std::string>("relative/dir"),
                                              std::optional<std::string>((root / "missing").string())}) {
    // The first round creates the folder and the later ones find it there, so an existing folder
    // that is already private must be accepted again.
    EXPECT_EQ(private_log_folder(unusable, temp), own) << unusable.value_or("<unset>");
  }
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(private_log_folder(runtime.string(), temp), own) << "a runtime folder others may enter";

  // A name in the shared folder that someone else prepared is not used.
  fs::remove(own);
  // The link leads to a folder of the same user, so ownership of its target is not enough to have
  // it accepted.
  fs::create_directory_symlink(runtime, own);
  EXPECT_EQ(private_log_folder(std::nullopt, temp), std::nullopt) << "a link";
  fs::remove(own);
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all | fs::perms::others_all);
  // A folder that already exists with mode 0707 is refused, not tightened, and the answer is no
  // folder at all.
  EXPECT_EQ(private_log_folder(std::nullopt, temp), std::nullopt) << "open to others";
}

}  // namespace
}  // namespace tovik::core
