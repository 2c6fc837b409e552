// The result of every fallible routine: a value, or a short error text formed
// as "{failed step}: {cause}" (or a fixed text the pages know).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovik {

template <typename T>
using Result = std::expected<T, std::string>;

// Result<void> reads badly at call sites that only report success.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

// The system's error text for an operating-system failure: "{message} (os error {code})".
std::string os_error_text(std::string_view message, int code);

// os_error_text for errno, with the C library's description as the message.
std::string errno_text(int code);

}  // namespace tovik
