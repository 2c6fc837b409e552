// Protection of secrets for the current user: a protected blob can only be
// opened again by the same user, and never holds the secret in the clear.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.hpp"

namespace tovik::platform {

class DataProtector {
 public:
  virtual ~DataProtector() = default;

  virtual Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> clear) = 0;
  // Fails for a blob of another user or key, and for a damaged one.
  virtual Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) = 0;
  // Whether the blob has the form protect() gives, whether or not it opens here:
  // tells a secret this user can no longer open from a value never protected.
  virtual bool holds_protected_form(std::span<const std::uint8_t> /*blob*/) { return false; }
};

}  // namespace tovik::platform
