// Process start over posix_spawn: no shell, the arguments passed as they are.
#include "platform/process_start.hpp"

#include <signal.h>
#include <spawn.h>

#include <fmt/format.h>

// Starts programs with posix_spawn under an empty signal mask. start_process puts the executable's
// path in front of the arguments and names it in the error when spawn_unblocked fails.
extern char** environ;

namespace tovik::platform {

Result<pid_t> spawn_unblocked(const std::filesystem::path& program, std::vector<std::string> argv) {
  std::vector<char*> pointers;
  // The pointers lead into argv's own strings, so argv must not change before the spawn.
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (int rc = ::posix_spawnattr_init(&attributes); rc != 0) return fail(errno_text(rc));
  sigset_t none;
  sigemptyset(&none);
  int rc = ::posix_spawnattr_setsigmask(&attributes, &none);
  // Without this flag the mask set above would be ignored.
  if (rc == 0) rc = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  if (rc == 0) rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, pointers.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  // These calls return the error number instead of setting errno.
  if (rc != 0) return fail(errno_text(rc));
  return pid;
}

Status start_process(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  argv.push_back(executable.string());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto started = spawn_unblocked(executable, std::move(argv));
  if (!started) return fail(fmt::format("start {}: {}", executable.string(), started.error()));
  return {};
}

}  // namespace tovik::platform
