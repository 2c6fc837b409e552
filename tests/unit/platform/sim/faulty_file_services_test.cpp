/*
 * Checks that the wrapper injects errors by operation and path text, and otherwise works on real
 * files. Armed faults live in the wrapper, so they also reach a file that was opened before they
 * were set.
 */
#include "platform/sim/faulty_file_services.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tovik::platform::sim {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(FaultyFileServices, FailsOnlyTheNamedCallsForMatchingPaths) {
  TempDir dir;
  FaultyFileServices fs;
  write_file(dir / "a.toml", "a");
  write_file(dir / "b.toml", "b");

  fs.fail_next(FileOp::read_file, "b.toml", IoError::from_os(EIO));
  EXPECT_TRUE(fs.read_file(dir / "a.toml"));
  EXPECT_EQ(fs.read_file(dir / "b.toml").error().code, EIO);
  EXPECT_TRUE(fs.read_file(dir / "b.toml"));  // only the next one

  // A rename matches its target as well as its source.
  fs.fail_always(FileOp::rename, "b.toml", IoError::from_os(EXDEV));
  EXPECT_FALSE(fs.rename(dir / "a.toml", dir / "b.toml"));
  EXPECT_FALSE(fs.rename(dir / "a.toml", dir / "b.toml"));
  fs.clear();
  EXPECT_TRUE(fs.rename(dir / "a.toml", dir / "b.toml"));
  EXPECT_EQ(read_file(dir / "b.toml"), "a");
  // Two refused renames and one that worked: failed calls count too, and clear() leaves the count
  // alone.
  EXPECT_EQ(fs.calls(FileOp::rename), 3u);
}

TEST(FaultyFileServices, FailsStepsOfAnOpenFile) {
  TempDir dir;
  FaultyFileServices fs;
  auto out = fs.create_for_writing(dir / "f");
  ASSERT_TRUE(out);
  fs.fail_next(FileOp::write, "", IoError::from_os(ENOSPC));
  fs.fail_next(FileOp::flush_to_disk, "", IoError::from_os(EIO));
  fs.fail_next(FileOp::close, "", IoError::from_os(EIO));
  EXPECT_EQ((*out)->write("x").error().code, ENOSPC);
  fs.limit_write_size(2);
  // A short write is a success that reports 2 of 5 bytes, so callers have to loop for the rest.
  EXPECT_EQ((*out)->write("hello"), 2u);
  EXPECT_EQ((*out)->flush_to_disk().error().code, EIO);
  EXPECT_EQ((*out)->close().error().code, EIO);
  // The refused "x" left no trace, and the limited write stored the first two letters of "hello".
  EXPECT_EQ(read_file(dir / "f"), "he");
}

}  // namespace
}  // namespace tovik::platform::sim
