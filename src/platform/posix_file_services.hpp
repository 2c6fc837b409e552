// The file services of a POSIX system.
#pragma once

#include "platform/file_services.hpp"

namespace tovik::platform {

// Carries out file operations with POSIX calls and hands back the system's error number when one
// fails. A file from create_for_writing owns its descriptor until it is closed or destroyed.
class PosixFileServices final : public FileServices {
 public:
  IoStatus create_directories(const std::filesystem::path& path) override;
  IoResult<std::unique_ptr<WritableFile>> create_for_writing(
      const std::filesystem::path& path) override;
  IoResult<std::unique_ptr<WritableFile>> open_for_append(
      const std::filesystem::path& path) override;
  // An existing file at `to` is replaced.
  IoStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  IoStatus remove_file(const std::filesystem::path& path) override;
  IoResult<std::string> read_file(const std::filesystem::path& path) override;
  IoResult<FileMetadata> metadata(const std::filesystem::path& path) override;
  IoResult<std::vector<std::string>> list_directory(const std::filesystem::path& path) override;
  std::uint32_t process_id() override;
  // Fails when anything already stands at `path`, even a dangling symbolic link, where
  // create_for_writing would empty an existing file.
  IoResult<std::unique_ptr<WritableFile>> create_new_for_writing(const std::filesystem::path& path) override;
  IoResult<std::unique_ptr<WritableFile>> open_private_for_append(const std::filesystem::path& path) override;
  IoResult<std::filesystem::path> canonical(const std::filesystem::path& path) override;
  // A file over `max_bytes` is not an error: the result has empty content and its flag set.
  IoResult<BoundedRead> read_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes) override;
};

}  // namespace tovik::platform
