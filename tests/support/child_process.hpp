// Other programs the tests start (X servers, window managers, the program as
// built, this test binary again): started, waited for and stopped one way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovik::test_support {

// This process's environment, by name.
std::map<std::string, std::string> current_environment();

struct ChildOptions {
  // The child's whole environment; this process's own when not given.
  std::optional<std::map<std::string, std::string>> environment;
  // The child's stream (1 or 2) on a pipe whose read end the spawn returns; -1 for none.
  int capture = -1;
  // The child's standard output to /dev/null.
  bool quiet_output = false;
  // Leave this open in the child (a descriptor handed down by number, as Xvfb's -displayfd).
  int keep_open = -1;
};

struct Child {
  pid_t pid = 0;  // 0 when it could not be started
  int read_end = -1;
};

// Starts `argv` (its first word looked up in PATH).
Child spawn_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

// The exit code (128 + the signal when killed), or nothing when it has not ended within `limit`.
std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit);

// Asks it to end (SIGTERM), and kills it when it has not ended within `grace`.
void stop_child(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

// A private X server that picked its own free display; pid 0 when it did not start.
struct XServer {
  pid_t pid = 0;
  std::string display;  // ":N"
};
XServer start_xvfb(const std::vector<std::string>& arguments = {"-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                   const ChildOptions& options = {});

}  // namespace tovik::test_support
