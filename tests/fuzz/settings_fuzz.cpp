// The settings file reader; what it accepts must be written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings_toml.hpp"
#include "platform/data_protector.hpp"

namespace {

// Stands in for the user's key: protected values are their own bytes.
class PlainProtector final : public tovik::platform::DataProtector {
 public:
  tovik::Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> clear) override {
    return std::vector<std::uint8_t>(clear.begin(), clear.end());
  }
  tovik::Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override {
    return std::vector<std::uint8_t>(blob.begin(), blob.end());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  PlainProtector protector;
  auto settings = tovik::core::deserialize_settings_toml(text, protector);
  if (!settings) return 0;
  auto written = tovik::core::serialize_settings_toml(*settings, protector);
  if (written && !tovik::core::deserialize_settings_toml(*written, protector)) std::abort();
  return 0;
}
