// Ctrl+C and SIGTERM end the event loop like the tray's quit. The signals are
// blocked in every thread and taken on a thread of their own, so no handler
// runs at an unsafe time.
#pragma once

#include <signal.h>

#include <mutex>

#include "shell/shell.hpp"

namespace tovik::app {

class SignalExit {
 public:
  // Before any other thread starts, so that they all inherit the mask.
  static void block_in_this_and_later_threads();

  // The "tovik-signals" thread, detached.
  void start();

  // The shell a signal ends; none before it runs and after it ended, when a
  // signal ends the process at once.
  void set_shell(shell::Shell* shell);

 private:
  static sigset_t signals();
  void wait_loop();

  std::mutex mutex_;
  shell::Shell* shell_ = nullptr;
};

}  // namespace tovik::app
