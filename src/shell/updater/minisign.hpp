// Checking Ed25519 signatures in the minisign format: the public-key file (an
// untrusted comment, then "Ed" + key id + key in base64) and the signature file
// (untrusted comment, signature line, trusted comment, global signature line).
// Parsed by hand: no packaged library reads the format; libsodium does the
// cryptography.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

struct crypto_generichash_blake2b_state;

namespace tovik::shell {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512 digest
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const MinisignKeyId& id);

// The text of a public-key file (the untrusted comment line may be missing).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// The public key as the build stores it: the key file's text, base64-encoded.
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_text);
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Verifies a file read in pieces; `finish` checks the signature and the trusted comment.
class MinisignVerifier {
 public:
  MinisignVerifier(MinisignPublicKey key, MinisignSignature signature);
  ~MinisignVerifier();
  MinisignVerifier(const MinisignVerifier&) = delete;
  MinisignVerifier& operator=(const MinisignVerifier&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  Status finish();

 private:
  MinisignPublicKey key_;
  MinisignSignature signature_;
  std::string whole_;  // for the legacy form, which signs the file itself
  crypto_generichash_blake2b_state* hash_ = nullptr;
};

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data);

}  // namespace tovik::shell
