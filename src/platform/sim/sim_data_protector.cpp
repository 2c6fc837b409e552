// AES-256-GCM through libcrypto. The key file is written whole under a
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
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tovik::platform::sim {

namespace {

constexpr std::uint8_t kMagic[] = {'T', 'V', 'K', 'P', 0x01};
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kHeaderSize = sizeof kMagic;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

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
    if (errno == ENOENT) return std::optional<std::array<std::uint8_t, 32>>{};
    return fail(fmt::format("read key file {}: {}", path.string(), errno_text(errno)));
  }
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
  const std::filesystem::path temp =
      path.string() + fmt::format(".new-{}", static_cast<long>(::getpid()));
  auto step = [&](std::string cause) {
    ::unlink(temp.c_str());
    return fail(fmt::format("create key file {}: {}", path.string(), cause));
  };
  Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (file.fd < 0) return step(errno_text(errno));
  // A umask cannot widen 0600, but an old file of that name might be wider.
  if (::fchmod(file.fd, 0600) != 0) return step(errno_text(errno));
  if (auto written = write_whole(file.fd, key.data(), key.size()); !written) return step(written.error());
  if (::fsync(file.fd) != 0) return step(errno_text(errno));
  if (::close(std::exchange(file.fd, -1)) != 0) return step(errno_text(errno));
  // link() refuses an existing target: the first instance's key wins.
  if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) return step(errno_text(errno));
  ::unlink(temp.c_str());
  return {};
}

}  // namespace

void SimDataProtector::set_key_file(std::filesystem::path key_file) {
  std::lock_guard hold(mutex_);
  if (key_file != key_file_) key_.reset();
  key_file_ = std::move(key_file);
}

Result<SimDataProtector::Key> SimDataProtector::key_locked() {
  if (key_) return *key_;
  if (key_file_.empty()) return fail("find the data-protection key: no key file is configured");
  auto existing = read_key_file(key_file_);
  if (!existing) return fail(existing.error());
  if (!*existing) {
    Key fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
      return fail("make a data-protection key: the random generator failed");
    }
    std::error_code ec;
    std::filesystem::create_directories(key_file_.parent_path(), ec);
    if (auto made = create_key_file(key_file_, fresh); !made) return fail(made.error());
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
  std::vector<std::uint8_t> blob(kHeaderSize + kNonceSize + clear.size() + kTagSize);
  std::memcpy(blob.data(), kMagic, kHeaderSize);
  std::uint8_t* nonce = blob.data() + kHeaderSize;
  std::uint8_t* body = nonce + kNonceSize;
  if (RAND_bytes(nonce, kNonceSize) != 1) return fail("protect data: the random generator failed");
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, blob.data(), kHeaderSize) != 1 ||
      (!clear.empty() &&
       EVP_EncryptUpdate(ctx.get(), body, &len, clear.data(), static_cast<int>(clear.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), body + clear.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + clear.size()) != 1) {
    return fail("protect data: the cipher failed");
  }
  return blob;
}

Result<std::vector<std::uint8_t>> SimDataProtector::unprotect(std::span<const std::uint8_t> blob) {
  if (auto failed = faults_.failure(Fault::unprotect, "unprotect data")) return fail(*failed);
  constexpr const char* kRefused = "unprotect data: The data is invalid. (os error 13)";
  if (blob.size() < kHeaderSize + kNonceSize + kTagSize ||
      std::memcmp(blob.data(), kMagic, kHeaderSize) != 0) {
    return fail(kRefused);
  }
  std::lock_guard hold(mutex_);
  auto key = key_locked();
  if (!key) return fail("unprotect data: " + key.error());
  const std::uint8_t* nonce = blob.data() + kHeaderSize;
  const std::uint8_t* body = nonce + kNonceSize;
  const std::size_t body_size = blob.size() - kHeaderSize - kNonceSize - kTagSize;
  std::vector<std::uint8_t> tag(body + body_size, body + body_size + kTagSize);
  std::vector<std::uint8_t> clear(body_size);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, blob.data(), kHeaderSize) != 1 ||
      (body_size > 0 &&
       EVP_DecryptUpdate(ctx.get(), clear.data(), &len, body, static_cast<int>(body_size)) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), clear.data() + body_size, &len) != 1) {
    return fail(kRefused);
  }
  return clear;
}

}  // namespace tovik::platform::sim
