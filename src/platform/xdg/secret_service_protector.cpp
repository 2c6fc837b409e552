// The keyring holds the key as Base64 text, the form a Secret Service password takes.
#include "platform/xdg/secret_service_protector.hpp"

#include <cstring>

#include "support/base64.hpp"

namespace tovik::platform::xdg {

namespace {

// Unlike the key file's "TVKP": sealed under the keyring's key.
constexpr std::uint8_t kKeyringMagic[] = {'T', 'V', 'K', 'S', 0x01};

// Gives nothing for text that is not Base64 or decodes to another length; the size check has to
// come before the fixed-size copy.
std::optional<SealKey> key_from_text(std::string_view text) {
  auto bytes = support::base64_decode(text);
  if (!bytes || bytes->size() != SealKey{}.size()) return std::nullopt;
  SealKey key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

}  // namespace

SecretServiceProtector::SecretServiceProtector(std::unique_ptr<Keyring> keyring, DataProtector& key_file,
                                               std::function<void(std::string_view)> diagnostic)
    : keyring_(std::move(keyring)), key_file_(key_file), diagnostic_(std::move(diagnostic)) {}

// The caller must hold mutex_. The first call decides for the object's lifetime: a key or a
// failure is remembered, so a keyring that appears later is not noticed and the diagnostic is
// given at most once.
std::optional<SealKey> SecretServiceProtector::keyring_key_locked() {
  if (asked_) return key_;
  asked_ = true;
  auto unavailable = [&](const std::string& cause) -> std::optional<SealKey> {
    if (diagnostic_) {
      diagnostic_("[tovik] no Secret Service answers on the session bus (" + cause +
                  "): secrets are sealed with the key file in the data folder");
    }
    return std::nullopt;
  };
  if (!keyring_) return unavailable("no keyring client");
  auto stored = keyring_->load();
  if (!stored) return unavailable(stored.error());
  // The keyring answered but holds no key yet, so one is made.
  if (!*stored) {
    auto fresh = random_seal_key();
    if (!fresh) return unavailable(fresh.error());
    // A key that could not be stored is never used, since blobs sealed under it would not open
    // after a restart.
    if (auto saved = keyring_->store(support::base64_encode(*fresh)); !saved) return unavailable(saved.error());
    // Another instance may have stored its key at the same moment; the keyring's copy is the one all will use.
    stored = keyring_->load();
    if (!stored) return unavailable(stored.error());
    if (!*stored) return unavailable("the stored key is gone");
  }
  // Text that does not decode leaves key_ empty, and the keyring's item is not overwritten.
  key_ = key_from_text(**stored);
  if (!key_) return unavailable("the keyring's key is damaged");
  return key_;
}

Result<std::vector<std::uint8_t>> SecretServiceProtector::protect(std::span<const std::uint8_t> clear) {
  std::optional<SealKey> key;
  {
    // The lock covers the keyring calls, so threads arriving during the first request wait for its
    // answer. Sealing then works on a copy of the key, outside the lock.
    std::lock_guard hold(mutex_);
    key = keyring_key_locked();
  }
  if (!key) return key_file_.protect(clear);
  return seal_blob(*key, kKeyringMagic, clear);
}

Result<std::vector<std::uint8_t>> SecretServiceProtector::unprotect(std::span<const std::uint8_t> blob) {
  // The header picks the opener before the keyring is asked, so blobs of the key file open whether
  // or not a keyring answers.
  if (!has_seal_header(kKeyringMagic, blob)) return key_file_.unprotect(blob);
  std::optional<SealKey> key;
  {
    std::lock_guard hold(mutex_);
    key = keyring_key_locked();
  }
  // The key file is no way out here: the header says the blob was sealed under the keyring's key.
  if (!key) return fail("unprotect data: the keyring that holds the key does not answer");
  return open_blob(*key, kKeyringMagic, blob);
}

// Looks for the header only and needs neither the key nor the lock for that.
bool SecretServiceProtector::holds_protected_form(std::span<const std::uint8_t> blob) {
  return has_seal_header(kKeyringMagic, blob) || key_file_.holds_protected_form(blob);
}

}  // namespace tovik::platform::xdg
