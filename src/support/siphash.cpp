// SipHash through libcrypto's MAC interface; see siphash.hpp.
#include "support/siphash.hpp"

#include <array>
#include <new>

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace tovik::support {
namespace {

// Fetching walks the provider tables, so it is done once for the process.
EVP_MAC* siphash_mac() {
  // The language runs this initialisation once even when several threads arrive together. A null
  // result is kept as well, so later calls throw again without another fetch. The fetched object
  // is shared and not freed here.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  if (mac == nullptr) throw std::bad_alloc();
  return mac;
}

// Owns the context for one hash, so hash_bytes releases it on each way out, including a throw from
// check.
struct MacContext {
  EVP_MAC_CTX* ctx;
  explicit MacContext(EVP_MAC* mac) : ctx(EVP_MAC_CTX_new(mac)) {
    if (ctx == nullptr) throw std::bad_alloc();
  }
  ~MacContext() { EVP_MAC_CTX_free(ctx); }
  MacContext(const MacContext&) = delete;
  MacContext& operator=(const MacContext&) = delete;
};

void check(int ok) {
  if (ok != 1) throw std::bad_alloc();
}

// Lowest byte first whatever the machine's own order: 0x0102 gives 02 01 and then six zero bytes.
void store_le64(unsigned char* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  // The byte is widened before the shift; as a plain int it could not be shifted by up to 56 bits.
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

std::uint64_t hash_bytes(SipRounds rounds, SipKey key, const unsigned char* data,
                         std::size_t size) {
  std::array<unsigned char, 16> key_bytes{};
  // k0 fills the first eight key bytes and k1 the last eight.
  store_le64(key_bytes.data(), key.k0);
  store_le64(key_bytes.data() + 8, key.k1);

  // The parameter array holds pointers to these locals, so they must stay alive until EVP_MAC_init
  // has read them.
  unsigned int c_rounds = rounds.compression;
  unsigned int d_rounds = rounds.finalization;
  std::size_t out_size = 8;
  // The output size has to be set together with the key: changing it after the
  // key is in place would alter the initial state.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &out_size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };

  MacContext mac(siphash_mac());
  check(EVP_MAC_init(mac.ctx, key_bytes.data(), key_bytes.size(), params));
  // An empty view may carry a null pointer, so nothing is fed; the MAC of the empty message is
  // still computed below.
  if (size > 0) check(EVP_MAC_update(mac.ctx, data, size));
  std::array<unsigned char, 8> out{};
  std::size_t written = 0;
  check(EVP_MAC_final(mac.ctx, out.data(), &written, out.size()));
  // A shorter output would leave zero bytes in out and pass for a real hash.
  if (written != out.size()) throw std::bad_alloc();
  return load_le64(out.data());
}

}  // namespace

std::uint64_t siphash(SipRounds rounds, SipKey key, std::span<const std::uint8_t> bytes) {
  return hash_bytes(rounds, key, bytes.data(), bytes.size());
}

std::uint64_t siphash(SipRounds rounds, SipKey key, std::string_view bytes) {
  return hash_bytes(rounds, key, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size());
}

// For "ab" the hashed bytes are 61 62 FF. The byte 0xFF does not occur in valid UTF-8, so the
// terminator cannot be mistaken for text.
std::uint64_t text_fingerprint(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 1);
  bytes.append(text);
  bytes.push_back(static_cast<char>(0xFF));
  return siphash(kSip13, SipKey{}, bytes);
}

std::string text_fingerprint_hex(std::string_view text) {
  return fmt::format("{:016x}", text_fingerprint(text));
}

}  // namespace tovik::support
