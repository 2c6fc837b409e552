// The link goes to xdg-open as one argument of its own: no shell ever sees it.
#include "platform/sim/sim_launcher.hpp"

#include "platform/process_start.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace tovik::platform::sim {

namespace {

std::optional<std::filesystem::path> find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

Status SimLauncher::open_url(std::string_view url) {
  if (auto failed = faults_.failure(Fault::open_url, "open link")) return fail(*failed);
  {
    std::lock_guard hold(mutex_);
    opened_.emplace_back(url);
  }
  if (!launch_) return {};
  const auto program = find_on_path("xdg-open");
  if (!program) return {};
  auto spawned = spawn_unblocked(*program, {"xdg-open", std::string(url)});
  if (!spawned) return fail("open link: " + spawned.error());
  const pid_t child = *spawned;
  // Nobody waits for the browser; a reaper keeps the finished child from lingering.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::vector<std::string> SimLauncher::opened() {
  std::lock_guard hold(mutex_);
  return opened_;
}

}  // namespace tovik::platform::sim
