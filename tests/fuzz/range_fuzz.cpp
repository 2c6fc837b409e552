// The Range value of the clip route: what it accepts names a start, and an end
// only where one was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http_api/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto range = tovik::http_api::parse_range_value(text);
  if (range && !text.starts_with("bytes=")) std::abort();
  return 0;
}
