// The program as built, on the desktop transport on Xvfb, with its own
// XDG folders: at start it writes the autostart entry (autoStart on) and the
// link scheme's handler as the scheme's default, and `xdg-open` of a link
// then starts the program from that entry, which hands the link to the
// running instance and ends; the running one imports the package.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_store.hpp"
#include "pets/packages/package_import.hpp"
#include "support/loopback_http_server.hpp"
#include "support/pet_package_builder.hpp"
#include "support/temp_dir.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Child {
  pid_t pid = 0;
  int err = -1;  // its error stream, when taken
};

// Starts `argv` with exactly `environment`; its error stream on a pipe when asked.
Child start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
            bool take_errors) {
  std::vector<std::string> env_text;
  for (const auto& [k, v] : environment) env_text.push_back(k + "=" + v);
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (take_errors) {
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  }
  Child child;
  const int spawned = posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (take_errors) {
    close(fds[1]);
    child.err = fds[0];
  }
  if (spawned != 0) child.pid = 0;
  return child;
}

// The exit code, or nothing when it has not ended within `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!wait_exit(pid, 20s)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A network of this process's own, with only its loopback up: the hand-off
// tries the usual ports first, where another copy of the program on this
// machine would otherwise take the link (and import it into its own data).
bool own_loopback() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0 && ((request.ifr_flags |= IFF_UP), true) &&
                  ioctl(s, SIOCSIFFLAGS, &request) == 0;
  close(s);
  return up;
}

class DesktopRegistrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(own_loopback()) << "a network namespace needs root: " << errno; }

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const std::string write_end = std::to_string(fcntl(fds[1], F_DUPFD, 3));
    close(fds[1]);
    xvfb_ = start({"Xvfb", "-displayfd", write_end, "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                  {{"PATH", getenv("PATH")}}, false)
                .pid;
    close(std::stoi(write_end));
    ASSERT_GT(xvfb_, 0);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";

    fs::create_directories(root_ / "home");
    environment_ = {
        {"PATH", getenv("PATH")},
        {"DISPLAY", ":" + number},
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_DATA_HOME", (root_ / "share").string()},
        {"APPDATA", (root_ / "appdata").string()},
        {"TMPDIR", (root_ / "home").string()},
        {"TOVIKFELBA_RUNTIME_PORT", "0"},
        // No session bus: no keyring, no tray host.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
    };
  }

  void TearDown() override {
    stop(program_.pid);
    if (program_.err >= 0) close(program_.err);
    stop(xvfb_);
  }

  // Reads the program's error stream until a line matches; its first group.
  std::optional<std::string> wait_for_line(const std::regex& pattern, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto at = errors_.find('\n'); at != std::string::npos; at = errors_.find('\n')) {
        const std::string line = errors_.substr(0, at);
        errors_.erase(0, at + 1);
        lines_.push_back(line);
        std::smatch m;
        if (std::regex_search(line, m, pattern)) return m.size() > 1 ? m[1].str() : line;
      }
      pollfd p{program_.err, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(program_.err, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      errors_.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

  std::string all_lines() {
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out + errors_;
  }

  test_support::TempDir root_;
  pid_t xvfb_ = 0;
  Child program_;
  std::map<std::string, std::string> environment_;
  std::string errors_;
  std::vector<std::string> lines_;
};

TEST_F(DesktopRegistrationTest, AutostartAndTheLinkSchemeAreDesktopEntriesAndXdgOpenHandsTheLinkOver) {
  const fs::path base = root_ / "appdata" / "zev.irirozedir.adu";
  fs::create_directories(core::settings_file_path(base).parent_path());
  test_support::write_file(core::settings_file_path(base), "autoStart = true\n");

  program_ = start({TOVIK_PROGRAM_EXE, "--transport=desktop"}, environment_, true);
  ASSERT_GT(program_.pid, 0);
  const auto port = wait_for_line(std::regex(R"(local HTTP API on 127\.0\.0\.1:(\d+))"), 90s);
  ASSERT_TRUE(port) << all_lines();

  const std::string exec = std::string("Exec=") + TOVIK_PROGRAM_EXE + " --transport=desktop";
  const std::string autostart = test_support::read_file(root_ / "config" / "autostart" / "tovikfelba.desktop");
  EXPECT_NE(autostart.find("\n" + exec + "\n"), std::string::npos) << autostart;
  const std::string handler = test_support::read_file(root_ / "share" / "applications" / "tovikfelba-link.desktop");
  EXPECT_NE(handler.find("\n" + exec + " %u\n"), std::string::npos) << handler;
  EXPECT_NE(handler.find("\nMimeType=x-scheme-handler/tovikfelba;\n"), std::string::npos) << handler;
  EXPECT_EQ(test_support::read_file(root_ / "config" / "mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/tovikfelba=tovikfelba-link.desktop\n");

  // The package the link points at.
  const fs::path package = root_ / "mochi.tovik-skin";
  test_support::write_package(package, test_support::good_manifest("mochi"),
                              test_support::make_webp(64, 64, [](std::uint32_t x, std::uint32_t y) {
                                return test_support::Rgba{static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y),
                                                          90, 255};
                              }));
  test_support::LoopbackHttpServer server;
  server.on("/mochi.tovik-skin", test_support::LoopbackReply{.body = test_support::read_file(package)});

  // xdg-open waits for the program it starts: that one ends at once only when a running instance took the link.
  auto opener_environment = environment_;
  opener_environment["TOVIKFELBA_RUNTIME_PORT"] = *port;
  const std::string link = "tovikfelba://import?url=" + server.url("/mochi.tovik-skin");
  const Child opener = start({"xdg-open", link}, opener_environment, false);
  ASSERT_GT(opener.pid, 0);
  const auto opened = wait_exit(opener.pid, 60s);
  if (!opened) stop(opener.pid);
  ASSERT_EQ(opened, 0) << all_lines();

  EXPECT_TRUE(wait_until([&] { return fs::is_directory(pets::imported_pets_dir(base) / "mochi"); }, 30s))
      << all_lines();
  EXPECT_EQ(kill(program_.pid, 0), 0) << "the running instance is still there";
}

}  // namespace
}  // namespace tovik
