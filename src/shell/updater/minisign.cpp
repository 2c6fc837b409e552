// minisign signature checks over libsodium's Ed25519 and BLAKE2b.
#include "shell/updater/minisign.hpp"

#include <cstring>
#include <vector>

#include <sodium.h>

#include "support/base64.hpp"

namespace tovik::shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // The static runs sodium_init once, even with several threads. It returns 0 on first use and 1
  // when already initialised, so both count as success.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Splits into lines, dropping a carriage return before each line break.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. A final line break adds no empty line:
  // "a\n" gives one line, "a\n\n" gives two.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size,
                                              std::string_view what) {
  auto bytes = support::base64_decode(line);
  if (!bytes) return fail(std::string(what) + ": not base64: " + bytes.error());
  // The exact size is what lets the parsers copy from fixed offsets without further bounds checks.
  if (bytes->size() != size) return fail(std::string(what) + ": wrong length");
  return bytes;
}

}  // namespace

// Prints the bytes from last to first, as the id is a little-endian number: 01 02 03 04 05 06 07
// 08 becomes 0807060504030201.
std::string key_id_text(const MinisignKeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = id.size(); i-- > 0;) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 0xF];
  }
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The comment line is optional, so a bare key line parses too.
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return fail("public key: expected one key line after the comment");
  // 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key.
  auto blob = decode_line(lines[0], 42, "public key");
  if (!blob) return std::unexpected(blob.error());
  if ((*blob)[0] != 'E' || (*blob)[1] != 'd') return fail("public key: not an Ed25519 key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), blob->data() + 2, 8);
  std::memcpy(key.key.data(), blob->data() + 10, 32);
  return key;
}

// Expects two layers of base64: the outer one wraps the whole key text, comment included, and the
// inner one is the key line that the parser decodes.
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_text) {
  auto text = support::base64_decode(base64_text);
  if (!text) return fail("public key: not base64: " + text.error());
  return parse_minisign_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) return fail("signature: expected four lines");
  if (!lines[0].starts_with(kUntrusted)) return fail("signature: no untrusted comment line");
  // 74 bytes are a 2-byte algorithm tag, the 8-byte id of the signing key and a 64-byte signature.
  auto sig = decode_line(lines[1], 74, "signature");
  if (!sig) return std::unexpected(sig.error());
  MinisignSignature out;
  // "ED" signs the 64-byte BLAKE2b hash of the file, "Ed" the file's bytes themselves. The flag
  // decides how the verifier collects its data.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else {
    return fail("signature: unsupported algorithm");
  }
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  if (!lines[2].starts_with(kTrusted)) return fail("signature: no trusted comment line");
  // Stored without its prefix, because the global signature covers only the text after it.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_line(lines[3], 64, "global signature");
  if (!global) return std::unexpected(global.error());
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

MinisignVerifier::MinisignVerifier(MinisignPublicKey key, MinisignSignature signature)
    : key_(key), signature_(std::move(signature)) {
  // libsodium must be initialised before its other calls. A failure here is not lost, since
  // finish() checks again and reports it.
  sodium_ready();
  if (signature_.prehashed) {
    hash_ = static_cast<crypto_generichash_blake2b_state*>(
        sodium_malloc(sizeof(crypto_generichash_blake2b_state)));
    // A failed allocation leaves the pointer null; update() then skips the data and finish()
    // returns the error, as a constructor has no status to return.
    if (hash_ != nullptr) crypto_generichash_blake2b_init(hash_, nullptr, 0, 64);
  }
}

MinisignVerifier::~MinisignVerifier() {
  if (hash_ != nullptr) sodium_free(hash_);
}

// Chunks must arrive in file order, all before finish(). A prehashed signature needs only the
// fixed-size hash state, whereas the other kind keeps the whole file in memory until finish().
void MinisignVerifier::update(std::span<const std::uint8_t> bytes) {
  if (signature_.prehashed) {
    if (hash_ != nullptr) crypto_generichash_blake2b_update(hash_, bytes.data(), bytes.size());
  } else {
    whole_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
}

Status MinisignVerifier::finish() {
  if (!sodium_ready()) return fail("signature: libsodium could not be initialised");
  // The id only tells which key was used, so this check gives a clearer error than a failed
  // signature would; the proof comes from the Ed25519 checks below.
  if (signature_.key_id != key_.key_id) {
    return fail("signature: made with key " + key_id_text(signature_.key_id) + ", expected key " +
                key_id_text(key_.key_id));
  }
  int verdict = -1;
  if (signature_.prehashed) {
    if (hash_ == nullptr) return fail("signature: out of memory");
    std::array<std::uint8_t, 64> digest{};
    // This closes the hash state, so finish() is meant to be called once and no update() may
    // follow it.
    crypto_generichash_blake2b_final(hash_, digest.data(), digest.size());
    verdict = crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(),
                                          key_.key.data());
  } else {
    verdict = crypto_sign_verify_detached(signature_.signature.data(),
                                          reinterpret_cast<const std::uint8_t*>(whole_.data()),
                                          whole_.size(), key_.key.data());
  }
  if (verdict != 0) return fail("signature: the file does not match its signature");
  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // 20-byte comment gives 84 bytes to check. This ties the comment to this one signature: a
  // comment taken from another signature fails.
  std::vector<std::uint8_t> global(signature_.signature.begin(), signature_.signature.end());
  global.insert(global.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(), global.size(),
                                  key_.key.data()) != 0) {
    return fail("signature: the trusted comment does not match its signature");
  }
  return {};
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data) {
  // Data already in memory takes the same path as a streamed download, as a single chunk.
  MinisignVerifier verifier(key, signature);
  verifier.update(data);
  return verifier.finish();
}

}  // namespace tovik::shell
