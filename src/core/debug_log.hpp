// The developer trace: written only while TOVIK_DEBUG is exactly "1" (read at every
// call), to "tovikfelba-debug.log" in the temporary folder, one line per entry
// stamped with the process clock. It never fails and never reports anything.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/process_clock.hpp"
#include "platform/file_services.hpp"

namespace tovik::core {

inline constexpr std::string_view kDebugLogFileName = "tovikfelba-debug.log";

// Where the debug log looks for its switch and its folder.
struct DebugLogEnvironment {
  // The value of an environment variable, or none when it is unset.
  std::function<std::optional<std::string>(const std::string& name)> get_env;
  // The user's temporary folder, or none when the system cannot give one.
  std::function<std::optional<std::filesystem::path>()> temp_dir;

  // The process's environment and the system's temporary folder.
  static DebugLogEnvironment system();
};

class DebugLog {
 public:
  DebugLog(DebugLogEnvironment environment, ProcessClock& clock,
           platform::FileServices& files);

  // Appends "{monotonic_ms} {message}\n" while the log is switched on.
  void write(std::string_view message);

 private:
  DebugLogEnvironment environment_;
  ProcessClock& clock_;
  platform::FileServices& files_;
};

// The process-wide debug log.
DebugLog& process_debug_log();

// process_debug_log().write(message).
void debug_log(std::string_view message);

// The body of the command `frontend_dbg`: the pages' traces, as "fe: {msg}";
// answers null in every case.
std::nullptr_t frontend_dbg(std::string_view msg, DebugLog& log = process_debug_log());

}  // namespace tovik::core
