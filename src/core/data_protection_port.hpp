// Interim: what the settings need of the platform's data protection for the
// current user. Replaced by the platform layer's interface when it lands.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.hpp"

namespace tovik::core {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  virtual Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) const = 0;
  virtual Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) const = 0;
};

}  // namespace tovik::core
