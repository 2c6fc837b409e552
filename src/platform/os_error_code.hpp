// The system's error code carried in an error text made by os_error_text
// ("... (os error {code})"), for callers that log or compare the code.
#pragma once

#include <string_view>

namespace tovik::platform {

// 0 when the text carries no code.
int os_error_code(std::string_view error_text);

}  // namespace tovik::platform
