// The front-end error log.
#include "core/frontend_error_log.hpp"

#include <fmt/format.h>

#include "core/log_file.hpp"

namespace tovik::core {

std::string_view cut_to_code_points(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation of the current character
    if (chars == max_chars) return text.substr(0, i);
    ++chars;
  }
  return text;
}

Result<std::nullptr_t> log_frontend_error(const std::filesystem::path& base_dir,
                                          std::string_view msg, platform::Clock& clock,
                                          platform::FileServices& files) {
  const std::uint64_t now_ms = clock.unix_time_ms();
  const std::string line =
      fmt::format("[{}] {}\n", now_ms, cut_to_code_points(msg, kFrontendErrorMaxChars));
  append_log_line(base_dir / "data" / kFrontendErrorLogFileName, line, files);
  return nullptr;
}

}  // namespace tovik::core
