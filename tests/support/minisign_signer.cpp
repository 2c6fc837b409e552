/*
 * Generates an Ed25519 key pair with libsodium and writes public keys and signatures as minisign
 * text. The constructor fills the keys and a random key_id_, and the other methods only read them.
 * Key text and signature text carry the same key_id_, so a verifier can tell which key a signature
 * belongs to.
 */
#include "minisign_signer.hpp"

#include <cstring>
#include <vector>

#include <sodium.h>

#include "support/base64.hpp"

namespace tovik::test_support {

namespace {

std::string b64(std::span<const std::uint8_t> bytes) { return support::base64_encode(bytes); }

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Runs from the last byte to the first, so an id of 01 02 03 04 05 06 07 08 prints as
  // 0807060504030201.
  for (std::size_t i = id.size(); i-- > 0;) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 0xF];
  }
  return out;
}

}  // namespace

MinisignSigner::MinisignSigner() {
  if (sodium_init() < 0) std::abort();
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key_text() const {
  std::vector<std::uint8_t> blob = {'E', 'd'};
  blob.insert(blob.end(), key_id_.begin(), key_id_.end());
  blob.insert(blob.end(), public_key_.begin(), public_key_.end());
  return "untrusted comment: minisign public key " + hex_id(key_id_) + "\n" + b64(blob) + "\n";
}

std::string MinisignSigner::public_key_setting() const { return support::base64_encode(public_key_text()); }

std::string MinisignSigner::sign(std::span<const std::uint8_t> data, bool legacy,
                                 std::string_view trusted_comment) const {
  std::array<std::uint8_t, 64> sig{};
  if (legacy) {
    crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), secret_key_.data());
  } else {
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash_blake2b(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_key_.data());
  }
  // The tag tells the verifier whether the signature covers the data or its digest. The decoded
  // line is 2 + 8 + 64 = 74 bytes.
  std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
  line.insert(line.end(), key_id_.begin(), key_id_.end());
  line.insert(line.end(), sig.begin(), sig.end());
  // The second signature covers the first one followed by the comment text, without the "trusted
  // comment: " prefix, which ties the comment to this signature.
  std::vector<std::uint8_t> global_input(sig.begin(), sig.end());
  global_input.insert(global_input.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), secret_key_.data());
  return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + b64(global) + "\n";
}

std::string MinisignSigner::sign(std::string_view data, bool legacy) const {
  return sign(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), legacy);
}

}  // namespace tovik::test_support
