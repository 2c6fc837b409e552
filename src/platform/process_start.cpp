// Process start over posix_spawn: no shell, the arguments passed as they are.
#include "platform/process_start.hpp"

#include <signal.h>
#include <spawn.h>

#include <fmt/format.h>

extern char** environ;

namespace tovik::platform {

Status start_process(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  std::vector<std::string> owned;
  owned.push_back(executable.string());
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The new process starts with no signal blocked, whatever this thread blocks.
  posix_spawnattr_t attributes;
  if (int rc = ::posix_spawnattr_init(&attributes); rc != 0) return fail("start process: " + errno_text(rc));
  sigset_t none;
  sigemptyset(&none);
  (void)::posix_spawnattr_setsigmask(&attributes, &none);
  (void)::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, owned.front().c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (rc != 0) return fail(fmt::format("start {}: {}", owned.front(), errno_text(rc)));
  return {};
}

}  // namespace tovik::platform
