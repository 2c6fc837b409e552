// The front-end error log.
#include "core/frontend_error_log.hpp"

#include <fmt/format.h>

#include "core/log_file.hpp"
#include "support/text.hpp"

namespace tovik::core {

// Cuts the page's message to the length limit, stamps it with wall-clock milliseconds and hands
// the line to append_log_line, whose outcome never reaches the caller.
Result<std::nullptr_t> log_frontend_error(const std::filesystem::path& base_dir,
                                          std::string_view msg, platform::Clock& clock,
                                          platform::FileServices& files) {
  const std::uint64_t now_ms = clock.unix_time_ms();
  // The limit counts code points, so 1500 three-byte characters are kept whole as 4500 bytes.
  const std::string_view kept = support::truncate_code_points(msg, kFrontendErrorMaxChars);
  const std::string line = fmt::format("[{}] {}\n", now_ms, kept);
  append_log_line(base_dir / "data" / kFrontendErrorLogFileName, line, files);
  return nullptr;
}

}  // namespace tovik::core
