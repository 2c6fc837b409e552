// The program blocks SIGINT and SIGTERM in all its threads (one thread takes
// them); a process it starts, the link handler or its own restart, must not
// inherit that mask, or Ctrl+C and a plain kill would never reach it.
#include "platform/process_start.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/sim/sim_faults.hpp"
#include "platform/sim/sim_launcher.hpp"
#include "support/temp_dir.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

// The blocked-signal mask of the process a start produced, as its /proc status shows it.
std::optional<unsigned long long> blocked_mask_of_started(const std::function<Status(const fs::path& dir)>& start) {
  test_support::TempDir dir;
  const fs::path script = dir / "xdg-open";
  {
    std::ofstream out(script);
    // grep itself reads the mask: a shell may block signals of its own while it waits for a child.
    out << "#!/bin/sh\nexec grep SigBlk /proc/self/status > \"" << (dir / "mask").string() << "\"\n";
  }
  ::chmod(script.c_str(), 0755);

  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const Status started = start(dir.path());
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) {
    ADD_FAILURE() << started.error();
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The child's line, once it is whole.
  for (;;) {
    std::ifstream in(dir / "mask");
    std::string line;
    if (std::getline(in, line) && !in.eof()) return std::stoull(line.substr(line.find_first_not_of("SigBlk:\t ")), nullptr, 16);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(ProcessStart, StartedProcessesHaveNoSignalBlocked) {
  constexpr unsigned long long kIntAndTerm = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
  const auto restart = blocked_mask_of_started(
      [](const fs::path& dir) { return start_process(dir / "xdg-open", {"tovikfelba://import?url=x"}); });
  ASSERT_TRUE(restart.has_value());
  EXPECT_EQ(*restart & kIntAndTerm, 0u) << std::hex << *restart;

  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const auto link_handler = blocked_mask_of_started([&](const fs::path& dir) {
    ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    sim::Faults faults;
    sim::SimLauncher launcher(faults, true);
    auto opened = launcher.open_url("https://tovikfelba.example/");
    ::setenv("PATH", old_path.c_str(), 1);
    return opened;
  });
  ASSERT_TRUE(link_handler.has_value());
  EXPECT_EQ(*link_handler & kIntAndTerm, 0u) << std::hex << *link_handler;
}

TEST(ProcessStart, AProgramThatCannotStartIsAnError) {
  EXPECT_EQ(start_process("/nonexistent/tovikfelba", {}).error(),
            "start /nonexistent/tovikfelba: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tovik::platform
