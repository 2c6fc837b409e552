// Export and image read as the share and settings pages call them.
#include "commands/file_commands.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "support/base64.hpp"
#include "support/command_harness.hpp"

namespace tovik::commands {
namespace {

namespace json = support::json;
namespace fs = std::filesystem;

// Exports and reads real files below a temporary folder, by calling the commands as the pages do.
// The protected system folders are set through the environment and point into that same folder, so
// writing to them can be tried without touching the machine. The harness's file layer stands
// between the commands and the disk and can fail a chosen step or count reads. Most tests look at
// the error text and then at the folder, because a refused or failed export must leave no file
// behind.
testing::CommandHarness::Options protected_folders(const fs::path& root) {
  return {.environment = {{"SystemRoot", (root / "Windows").string()},
                          {"windir", ""},
                          {"ProgramFiles", (root / "Program Files").string()},
                          {"ProgramFiles(x86)", (root / "PROGRAM FILES (X86)").string()}}};
}

// The test's own root for the protected folders, known before the harness.
struct Root {
  test_support::TempDir dir;
};

// The order of the bases matters. They are built from left to right, so Root's folder exists when
// its path is passed to the harness, and it is destroyed after the harness has gone.
class FileCommandsTest : public ::testing::Test, protected Root, protected testing::CommandHarness {
 protected:
  FileCommandsTest() : CommandHarness(protected_folders(Root::dir.path())) {
    // The names are picked for the path checks. "program files (x86)" is lower case while the
    // environment has it in capitals, so refusing it needs a comparison that ignores case.
    // "Windows2" only shares its beginning with a protected folder. The Startup folder is not in
    // the environment at all and must be recognised by its path.
    for (const char* d : {"out", "Windows/System32", "Windows2", "Program Files/App", "program files (x86)",
                          "home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/sub"}) {
      fs::create_directories(Root::dir / d);
    }
  }
  fs::path root() { return Root::dir.path(); }
  // Encodes the bytes itself, so it cannot send bad base64; the refusal test builds that call by
  // hand.
  Result<json::Value> write(const fs::path& path, std::string_view bytes) {
    return call("share", "write_binary_file", {{"path", path.string()}, {"dataBase64", support::base64_encode(bytes)}});
  }
  Result<json::Value> read(const fs::path& path) { return call("settings", "read_file_data_url", {{"path", path.string()}}); }
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to be compared as a
    // whole list. A leftover temporary file would show up as an extra name.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(FileCommandsTest, ExportWritesTheCardAndLeavesNothingElse) {
  // The ending is accepted in capitals and the file keeps the name it was given. The second write
  // goes to the same name and has to replace the content instead of being refused.
  EXPECT_EQ(*write(root() / "out" / "card.GIF", "GIF89a-data"), nullptr);
  EXPECT_EQ(test_support::read_file(root() / "out" / "card.GIF"), "GIF89a-data");
  EXPECT_EQ(*write(root() / "out" / "card.GIF", "replaced"), nullptr);
  EXPECT_EQ(test_support::read_file(root() / "out" / "card.GIF"), "replaced");
  EXPECT_EQ(*call("share", "write_binary_file", {{"path", (root() / "out" / "e.mp4").string()}, {"dataBase64", ""}}),
            nullptr);
  EXPECT_EQ(test_support::read_file(root() / "out" / "e.mp4"), "");
  EXPECT_EQ(names_in(root() / "out"), (std::vector<std::string>{"card.GIF", "e.mp4"}));
}

TEST_F(FileCommandsTest, ExportRefusals) {
  const fs::path out = root() / "out";
  struct Case {
    fs::path path;
    std::string error;
  };
  // ".gif" counts as a name without an extension, and "card." has nothing after its dot. A bare
  // "card.gif" names no folder and fails like a missing one. The path through ".." starts in the
  // allowed folder and ends in Windows/System32, so it must be resolved before it is compared.
  const std::vector<Case> cases = {
      {out / "card.webm", "unsupported export type"},
      {out / "card", "unsupported export type"},
      {out / "card.", "unsupported export type"},
      {out / ".gif", "unsupported export type"},
      {"card.gif", "invalid export dir: No such file or directory (os error 2)"},
      {root() / "missing" / "card.gif", "invalid export dir: No such file or directory (os error 2)"},
      {root() / "Windows" / "card.gif", "export path not allowed"},
      {root() / "out" / ".." / "Windows" / "System32" / "card.gif", "export path not allowed"},
      {root() / "Program Files" / "App" / "card.mp4", "export path not allowed"},
      {root() / "program files (x86)" / "card.mp4", "export path not allowed"},
      {root() / "home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/card.gif", "export path not allowed"},
      {root() / "home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/sub/card.gif",
       "export path not allowed"},
  };
  for (const auto& c : cases) {
    auto r = write(c.path, "x");
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  // A folder whose name only begins like a protected one is fine.
  EXPECT_EQ(*write(root() / "Windows2" / "card.gif", "x"), nullptr);
  EXPECT_TRUE(names_in(root() / "Windows" / "System32").empty());

  // The target is allowed each time, so the data alone decides. The calls share one name, and a
  // single check at the end covers them.
  auto bad = [&](std::string data) {
    return call("share", "write_binary_file", {{"path", (out / "b.gif").string()}, {"dataBase64", data}}).error();
  };
  // The first four characters form a complete group, so the line feed, symbol 10, is reported at
  // offset 4. Six characters lack their padding, while five leave a lone character that cannot
  // hold a byte, which is an error of length. The last row has "*", symbol 42, at offset 2.
  EXPECT_EQ(bad("QUJD\nRA=="), "bad base64: Invalid symbol 10, offset 4.");
  EXPECT_EQ(bad("QUJDRA"), "bad base64: Invalid padding");
  EXPECT_EQ(bad("QUJDR"), "bad base64: Invalid input length: 5");
  EXPECT_EQ(bad("QU*D"), "bad base64: Invalid symbol 42, offset 2.");
  EXPECT_FALSE(fs::exists(out / "b.gif"));
}

TEST_F(FileCommandsTest, ExportRefusesFoldersReachedThroughLinks) {
  // Nothing in the path as written is protected; the link's target is. The check therefore has to
  // look at the folder the path really leads to.
  fs::create_directory_symlink(root() / "Windows" / "System32", root() / "out" / "innocent");
  EXPECT_EQ(write(root() / "out" / "innocent" / "card.gif", "x").error(), "export path not allowed");
  EXPECT_TRUE(names_in(root() / "Windows" / "System32").empty());
}

TEST_F(FileCommandsTest, ExportNeverWritesThroughALinkAtTheTemporaryName) {
  // Links planted where the old fixed temporary name lay, and beside it.
  const fs::path victim = root() / "Windows" / "System32" / "victim.dll";
  test_support::write_file(victim, "original");
  fs::create_symlink(victim, root() / "out" / "card.gif.part");
  // Opening "card.gif.part" for writing would follow the link and overwrite the victim. The export
  // must succeed all the same, not just avoid the damage.
  EXPECT_EQ(*write(root() / "out" / "card.gif", "new card"), nullptr);
  EXPECT_EQ(test_support::read_file(victim), "original");
  EXPECT_EQ(test_support::read_file(root() / "out" / "card.gif"), "new card");
}

TEST_F(FileCommandsTest, TwoExportsToOneTargetNeverMix) {
  // A mebibyte of one letter each: long enough for the two writes to overlap, and a single byte of
  // the other letter shows in the comparison.
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 20, 'b');
  for (int round = 0; round < 5; ++round) {
    std::promise<Result<json::Value>> ra, rb;
    const json::Value args_a = {{"path", (root() / "out" / "same.mp4").string()}, {"dataBase64", support::base64_encode(a)}};
    const json::Value args_b = {{"path", (root() / "out" / "same.mp4").string()}, {"dataBase64", support::base64_encode(b)}};
    // Dispatched directly, since the harness's call hands back the reply and the second export
    // would start after the first had ended. The callbacks refer to this round's promises, so both
    // replies are awaited before the round ends.
    dispatcher.dispatch_command({"write_binary_file", args_a, "share"}, [&](Result<json::Value> r) { ra.set_value(r); });
    dispatcher.dispatch_command({"write_binary_file", args_b, "share"}, [&](Result<json::Value> r) { rb.set_value(r); });
    EXPECT_TRUE(ra.get_future().get().has_value());
    EXPECT_TRUE(rb.get_future().get().has_value());
    const std::string written = test_support::read_file(root() / "out" / "same.mp4");
    // Either export may come last; what matters is that the file is wholly one of them.
    EXPECT_TRUE(written == a || written == b) << "round " << round;
  }
  EXPECT_EQ(names_in(root() / "out"), (std::vector<std::string>{"same.mp4"}));
}

TEST_F(FileCommandsTest, FailedWritesReportTheirStep) {
  // The file being written is the temporary one, and the filter "card" still meets it, as the
  // "write tmp" error shows. When the rename fails, the error names the target the page asked for.
  files.fail_next(platform::sim::FileOp::write, "card", platform::IoError::from_os(ENOSPC));
  EXPECT_EQ(write(root() / "out" / "card.gif", "x").error(), "write tmp: No space left on device (os error 28)");
  files.fail_next(platform::sim::FileOp::rename, "card", platform::IoError::from_os(EACCES));
  const std::string target = (root() / "out" / "card.gif").string();
  EXPECT_EQ(write(target, "x").error(), "write " + target + ": Permission denied (os error 13)");
  // Checked after both failures, so it covers a temporary file that was half written and one that
  // was complete but never renamed.
  EXPECT_TRUE(names_in(root() / "out").empty());
}

TEST_F(FileCommandsTest, ExportSizeLimit) {
  // Exactly the limit is written; one byte more is refused before anything is
  // created. (A smaller limit than the page's 256 MiB keeps the test light.)
  const std::string target = (root() / "out" / "big.mp4").string();
  // Calls the function itself because the limit is a parameter there. It applies to the decoded
  // bytes: 4096 of them take 5464 characters of base64 and still pass.
  EXPECT_TRUE(write_binary_file(files, platform.os, target, support::base64_encode(std::string(4096, 'x')), 4096));
  EXPECT_EQ(fs::file_size(target), 4096u);
  // Clears the folder, so that the empty listing below proves the refused export created nothing.
  fs::remove(target);
  EXPECT_EQ(write_binary_file(files, platform.os, target, support::base64_encode(std::string(4097, 'x')), 4096).error(),
            "export too large");
  EXPECT_TRUE(names_in(root() / "out").empty());
  EXPECT_EQ(kMaxExportBytes, 268'435'456u);
}

TEST_F(FileCommandsTest, ImageReadKnowsTheKindByItsBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* mime;
  };
  // The last row carries GIF bytes under a .png name and must answer image/gif. The WebP row gives
  // its length, 16, because a plain literal would end at the first zero byte.
  const std::vector<Case> cases = {
      {"a.png", "\x89PNG\r\n", "image/png"},
      {"b.jpg", "\xFF\xD8\xFF", "image/jpeg"},
      {"c.webp", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"photo.png", "GIF89a", "image/gif"},
  };
  for (const auto& c : cases) {
    test_support::write_file(root() / "out" / c.name, c.bytes);
    EXPECT_EQ(*read(root() / "out" / c.name),
              std::string("data:") + c.mime + ";base64," + support::base64_encode(c.bytes))
        << c.name;
  }
  for (const char* name : {"empty.png", "bmp.png"}) {
    test_support::write_file(root() / "out" / name, std::string(name) == "empty.png" ? "" : "BM6\0\0\0");
    EXPECT_EQ(read(root() / "out" / name).error(), "not a supported image (png/jpg/webp/gif)") << name;
  }
  const std::string missing = (root() / "out" / "none.png").string();
  EXPECT_EQ(read(missing).error(), "read " + missing + ": No such file or directory (os error 2)");
}

TEST_F(FileCommandsTest, ImageReadChecksTheSizeBeforeReading) {
  // Replacing four bytes by four keeps the length, so the file is exactly at the limit of 20971520
  // bytes, or 20 * 1024 * 1024. The reply's "iVBO" is the base64 of its first three bytes.
  std::string png(kMaxImageReadBytes, '\0');
  png.replace(0, 4, "\x89PNG");
  test_support::write_file(root() / "out" / "limit.png", png);
  EXPECT_TRUE(read(root() / "out" / "limit.png")->get<std::string>().starts_with("data:image/png;base64,iVBO"));
  // One byte more is refused without the file being read into memory.
  {
    std::ofstream grow(root() / "out" / "limit.png", std::ios::app | std::ios::binary);
    grow.put('\0');
  }
  const auto reads_before = files.calls(platform::sim::FileOp::read_file);
  EXPECT_EQ(read(root() / "out" / "limit.png").error(), "image too large (>20971520 bytes)");
  // A sparse file of a terabyte answers at once.
  {
    std::ofstream huge(root() / "out" / "huge.png", std::ios::binary);
    huge << "\x89PNG";
  }
  fs::resize_file(root() / "out" / "huge.png", 1ull << 40);
  EXPECT_EQ(read(root() / "out" / "huge.png").error(), "image too large (>20971520 bytes)");
  // Two refusals raise the counter by two, so a file that is too large is not tried again.
  EXPECT_EQ(files.calls(platform::sim::FileOp::read_file), reads_before + 2) << "one bounded read each";
}

}  // namespace
}  // namespace tovik::commands

