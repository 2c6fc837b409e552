// SHA-256 over libcrypto, one-shot and streaming (for downloads checked as they
// arrive), with the lower-case hexadecimal form the dance library compares.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tovik::support {

using Sha256Digest = std::array<std::uint8_t, 32>;

// libcrypto only fails here when it cannot allocate; that is reported as
// std::bad_alloc, like every other allocation.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  // A moved-from hasher may only be destroyed or assigned to.
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // Ends this digest and starts a fresh one, so the object can be reused.
  Sha256Digest finish();

 private:
  evp_md_ctx_st* ctx_ = nullptr;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Two lower-case hexadecimal digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace tovik::support
