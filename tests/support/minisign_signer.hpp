// A release-signing key pair made for a test, producing minisign key and
// signature texts the way the minisign tool writes them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovik::test_support {

class MinisignSigner {
 public:
  MinisignSigner();

  // The public-key file's text, and that text base64-encoded (the build setting's form).
  std::string public_key_text() const;
  std::string public_key_setting() const;

  // A signature file over `data`; prehashed ("ED", BLAKE2b-512) unless `legacy`.
  std::string sign(std::span<const std::uint8_t> data, bool legacy = false,
                   std::string_view trusted_comment = "timestamp:1700000000\tfile:setup.exe") const;
  std::string sign(std::string_view data, bool legacy = false) const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

}  // namespace tovik::test_support
