// The developer trace.
#include "core/debug_log.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/log_file.hpp"

namespace tovik::core {

DebugLogEnvironment DebugLogEnvironment::system() {
  return DebugLogEnvironment{
      .get_env = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      .temp_dir = []() -> std::optional<std::filesystem::path> {
        std::error_code ec;
        auto dir = std::filesystem::temp_directory_path(ec);
        if (ec) return std::nullopt;
        return dir;
      },
  };
}

DebugLog::DebugLog(DebugLogEnvironment environment, ProcessClock& clock,
                   platform::FileServices& files)
    : environment_(std::move(environment)), clock_(clock), files_(files) {}

void DebugLog::write(std::string_view message) {
  const auto flag = environment_.get_env("TOVIK_DEBUG");
  if (!flag || *flag != "1") return;
  const auto folder = environment_.temp_dir();
  if (!folder) return;
  const std::string line = fmt::format("{} {}\n", clock_.monotonic_ms(), message);
  append_log_line(*folder / kDebugLogFileName, line, files_);
}

DebugLog& process_debug_log() {
  static DebugLog log(DebugLogEnvironment::system(), process_clock(),
                      platform::default_file_services());
  return log;
}

void debug_log(std::string_view message) { process_debug_log().write(message); }

std::nullptr_t frontend_dbg(std::string_view msg, DebugLog& log) {
  log.write(fmt::format("fe: {}", msg));
  return nullptr;
}

}  // namespace tovik::core
