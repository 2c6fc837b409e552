// The asynchronous run time of the long-running commands: a few workers that
// take a call's arguments and answer it, and a larger pool for the blocking
// bodies (disk, network). A worker never waits for a body: the body's outcome
// is handed back to a worker when it is there.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace asio {
class thread_pool;
}

namespace tovik::commands {

using Outcome = Result<support::json::Value>;

struct AsyncRuntimeOptions {
  std::size_t workers = 2;
  std::size_t blocking_threads = 16;
};

class AsyncRuntime {
 public:
  explicit AsyncRuntime(AsyncRuntimeOptions options = {});
  // Stops both pools and joins their threads; a body that had not started is
  // dropped and its caller answered with the cancelled join error.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // A detached task on a worker; nothing waits for it.
  void spawn(std::function<void()> task);

  // Runs `body` on the blocking pool, then `then` with its outcome on a worker.
  // A body that throws, or that never runs because the run time stopped, gives
  // "join: {}" with a description of the task and what became of it.
  void run_blocking(std::function<Outcome()> body, std::function<void(Outcome)> then);

 private:
  std::unique_ptr<asio::thread_pool> workers_;
  std::unique_ptr<asio::thread_pool> blocking_;
  std::atomic<std::uint64_t> next_task_{1};
};

// "join: {description}"
std::string join_error(std::string_view description);

}  // namespace tovik::commands
