// Log lines with rotation.
#include "core/log_file.hpp"

#include <mutex>

namespace tovik::core {

namespace {

// Threads log at once (hooks, watchdog, UI). Without this, two of them could both
// find the log too large: the second would delete the copy the first just moved
// aside and rotate away the fresh file, losing lines.
std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void append_log_line(const std::filesystem::path& path, std::string_view line,
                     platform::FileServices& files, bool private_file) {
  std::lock_guard lock(log_mutex());
  if (auto meta = files.metadata(path); meta && meta->size > kLogRotateAboveBytes) {
    std::filesystem::path rotated = path;
    rotated.replace_extension("log.1");
    (void)files.remove_file(rotated);
    (void)files.rename(path, rotated);
  }
  auto file = private_file ? files.open_private_for_append(path) : files.open_for_append(path);
  if (!file) return;
  (void)platform::write_all(**file, line);
  (void)(*file)->close();
}

}  // namespace tovik::core
