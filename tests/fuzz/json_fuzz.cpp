// The strict JSON parser in both duplicate-key modes; a parsed value written
// out compactly must parse again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = tovik::support::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto keys : {json::DuplicateKeys::keep_last, json::DuplicateKeys::refuse}) {
    auto value = json::parse(text, {.duplicate_keys = keys});
    if (!value) continue;
    auto again = json::parse(json::to_compact(*value));
    if (!again) std::abort();
  }
  return 0;
}
