/*
 * Starts child programs with posix_spawn, polls for their exit and ends them by signal. The pid
 * from spawn_child goes to wait_child or stop_child; once either has collected the exit, the
 * number may belong to another process and must not be used again. start_xvfb builds on the same
 * calls and learns the server's display through a pipe the child inherits by number.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace tovik::test_support {

using namespace std::chrono_literals;

std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without '=' is
    // skipped.
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

Child spawn_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return {};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> flat;
  std::vector<char*> envp;
  if (options.environment) {
    for (const auto& [k, v] : *options.environment) flat.push_back(k + "=" + v);
    // Pointers are taken only once flat is complete: growing it moves the strings, and a short
    // string's characters move with it.
    for (auto& e : flat) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (options.capture >= 0) {
    // Close-on-exec keeps both original ends out of the child; the copy made by dup2 lacks the
    // flag and stays open there.
    if (pipe2(fds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return {};
    }
    posix_spawn_file_actions_adddup2(&actions, fds[1], options.capture);
  }
  // File actions run in order, so opening /dev/null on 1 here would replace a captured standard
  // output.
  if (options.quiet_output && options.capture != 1) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // A descriptor handed down by number: dup2 onto itself clears its close-on-exec.
  if (options.keep_open >= 0) posix_spawn_file_actions_adddup2(&actions, options.keep_open, options.keep_open);
  Child child;
  const int spawned = posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(),
                                   options.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (options.capture >= 0) {
    // The reader sees end of file only when every write end is closed, this process's copy
    // included.
    close(fds[1]);
    child.read_end = fds[0];
  }
  if (spawned != 0) {
    if (child.read_end >= 0) close(child.read_end);
    return {};
  }
  return child;
}

// Polls every 5 ms and checks before looking at the deadline, so a zero limit still collects a
// child that has already ended. Exit code 3 gives 3; death by SIGKILL (9) gives 137.
std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void stop_child(pid_t pid, std::chrono::milliseconds grace) {
  // kill with pid 0 would signal this process's own group, and -1 nearly everything it may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (wait_child(pid, grace)) return;
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait has no limit; it also reaps the child.
  waitpid(pid, nullptr, 0);
}

XServer start_xvfb(const std::vector<std::string>& arguments, const ChildOptions& options) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1])};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildOptions with_fd = options;
  with_fd.keep_open = fds[1];
  XServer server;
  server.pid = spawn_child(argv, with_fd).pid;
  // With this copy closed, a server that exits without writing ends the read loop instead of
  // blocking it.
  close(fds[1]);
  std::string number;
  char c = 0;
  while (server.pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // A child that ran but reported no number is stopped as well; "99" followed by a newline would
  // give ":99".
  if (server.pid <= 0 || number.empty()) {
    stop_child(server.pid);
    return {};
  }
  server.display = ":" + number;
  return server;
}

}  // namespace tovik::test_support
