// Taking Ctrl+C and SIGTERM on the signal thread.
#include "app/signal_exit.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "support/thread.hpp"

namespace tovik::app {

void SignalExit::block_in_this_and_later_threads() {
  sigset_t set = signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalExit::start() {
  auto thread = spawn_thread({.name = "tovik-signals"}, [this] { wait_loop(); });
  if (thread) thread->detach();
}

void SignalExit::set_shell(shell::Shell* shell) {
  std::lock_guard hold(mutex_);
  shell_ = shell;
}

sigset_t SignalExit::signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void SignalExit::wait_loop() {
  const sigset_t set = signals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    std::lock_guard hold(mutex_);
    if (shell_ == nullptr) {
      // Before the shell runs (a hand-off under way) or after it ended: nothing to tidy.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    shell_->exit(0);
    shell_ = nullptr;
  }
}

}  // namespace tovik::app
