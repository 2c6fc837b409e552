// The file services of a POSIX system, on the raw system calls so that every
// failure keeps the system's own error code.
#include "platform/posix_file_services.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace tovik::platform {

namespace {

std::unexpected<IoError> last_os_error() { return io_fail(IoError::from_os(errno)); }

// Opens for reading, retrying when interrupted; -1 with errno set on failure.
int open_for_reading(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads `fd` to its end into `out` and closes it. False once more than
// `max_bytes` arrive: a file that grows while it is read stops at the bound.
IoResult<bool> read_to_end(int fd, std::uint64_t max_bytes, std::string& out) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return io_fail(IoError::from_os(code));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::uint64_t>(n) > max_bytes) {
      ::close(fd);
      out.clear();
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override { (void)close(); }

  IoResult<std::size_t> write(std::string_view bytes) override {
    if (fd_ < 0) return io_fail(IoError::from_os(EBADF));
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) return last_os_error();
    return static_cast<std::size_t>(n);
  }

  IoStatus flush_to_disk() override {
    if (fd_ < 0) return io_fail(IoError::from_os(EBADF));
    if (::fsync(fd_) != 0) return last_os_error();
    return {};
  }

  IoStatus close() override {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports EINTR; retrying could
    // close a descriptor another thread has just been given.
    if (::close(fd) != 0 && errno != EINTR) return last_os_error();
    return {};
  }

 private:
  int fd_;
};

IoResult<std::unique_ptr<WritableFile>> open_writable(const std::filesystem::path& path,
                                                      int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_os_error();
  return std::make_unique<PosixWritableFile>(fd);
}

}  // namespace

IoStatus PosixFileServices::create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return io_fail(IoError::from_os(ec.value()));
  return {};
}

IoResult<std::unique_ptr<WritableFile>> PosixFileServices::create_for_writing(
    const std::filesystem::path& path) {
  return open_writable(path, O_TRUNC);
}

IoResult<std::unique_ptr<WritableFile>> PosixFileServices::open_for_append(
    const std::filesystem::path& path) {
  return open_writable(path, O_APPEND);
}

IoStatus PosixFileServices::rename(const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return {};
}

IoStatus PosixFileServices::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_os_error();
  return {};
}

IoResult<std::string> PosixFileServices::read_file(const std::filesystem::path& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) return last_os_error();
  std::string content;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    content.reserve(static_cast<std::size_t>(st.st_size));
  }
  if (auto read = read_to_end(fd, std::numeric_limits<std::uint64_t>::max(), content); !read) {
    return io_fail(read.error());
  }
  return content;
}

IoResult<FileMetadata> PosixFileServices::metadata(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return last_os_error();
  FileMetadata meta;
  meta.type = S_ISREG(st.st_mode)   ? FileType::regular
              : S_ISDIR(st.st_mode) ? FileType::directory
                                    : FileType::other;
  meta.size = static_cast<std::uint64_t>(st.st_size);
  meta.modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<
      std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                           std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return meta;
}

IoResult<std::vector<std::string>> PosixFileServices::list_directory(
    const std::filesystem::path& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return last_os_error();
  std::vector<std::string> names;
  // An entry the system cannot read ends the listing with what was read so far.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::uint32_t PosixFileServices::process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace tovik::platform

namespace tovik::platform {

IoResult<std::unique_ptr<WritableFile>> PosixFileServices::create_new_for_writing(
    const std::filesystem::path& path) {
  // O_EXCL with O_CREAT never follows a link at the last component, and
  // O_NOFOLLOW says so for systems that would.
  return open_writable(path, O_EXCL | O_NOFOLLOW);
}

IoResult<std::filesystem::path> PosixFileServices::canonical(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_os_error();
  std::filesystem::path out(resolved);
  std::free(resolved);
  return out;
}

IoResult<BoundedRead> PosixFileServices::read_file_bounded(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes) {
  // Opened without waiting: a FIFO or a device would otherwise hold the
  // calling thread until a writer or the hardware answers, possibly for ever.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_os_error();
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    auto error = last_os_error();
    ::close(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return io_fail(IoError::from_os(EISDIR));
    return io_fail(IoError::custom(IoErrorKind::other, "not a regular file"));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return BoundedRead{{}, true};
  }
  BoundedRead out;
  auto within = read_to_end(fd, max_bytes, out.content);
  if (!within) return io_fail(within.error());
  if (!*within) return BoundedRead{{}, true};
  return out;
}

}  // namespace tovik::platform
