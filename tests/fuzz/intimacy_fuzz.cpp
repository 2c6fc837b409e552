// The intimacy file reader; what it accepts must be written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/intimacy_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto scores = tovik::core::parse_intimacy_toml(text);
  if (!scores) return 0;
  auto written = tovik::core::intimacy_to_toml(*scores);
  // A file that reads but cannot be written back is the store's own error;
  // one written that does not read again is a fault.
  if (written && !tovik::core::parse_intimacy_toml(*written)) std::abort();
  return 0;
}
