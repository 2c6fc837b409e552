// A stand-in for the current user's data protection in unit tests: sealing is
// reversible only by a protector with the same key, and never leaves the
// plain bytes readable.
#pragma once

#include <string>

#include "core/data_protection_port.hpp"

namespace tovik::testing {

class FakeDataProtection final : public core::DataProtection {
 public:
  explicit FakeDataProtection(std::uint8_t key = 0x5a) : key_(key) {}

  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) const override {
    if (fail_next) return fail("protect: injected failure");
    std::vector<std::uint8_t> out = {'S', 'E', 'A', 'L', key_};
    for (auto byte : plain) out.push_back(static_cast<std::uint8_t>(byte ^ key_ ^ 0xA5));
    return out;
  }

  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) const override {
    if (sealed.size() < 5 || sealed[0] != 'S' || sealed[1] != 'E' || sealed[2] != 'A' || sealed[3] != 'L' ||
        sealed[4] != key_) {
      return fail("unprotect: the data is invalid");
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 5; i < sealed.size(); ++i) out.push_back(static_cast<std::uint8_t>(sealed[i] ^ key_ ^ 0xA5));
    return out;
  }

  bool fail_next = false;

 private:
  std::uint8_t key_;
};

}  // namespace tovik::testing
