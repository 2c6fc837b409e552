// A request head as the loopback servers read it: split into the request line
// and header lines, then the numbers and the Range value taken out of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http_api/request.hpp"
#include "support/http_server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto head = tovik::support::parse_request_head(text);
  for (const auto& line : head.headers) {
    (void)tovik::support::parse_decimal_u64(line.value);
    (void)tovik::http_api::parse_range_value(line.value);
  }
  return 0;
}
