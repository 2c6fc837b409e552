// Error texts shared by every component.
#include "support/result.hpp"

#include <cstring>

#include <fmt/format.h>

namespace tovik {

std::string os_error_text(std::string_view message, int code) {
  return fmt::format("{} (os error {})", message, code);
}

std::string errno_text(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return os_error_text(msg, code);
}

}  // namespace tovik
