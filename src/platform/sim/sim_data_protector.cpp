// The key file is written whole under a
// temporary name and linked into place, so two instances starting together
// agree on one key and neither ever reads a half-written file.
#include "platform/sim/sim_data_protector.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/sealed_blob.hpp"

namespace tovik::platform::sim {

namespace {

// Seals and opens byte blobs with one 32-byte key that is loaded on first need and then cached.
// Sealing and opening both consult the fault table first, then take the mutex and get the key
// through key_locked, which reads the key file or creates it and reads it back. The mutex covers
// the cached key and the key path together, so a key is not used under a path it did not come
// from.
constexpr std::uint8_t kMagic[] = {'T', 'V', 'K', 'P', 0x01};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Loops because write may accept only part of the data: if 20 of 32 bytes are taken, the next
// round starts at byte 20 with 12 left. A call interrupted by a signal is repeated.
Status write_whole(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Reads a key file; nothing when it does not exist.
Result<std::optional<std::array<std::uint8_t, 32>>> read_key_file(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    // Only a missing file counts as "no key yet". Any other failure is an error, so an unreadable
    // key file does not send the caller on to make a new key.
    if (errno == ENOENT) return std::optional<std::array<std::uint8_t, 32>>{};
    return fail(fmt::format("read key file {}: {}", path.string(), errno_text(errno)));
  }
  // One byte more than a key, so that a file that is too long shows: a 40-byte file stops at 33
  // and is rejected, as is a short one of 31.
  std::array<std::uint8_t, 33> buf{};
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(file.fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("read key file {}: {}", path.string(), errno_text(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != 32) return fail(fmt::format("read key file {}: not a key", path.string()));
  std::array<std::uint8_t, 32> key{};
  std::memcpy(key.data(), buf.data(), key.size());
  return std::optional{key};
}

Status create_key_file(const std::filesystem::path& path, const std::array<std::uint8_t, 32>& key) {
  // The temporary file sits beside the target because a hard link cannot cross file systems, and
  // the process id keeps two instances from writing the same one.
  const std::filesystem::path temp =
      path.string() + fmt::format(".new-{}", static_cast<long>(::getpid()));
  // The cause arrives as finished text, so the unlink here cannot overwrite the errno it was made
  // from.
  auto step = [&](std::string cause) {
    ::unlink(temp.c_str());
    return fail(fmt::format("create key file {}: {}", path.string(), cause));
  };
  Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (file.fd < 0) return step(errno_text(errno));
  // A umask cannot widen 0600, but an old file of that name might be wider.
  if (::fchmod(file.fd, 0600) != 0) return step(errno_text(errno));
  if (auto written = write_whole(file.fd, key.data(), key.size()); !written) return step(written.error());
  // The bytes must reach the disk before the link gives them their final name, or a crash could
  // leave a key file without its contents.
  if (::fsync(file.fd) != 0) return step(errno_text(errno));
  // The descriptor is given up before closing so that the destructor does not close the same
  // number again. Closing explicitly also lets a failure be reported.
  if (::close(std::exchange(file.fd, -1)) != 0) return step(errno_text(errno));
  // link() refuses an existing target: the first instance's key wins.
  if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) return step(errno_text(errno));
  ::unlink(temp.c_str());
  return {};
}

}  // namespace

void SimDataProtector::set_key_file(std::filesystem::path key_file) {
  std::lock_guard hold(mutex_);
  // A cached key belongs to the old path; dropping it makes the next call load from the new one.
  // Setting the same path keeps the cache.
  if (key_file != key_file_) key_.reset();
  key_file_ = std::move(key_file);
}

// The caller must hold mutex_. Failures are not cached, so the next call tries again from the
// start.
Result<SimDataProtector::Key> SimDataProtector::key_locked() {
  if (key_) return *key_;
  if (key_file_.empty()) return fail("find the data-protection key: no key file is configured");
  auto existing = read_key_file(key_file_);
  if (!existing) return fail(existing.error());
  if (!*existing) {
    auto fresh = random_seal_key();
    if (!fresh) return fail(fresh.error());
    std::error_code ec;
    // The error code is not examined: a folder that is really missing makes the open in
    // create_key_file fail with its own message, and a bare file name, which has an empty parent,
    // still works.
    std::filesystem::create_directories(key_file_.parent_path(), ec);
    if (auto made = create_key_file(key_file_, *fresh); !made) return fail(made.error());
    // Another instance may have linked its key first; use whatever is in place.
    existing = read_key_file(key_file_);
    if (!existing) return fail(existing.error());
    if (!*existing) return fail("make a data-protection key: the key file vanished");
  }
  key_ = **existing;
  return *key_;
}

Result<std::vector<std::uint8_t>> SimDataProtector::protect(std::span<const std::uint8_t> clear) {
  if (auto failed = faults_.failure(Fault::protect, "protect data")) return fail(*failed);
  std::lock_guard hold(mutex_);
  auto key = key_locked();
  if (!key) return fail("protect data: " + key.error());
  return seal_blob(*key, kMagic, clear);
}

Result<std::vector<std::uint8_t>> SimDataProtector::unprotect(std::span<const std::uint8_t> blob) {
  if (auto failed = faults_.failure(Fault::unprotect, "unprotect data")) return fail(*failed);
  // Checked before the key is fetched, so data without the header is turned away without reading
  // or creating a key file.
  if (!has_seal_header(kMagic, blob)) return fail("unprotect data: The data is invalid. (os error 13)");
  std::lock_guard hold(mutex_);
  auto key = key_locked();
  if (!key) return fail("unprotect data: " + key.error());
  return open_blob(*key, kMagic, blob);
}

bool SimDataProtector::holds_protected_form(std::span<const std::uint8_t> blob) { return has_seal_header(kMagic, blob); }

}  // namespace tovik::platform::sim
