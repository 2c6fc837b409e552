// The developer trace: written only while TOVIK_DEBUG is exactly "1" (read at every
// call), to "tovikfelba-debug.log" in the user's runtime folder, one line per
// entry stamped with the process clock. It never fails and never reports anything.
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

// The log's folder as the system gives it: $XDG_RUNTIME_DIR when it is an
// absolute path to a folder of this user that no one else may enter; else
// "tovikfelba-{uid}" in `temp_dir`, created with mode 0700 when missing and
// used only when it is such a folder itself (not a link). None otherwise.
std::optional<std::filesystem::path> private_log_folder(std::optional<std::string> runtime_dir,
                                                        const std::filesystem::path& temp_dir);

// Where the debug log looks for its switch and its folder.
struct DebugLogEnvironment {
  // The value of an environment variable, or none when it is unset.
  std::function<std::optional<std::string>(const std::string& name)> get_env;
  // A folder of this user alone for the log, or none when there is none.
  std::function<std::optional<std::filesystem::path>()> temp_dir;

  // The process's environment, and $XDG_RUNTIME_DIR or else a private folder
  // of this user in the temporary folder: a fixed name in the shared
  // temporary folder could be taken, or pointed elsewhere, by another user.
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
