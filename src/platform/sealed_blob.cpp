// AES-256-GCM through libcrypto.
#include "platform/sealed_blob.hpp"

#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tovik::platform {

namespace {

// Encrypts and authenticates byte blobs in one buffer, and takes them apart again by the same
// offsets. open_blob relies on has_seal_header to show that the fixed parts fit before it computes
// a position. The nonce travels in the blob, so opening needs just the key and the expected
// header.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Frees the context on the early failure returns too.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

}  // namespace

Result<SealKey> random_seal_key() {
  SealKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return fail("make a data-protection key: the random generator failed");
  }
  return key;
}

bool has_seal_header(std::span<const std::uint8_t> header, std::span<const std::uint8_t> blob) {
  // The length is tested first so that memcmp stays inside a short blob. A 4-byte header needs at
  // least 4 + 12 + 16 = 32 bytes.
  return blob.size() >= header.size() + kNonceSize + kTagSize &&
         std::memcmp(blob.data(), header.data(), header.size()) == 0;
}

Result<std::vector<std::uint8_t>> seal_blob(const SealKey& key, std::span<const std::uint8_t> header,
                                            std::span<const std::uint8_t> clear) {
  std::vector<std::uint8_t> blob(header.size() + kNonceSize + clear.size() + kTagSize);
  std::memcpy(blob.data(), header.data(), header.size());
  std::uint8_t* nonce = blob.data() + header.size();
  std::uint8_t* body = nonce + kNonceSize;
  // GCM breaks down if a nonce repeats under one key, so each call draws a new one.
  if (RAND_bytes(nonce, kNonceSize) != 1) return fail("protect data: the random generator failed");
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The null output buffer passes the header as associated data, which must come before the text.
  // The tag exists only after the final step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, blob.data(), static_cast<int>(header.size())) != 1 ||
      (!clear.empty() &&
       EVP_EncryptUpdate(ctx.get(), body, &len, clear.data(), static_cast<int>(clear.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), body + clear.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + clear.size()) != 1) {
    return fail("protect data: the cipher failed");
  }
  return blob;
}

Result<std::vector<std::uint8_t>> open_blob(const SealKey& key, std::span<const std::uint8_t> header,
                                            std::span<const std::uint8_t> blob) {
  // A wrong header, a wrong key and a damaged blob all give this one text, from which
  // os_error_code reads 13.
  constexpr const char* kRefused = "unprotect data: The data is invalid. (os error 13)";
  if (!has_seal_header(header, blob)) return fail(kRefused);
  const std::uint8_t* nonce = blob.data() + header.size();
  const std::uint8_t* body = nonce + kNonceSize;
  // Cannot wrap below zero after the check above: 42 bytes with a 4-byte header leave 42 - 4 - 12
  // - 16 = 10.
  const std::size_t body_size = blob.size() - header.size() - kNonceSize - kTagSize;
  std::vector<std::uint8_t> tag(body + body_size, body + body_size + kTagSize);
  std::vector<std::uint8_t> clear(body_size);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The final step checks the tag. Until it succeeds the decrypted bytes are unverified, so they
  // are not returned before it.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, blob.data(), static_cast<int>(header.size())) != 1 ||
      (body_size > 0 &&
       EVP_DecryptUpdate(ctx.get(), clear.data(), &len, body, static_cast<int>(body_size)) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), clear.data() + body_size, &len) != 1) {
    return fail(kRefused);
  }
  return clear;
}

}  // namespace tovik::platform