namespace tovik::commands {
namespace {

// A FIFO would hold a pool thread until a writer came, a device until it
// answers: anything but a regular file is refused at once. Links are still
// followed to the file they name.
TEST_F(FileCommandsTest, ImageReadTakesOnlyRegularFiles) {
  const fs::path fifo = root() / "out" / "f.png";
  // Opening a FIFO for reading normally blocks until a writer opens it, so a command that opened
  // it without checking would not return.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = root() / "out" / "link.png";
  fs::create_symlink(fifo, link);
  // Should a read wait for a writer after all, one comes: the test then fails instead of hanging.
  std::promise<void> done;
  std::thread writer([fifo, finished = done.get_future()] {
    if (finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return;
    // O_NONBLOCK makes the open fail at once when nobody is reading, so this thread cannot hang
    // either. If a read is waiting, opening and closing gives it an end of file and lets it
    // return.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  std::vector<std::string> errors;
  // The errors are collected first and compared after the join, which keeps the helper thread from
  // outliving the calls it guards. The second error names the link and not the FIFO behind it, and
  // a folder gets the system's own text.
  for (const fs::path& p : {fifo, link, fs::path("/dev/zero"), root() / "out"}) errors.push_back(read(p).error());
  // Wakes the helper at once, so a passing test does not sit out its ten seconds. It must come
  // before the join.
  done.set_value();
  writer.join();
  EXPECT_EQ(errors[0], "read " + fifo.string() + ": not a regular file");
  EXPECT_EQ(errors[1], "read " + link.string() + ": not a regular file");
  EXPECT_EQ(errors[2], "read /dev/zero: not a regular file");
  EXPECT_EQ(errors[3], "read " + (root() / "out").string() + ": Is a directory (os error 21)");

  test_support::write_file(root() / "out" / "real.gif", "GIF89a");
  fs::create_symlink(root() / "out" / "real.gif", root() / "out" / "to-real.png");
  // The link is followed to a regular file, and the kind comes from that file's bytes although the
  // link's name ends in .png.
  EXPECT_EQ(*read(root() / "out" / "to-real.png"), "data:image/gif;base64," + support::base64_encode("GIF89a"));
}

}  // namespace
}  // namespace tovik::commands
