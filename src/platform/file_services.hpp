// What the program asks of the operating system's file services: folders, whole-file
// writes that can be forced to the disk, appends, renames over a target, reads,
// metadata and folder listings. Everything that touches data files goes through
// this interface so that tests can make any single step fail.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::platform {

enum class IoErrorKind {
  not_found,
  permission_denied,
  already_exists,
  interrupted,
  invalid_data,  // e.g. content that is not valid UTF-8
  write_zero,    // a write accepted no bytes
  is_a_directory,
  not_a_directory,
  other,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  int code = 0;  // the OS's error code; 0 for errors that do not come from the OS
  std::string message;

  // "{message} (os error {code})" for OS errors, the bare message otherwise.
  std::string text() const;

  // The error the OS reports with errno `code`, with the C library's description.
  static IoError from_os(int code);
  static IoError custom(IoErrorKind kind, std::string message);
};

template <typename T>
using IoResult = std::expected<T, IoError>;
using IoStatus = std::expected<void, IoError>;

inline std::unexpected<IoError> io_fail(IoError error) {
  return std::unexpected<IoError>(std::move(error));
}

enum class FileType { regular, directory, other };

// A read that refuses to hold more than a bound.
struct BoundedRead {
  std::string content;
  bool too_large = false;  // the file is longer than the bound; content is then empty
};

struct FileMetadata {
  FileType type = FileType::other;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;

  bool is_regular() const { return type == FileType::regular; }
  bool is_directory() const { return type == FileType::directory; }
};

// An open file for writing. Closing twice is harmless; destroying an open file
// closes it and drops the close's error.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes some of `bytes` and returns how many; may be fewer than asked (even 0).
  // A write cut short by a signal fails with kind `interrupted` and may be repeated.
  virtual IoResult<std::size_t> write(std::string_view bytes) = 0;
  // Forces what was written down to the disk.
  virtual IoStatus flush_to_disk() = 0;
  virtual IoStatus close() = 0;
};

// Writes all of `bytes`: continues after partial writes, repeats interrupted ones,
// and fails with "failed to write whole buffer" when a write accepts nothing.
IoStatus write_all(WritableFile& file, std::string_view bytes);

class FileServices;

// Writes `bytes` under a temporary name beside `path` (".tmp-{process id}"),
// flushes it to the disk and renames it over `path`, so a reader never finds
// half a file; the folder is created when missing. On failure the temporary is removed.
IoStatus replace_file_whole(FileServices& files, const std::filesystem::path& path, std::string_view bytes);

class FileServices {
 public:
  virtual ~FileServices() = default;

  // Creates the folder and every missing ancestor; an existing folder is no error.
  virtual IoStatus create_directories(const std::filesystem::path& path) = 0;
  // Creates the file for writing, truncating an existing one.
  virtual IoResult<std::unique_ptr<WritableFile>> create_for_writing(
      const std::filesystem::path& path) = 0;
  // Opens the file for appending, creating it when missing (not its folder).
  virtual IoResult<std::unique_ptr<WritableFile>> open_for_append(
      const std::filesystem::path& path) = 0;
  // Renames `from` to `to`, replacing an existing `to`.
  virtual IoStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual IoStatus remove_file(const std::filesystem::path& path) = 0;
  // Removes a file, or a folder with everything inside it (symbolic links are
  // removed, never followed); a missing path is no error. The default works on
  // the machine's own file system, for wrappers that add nothing here.
  virtual IoStatus remove_all(const std::filesystem::path& path);
  // Gives the file at `from` a second name `to` (which must not exist), so
  // that a later rename over `from` leaves the old content under `to`. The
  // default works on the machine's own file system.
  virtual IoStatus hard_link(const std::filesystem::path& from, const std::filesystem::path& to);
  // The whole content as bytes.
  virtual IoResult<std::string> read_file(const std::filesystem::path& path) = 0;
  // Follows symbolic links.
  virtual IoResult<FileMetadata> metadata(const std::filesystem::path& path) = 0;
  // The names of the folder's entries, in the order the system lists them, without
  // "." and "..".
  virtual IoResult<std::vector<std::string>> list_directory(const std::filesystem::path& path) = 0;
  // The current process id, which keeps the temporary names of several instances apart.
  virtual std::uint32_t process_id() = 0;

  // Creates a file that did not exist: fails with kind `already_exists` when
  // anything has the name, a symbolic link included, which is never followed.
  // The default refuses every call; file services for files outside the data
  // folder override it.
  virtual IoResult<std::unique_ptr<WritableFile>> create_new_for_writing(const std::filesystem::path& path);
  // The absolute form with links and "." and ".." resolved; the path must exist.
  virtual IoResult<std::filesystem::path> canonical(const std::filesystem::path& path);
  // The whole content unless the file is longer than `max_bytes`, which is
  // told without reading it (and without holding more than the bound should
  // it grow while being read). Only a regular file is read: a FIFO, a device
  // or a socket is refused without waiting for it.
  virtual IoResult<BoundedRead> read_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes);
};

// Creates a new folder "{prefix}XXXXXX" in `parent` with a name nobody can
// guess and room for its owner only (0700), for files that must not be
// planted, replaced or read by another local user in a shared folder such as
// the temporary one.
IoResult<std::filesystem::path> create_private_directory(const std::filesystem::path& parent,
                                                         std::string_view prefix);

// The real file services of this machine, shared by the whole process.
FileServices& default_file_services();

}  // namespace tovik::platform
