// Reads the code back out of an os_error_text.
#include "platform/os_error_code.hpp"

#include <charconv>

namespace tovik::platform {

// Uses the last "(os error " in the text and needs a number closed by ")" right after it: "(os
// error 13)" gives 13, an unclosed or overflowing number 0.
int os_error_code(std::string_view text) {
  constexpr std::string_view kTag = "(os error ";
  const auto at = text.rfind(kTag);
  if (at == std::string_view::npos) return 0;
  const char* first = text.data() + at + kTag.size();
  const char* last = text.data() + text.size();
  int code = 0;
  auto [end, ec] = std::from_chars(first, last, code);
  if (ec != std::errc{} || end == last || *end != ')') return 0;
  return code;
}

}  // namespace tovik::platform
