// Protection of secrets for the current user on a freedesktop desktop: sealed
// under a user key that the keyring on the session bus (the Secret Service)
// keeps, so nothing in the program's folders opens them. Without a keyring
// that answers, secrets are sealed with the key file as on the simulated
// desktop, and one line says so. Each blob tells which way it was sealed, so
// one sealed either way still opens after a restart.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_protector.hpp"
#include "platform/sealed_blob.hpp"

namespace tovik::platform::xdg {

// One secret text of the program in the user's keyring.
class Keyring {
 public:
  virtual ~Keyring() = default;
  // Nothing when the keyring holds none; fails when no keyring answers.
  virtual Result<std::optional<std::string>> load() = 0;
  virtual Status store(std::string_view secret) = 0;
};

class SecretServiceProtector final : public DataProtector {
 public:
  // `key_file` seals when the keyring does not answer, and opens what it sealed.
  SecretServiceProtector(std::unique_ptr<Keyring> keyring, DataProtector& key_file,
                         std::function<void(std::string_view)> diagnostic);

  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> clear) override;
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override;
  bool holds_protected_form(std::span<const std::uint8_t> blob) override;

 private:
  // The keyring's key, made on first use; nothing when no keyring answers (asked once).
  std::optional<SealKey> keyring_key_locked();

  std::unique_ptr<Keyring> keyring_;
  DataProtector& key_file_;
  std::function<void(std::string_view)> diagnostic_;
  std::mutex mutex_;
  bool asked_ = false;
  std::optional<SealKey> key_;
};

}  // namespace tovik::platform::xdg
