// Error texts of the file services and the shared write loop.
#include "platform/file_services.hpp"

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/posix_file_services.hpp"
#include "support/result.hpp"

namespace tovik::platform {

namespace {

// Sorts errno values into the kinds callers branch on. EACCES and EPERM share one kind; a code
// without a case becomes `other`, and from_os still keeps its number.
IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::not_found;
    case EACCES:
    case EPERM: return IoErrorKind::permission_denied;
    case EEXIST: return IoErrorKind::already_exists;
    case EINTR: return IoErrorKind::interrupted;
    case EISDIR: return IoErrorKind::is_a_directory;
    case ENOTDIR: return IoErrorKind::not_a_directory;
    default: return IoErrorKind::other;
  }
}

}  // namespace

std::string IoError::text() const {
  if (code == 0) return message;
  return os_error_text(message, code);
}

IoError IoError::from_os(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  // The message is copied into the error's string here, before `buf` goes out of scope.
  return IoError{kind_of_errno(code), code, msg};
}

IoError IoError::custom(IoErrorKind kind, std::string message) {
  return IoError{kind, 0, std::move(message)};
}

IoStatus write_all(WritableFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = file.write(bytes);
    if (!written) {
      // Nothing was consumed, so the same bytes are offered again.
      if (written.error().kind == IoErrorKind::interrupted) continue;
      return io_fail(written.error());
    }
    // Without this check a file that keeps accepting nothing would loop forever.
    if (*written == 0) {
      return io_fail(IoError::custom(IoErrorKind::write_zero, "failed to write whole buffer"));
    }
    // With 10 bytes left and 4 written, 6 remain for the next round. The minimum guards against a
    // count above what was offered, since removing more than the view holds is undefined.
    bytes.remove_prefix(std::min(*written, bytes.size()));
  }
  return {};
}

IoStatus replace_file_whole(FileServices& files, const std::filesystem::path& path, std::string_view bytes) {
  // For "a.json" in process 42 this gives "a.json.tmp-42". Staying in the same folder keeps both
  // names on one file system, which a rename needs.
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(files.process_id());
  // Every failing step leaves through here. The removal's own result is dropped, so the caller
  // gets the first error even if the temporary was never created.
  auto failed = [&](const IoError& error) {
    (void)files.remove_file(temp);
    return io_fail(error);
  };
  if (auto made = files.create_directories(path.parent_path()); !made) return failed(made.error());
  auto file = files.create_for_writing(temp);
  if (!file) return failed(file.error());
  if (auto w = write_all(**file, bytes); !w) return failed(w.error());
  // The content must reach the disk before the rename; otherwise a crash could leave the new name
  // pointing at incomplete data.
  if (auto f = (*file)->flush_to_disk(); !f) return failed(f.error());
  // Closed explicitly because the destructor would drop the error, and before the rename so that a
  // failure leaves the old file in place.
  if (auto c = (*file)->close(); !c) return failed(c.error());
  if (auto r = files.rename(temp, path); !r) return failed(r.error());
  return {};
}

IoStatus FileServices::remove_all(const std::filesystem::path& path) {
  std::error_code ec;
  // The overload with an error code reports failure through `ec` instead of throwing.
  std::filesystem::remove_all(path, ec);
  if (ec) return io_fail(IoError::from_os(ec.value()));
  return {};
}

IoStatus FileServices::hard_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::create_hard_link(from, to, ec);
  if (ec) return io_fail(IoError::from_os(ec.value()));
  return {};
}

IoResult<std::filesystem::path> create_private_directory(const std::filesystem::path& parent,
                                                         std::string_view prefix) {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, and `name`
  // holds the real path afterwards.
  std::string name = (parent / std::string(prefix)).string() + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return io_fail(IoError::from_os(errno));
  return std::filesystem::path(name);
}

FileServices& default_file_services() {
  static PosixFileServices services;
  return services;
}

}  // namespace tovik::platform

namespace tovik::platform {

// This and the next two defaults fail with code 0, so their text carries no OS error number.
IoResult<std::unique_ptr<WritableFile>> FileServices::create_new_for_writing(const std::filesystem::path&) {
  return io_fail(IoError::custom(IoErrorKind::other, "creating new files is not supported here"));
}

IoResult<std::unique_ptr<WritableFile>> FileServices::open_private_for_append(const std::filesystem::path&) {
  return io_fail(IoError::custom(IoErrorKind::other, "private files are not supported here"));
}

IoResult<std::filesystem::path> FileServices::canonical(const std::filesystem::path&) {
  return io_fail(IoError::custom(IoErrorKind::other, "resolving paths is not supported here"));
}

IoResult<BoundedRead> FileServices::read_file_bounded(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto meta = metadata(path);
  // When the metadata cannot be read, these three checks are skipped and read_file decides the
  // result.
  if (meta && meta->is_directory()) return io_fail(IoError::from_os(EISDIR));
  if (meta && !meta->is_regular()) return io_fail(IoError::custom(IoErrorKind::other, "not a regular file"));
  // A file exactly as long as the bound is accepted: with a bound of 10, size 10 is read and size
  // 11 is reported as too large.
  if (meta && meta->size > max_bytes) return BoundedRead{{}, true};
  auto content = read_file(path);
  if (!content) return io_fail(content.error());
  // Checked again on the real content, as the size may have been unknown or have changed since.
  if (content->size() > max_bytes) return BoundedRead{{}, true};
  return BoundedRead{std::move(*content), false};
}

}  // namespace tovik::platform
