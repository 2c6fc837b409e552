/*
 * Runs the POSIX file layer against real files in a temporary folder that each test makes for
 * itself. Content goes in through an output object that is written, flushed and closed, then is
 * read back with an independent helper, so a mistake in the layer's own reading cannot hide one in
 * its writing. Failures are compared by kind, which callers can branch on without parsing text.
 */
#include "platform/posix_file_services.hpp"

#include <unistd.h>

#include <cerrno>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tovik::platform {
namespace {

using test_support::read_file;
using test_support::set_modified_time;
using test_support::TempDir;
using test_support::write_file;
using ::testing::UnorderedElementsAre;

TEST(IoErrorText, OsErrorsCarryTheirCodeOthersOnlyTheMessage) {
  EXPECT_EQ(IoError::from_os(ENOENT).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(IoError::from_os(ENOENT).kind, IoErrorKind::not_found);
  EXPECT_EQ(IoError::from_os(EACCES).kind, IoErrorKind::permission_denied);
  EXPECT_EQ(IoError::custom(IoErrorKind::write_zero, "failed to write whole buffer").text(),
            "failed to write whole buffer");
}

TEST(PosixFileServices, WritesAppendsRenamesAndRemoves) {
  TempDir dir;
  PosixFileServices fs;
  ASSERT_TRUE(fs.create_directories(dir / "a" / "b"));
  ASSERT_TRUE(fs.create_directories(dir / "a" / "b"));  // existing: no error

  const auto file = dir / "a" / "b" / "f.txt";
  // The second content is shorter on purpose: without truncation the file would hold "shortfirst
  // content".
  for (std::string_view content : {"long first content", "short"}) {
    auto out = fs.create_for_writing(file);
    ASSERT_TRUE(out);
    ASSERT_TRUE(write_all(**out, content));
    ASSERT_TRUE((*out)->flush_to_disk());
    ASSERT_TRUE((*out)->close());
    ASSERT_TRUE((*out)->close());  // twice is harmless
    EXPECT_EQ(read_file(file), content);  // truncated, not overwritten in place
  }
  {
    auto out = fs.open_for_append(file);
    ASSERT_TRUE(out);
    ASSERT_TRUE(write_all(**out, "+more"));
  }  // closed by its destructor
  auto read = fs.read_file(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "short+more");

  write_file(dir / "other.txt", "other");
  ASSERT_TRUE(fs.rename(dir / "other.txt", file));  // replaces the target
  EXPECT_EQ(read_file(file), "other");
  ASSERT_TRUE(fs.remove_file(file));
  EXPECT_EQ(fs.read_file(file).error().kind, IoErrorKind::not_found);
  EXPECT_EQ(fs.remove_file(file).error().kind, IoErrorKind::not_found);
  // The parent folder does not exist, and opening for append must not create it.
  EXPECT_EQ(fs.open_for_append(dir / "missing" / "log").error().kind, IoErrorKind::not_found);
}

TEST(PosixFileServices, MetadataAndListing) {
  TempDir dir;
  PosixFileServices fs;
  write_file(dir / "file", "12345");
  set_modified_time(dir / "file", 1'700'000'000);
  std::filesystem::create_directory(dir / "folder");

  auto file = fs.metadata(dir / "file");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->is_regular());
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(file->modified,
            std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  auto folder = fs.metadata(dir / "folder");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_directory());
  EXPECT_EQ(fs.metadata(dir / "none").error().kind, IoErrorKind::not_found);

  auto names = fs.list_directory(dir.path());
  ASSERT_TRUE(names);
  // The order of directory entries is up to the file system, so only the set of names is compared.
  EXPECT_THAT(*names, UnorderedElementsAre("file", "folder"));
  EXPECT_EQ(fs.list_directory(dir / "none").error().kind, IoErrorKind::not_found);
  // POSIX lets a folder be opened for reading and fails only at the read, so the error of that
  // later step must be reported as well.
  EXPECT_EQ(fs.read_file(dir / "folder").error().kind, IoErrorKind::is_a_directory);
  EXPECT_EQ(fs.process_id(), static_cast<std::uint32_t>(getpid()));
}

}  // namespace
}  // namespace tovik::platform
