// Protection of secrets for the current user: AES-256-GCM under a random key
// kept in a per-user key file (mode 0600), made on first use.
//
// Blob: "TVKP" 0x01 | 12-byte nonce | ciphertext | 16-byte tag; the header is
// authenticated with the text, so a blob of another key, or a damaged one, fails to open.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/data_protector.hpp"
#include "platform/sealed_blob.hpp"
#include "platform/sim/sim_faults.hpp"

namespace tovik::platform::sim {

class SimDataProtector final : public DataProtector {
 public:
  SimDataProtector(Faults& faults, std::filesystem::path key_file)
      : faults_(faults), key_file_(std::move(key_file)) {}

  // For callers that learn the data folder after the desktop is made.
  void set_key_file(std::filesystem::path key_file);

  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> clear) override;
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override;
  bool holds_protected_form(std::span<const std::uint8_t> blob) override;

 private:
  using Key = SealKey;
  Result<Key> key_locked();

  Faults& faults_;
  std::mutex mutex_;
  std::filesystem::path key_file_;
  std::optional<Key> key_;
};

}  // namespace tovik::platform::sim
