// File services that pass every call to real ones unless told to fail it: tests
// make a single step (a flush, a rename, a write...) fail for the paths they name,
// which permissions cannot do when the tests run as root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_services.hpp"

namespace tovik::platform::sim {

enum class FileOp {
  create_directories,
  create_for_writing,
  open_for_append,
  write,
  flush_to_disk,
  close,
  rename,  // matched against both the source and the target
  remove_file,
  remove_all,
  hard_link,  // matched against both names
  read_file,
  metadata,
  list_directory,
};

class FaultyFileServices final : public FileServices {
 public:
  // `inner` must outlive this object.
  explicit FaultyFileServices(FileServices& inner = default_file_services());

  // The next call of `op` on a path containing `path_part` fails with `error`
  // (an empty `path_part` matches every path).
  void fail_next(FileOp op, std::string path_part, IoError error);
  // Every such call fails until clear() is called.
  void fail_always(FileOp op, std::string path_part, IoError error);
  // Each write accepts at most `max_bytes` (0: writes accept nothing).
  void limit_write_size(std::optional<std::size_t> max_bytes);
  // Reports this process id instead of the real one.
  void set_process_id(std::optional<std::uint32_t> pid);
  void clear();

  // How many calls of `op` were made (failed ones included).
  std::size_t calls(FileOp op) const;

  IoStatus create_directories(const std::filesystem::path& path) override;
  IoResult<std::unique_ptr<WritableFile>> create_for_writing(
      const std::filesystem::path& path) override;
  IoResult<std::unique_ptr<WritableFile>> open_for_append(
      const std::filesystem::path& path) override;
  IoStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  IoStatus remove_file(const std::filesystem::path& path) override;
  IoStatus remove_all(const std::filesystem::path& path) override;
  IoStatus hard_link(const std::filesystem::path& from, const std::filesystem::path& to) override;
  IoResult<std::string> read_file(const std::filesystem::path& path) override;
  IoResult<FileMetadata> metadata(const std::filesystem::path& path) override;
  IoResult<std::vector<std::string>> list_directory(const std::filesystem::path& path) override;
  std::uint32_t process_id() override;
  // Faults of create_for_writing, metadata and read_file apply to these.
  IoResult<std::unique_ptr<WritableFile>> create_new_for_writing(const std::filesystem::path& path) override;
  IoResult<std::filesystem::path> canonical(const std::filesystem::path& path) override;
  IoResult<BoundedRead> read_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes) override;

  // Used by the files this object hands out.
  std::optional<IoError> fault_for(FileOp op, const std::filesystem::path& path,
                                   const std::filesystem::path* other = nullptr);
  std::optional<std::size_t> write_limit() const;

 private:
  struct Rule {
    FileOp op;
    std::string path_part;
    IoError error;
    bool once;
  };

  FileServices& inner_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::optional<std::size_t> write_limit_;
  std::optional<std::uint32_t> pid_;
  std::size_t calls_[static_cast<std::size_t>(FileOp::list_directory) + 1] = {};
};

}  // namespace tovik::platform::sim
