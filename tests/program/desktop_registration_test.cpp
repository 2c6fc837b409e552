// The program as built, on the desktop transport on Xvfb, with its own
// XDG folders: at start it writes the autostart entry (autoStart on) and the
// link scheme's handler as the scheme's default, and `xdg-open` of a link
// then starts the program from that entry, which hands the link to the
// running instance and ends; the running one imports the package.
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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
#include "support/child_process.hpp"
#include "support/loopback_http_server.hpp"
#include "support/pet_package_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::Child;

// Starts `argv` with exactly `environment`; its error stream on a pipe when asked.
Child start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
            bool take_errors) {
  return test_support::spawn_child(argv, {.environment = environment, .capture = take_errors ? 2 : -1});
}

void stop(pid_t pid) { test_support::stop_child(pid, 20s); }

using test_support::wait_until;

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
    const test_support::XServer server = test_support::start_xvfb(
        {"-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {.environment = std::map<std::string, std::string>{{"PATH", getenv("PATH")}}});
    xvfb_ = server.pid;
    ASSERT_GT(xvfb_, 0) << "Xvfb gave no display";

    fs::create_directories(root_ / "home");
    environment_ = {
        {"PATH", getenv("PATH")},
        {"DISPLAY", server.display},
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
    if (program_.read_end >= 0) close(program_.read_end);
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
      pollfd p{program_.read_end, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(program_.read_end, buffer, sizeof buffer);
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
  const auto opened = test_support::wait_child(opener.pid, 60s);
  if (!opened) stop(opener.pid);
  ASSERT_EQ(opened, 0) << all_lines();

  EXPECT_TRUE(wait_until([&] { return fs::is_directory(pets::imported_pets_dir(base) / "mochi"); }, 30s))
      << all_lines();
  EXPECT_EQ(kill(program_.pid, 0), 0) << "the running instance is still there";
}

}  // namespace
}  // namespace tovik
