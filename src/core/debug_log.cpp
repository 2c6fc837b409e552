// The developer trace.
#include "core/debug_log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/log_file.hpp"

namespace tovik::core {

namespace {

// A folder (not a link) of this user that no one else may enter.
bool is_private_folder(const std::filesystem::path& path) {
  struct stat info {};
  // lstat describes a link itself instead of its target, so a link to a perfectly private folder
  // still fails the S_ISDIR test below.
  if (::lstat(path.c_str(), &info) != 0) return false;
  // The mask 077 covers every group and other bit: mode 0700 leaves 0 and passes, 0750 leaves 050
  // and is refused.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::filesystem::path> private_log_folder(std::optional<std::string> runtime_dir,
                                                        const std::filesystem::path& temp_dir) {
  if (runtime_dir && !runtime_dir->empty()) {
    std::filesystem::path dir(*runtime_dir);
    if (dir.is_absolute() && is_private_folder(dir)) return dir;
  }
  // With an empty temp_dir the join below would give a relative path, putting the log folder in
  // whatever directory the process runs from.
  if (temp_dir.empty()) return std::nullopt;
  auto dir = temp_dir / fmt::format("tovikfelba-{}", ::geteuid());
  (void)::mkdir(dir.c_str(), 0700);
  // The result of mkdir is ignored because the folder normally exists from an earlier run; this
  // check decides instead, and it also refuses a folder or link that another user put there first.
  if (!is_private_folder(dir)) return std::nullopt;
  return dir;
}

DebugLogEnvironment DebugLogEnvironment::system() {
  return DebugLogEnvironment{
      .get_env = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      .temp_dir = []() -> std::optional<std::filesystem::path> {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        auto temp = std::filesystem::temp_directory_path(ec);
        // An empty path tells private_log_folder that there is no temporary folder, which leaves
        // the runtime folder as the sole choice.
        if (ec) temp.clear();
        return private_log_folder(runtime ? std::optional<std::string>(runtime) : std::nullopt, temp);
      },
  };
}

DebugLog::DebugLog(DebugLogEnvironment environment, ProcessClock& clock,
                   platform::FileServices& files)
    : environment_(std::move(environment)), clock_(clock), files_(files) {}

void DebugLog::write(std::string_view message) {
  // The switch is tested before the folder is looked up, so a call with the trace off creates no
  // folder and formats nothing.
  const auto flag = environment_.get_env("TOVIK_DEBUG");
  if (!flag || *flag != "1") return;
  const auto folder = environment_.temp_dir();
  if (!folder) return;
  const std::string line = fmt::format("{} {}\n", clock_.monotonic_ms(), message);
  append_log_line(*folder / kDebugLogFileName, line, files_, /*private_file=*/true);
}

DebugLog& process_debug_log() {
  // Built on the first call, and just once even if several threads arrive together; later calls
  // share the same object.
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
