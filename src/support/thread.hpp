// Background threads with the system's names ("tovik-…") and an optional
// stack size; a thread that cannot be started is reported as a value.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "support/result.hpp"

namespace tovik {

struct ThreadOptions {
  std::string name;            // shown by the OS (cut to 15 bytes, the kernel's limit)
  std::size_t stack_size = 0;  // 0: the platform's default
};

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A joinable thread left behind is detached, never terminates the process.
  ~Thread();

  bool joinable() const { return started_; }
  void join();
  void detach();

 private:
  friend Result<Thread> spawn_thread(ThreadOptions options, std::function<void()> body);
  unsigned long handle_ = 0;
  bool started_ = false;
};

// Starts `body` on a new thread; the error text carries the OS's reason.
Result<Thread> spawn_thread(ThreadOptions options, std::function<void()> body);

// Names the calling thread (for threads made elsewhere, such as a pool's).
void set_current_thread_name(const std::string& name);

}  // namespace tovik
