// The shell's event loop on the main thread: tasks posted from any thread run
// there in order, interleaved with the desktop's messages for that thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/messages.hpp"
#include "support/result.hpp"

namespace tovik::shell {

inline constexpr std::string_view kLoopClosed = "event loop closed";

// A toolkit whose windows need its own event loop on the main thread (GTK's).
// While one is set, the main loop waits inside it instead of on its own queue.
class ForeignLoop {
 public:
  virtual ~ForeignLoop() = default;
  // Waits for the toolkit's next event and handles it, or returns after wake().
  virtual void iterate() = 0;
  // From any thread: iterate() should return (and, from a nested toolkit loop
  // such as a modal dialog's, the queued tasks should run there too).
  virtual void wake() = 0;
};

class MainLoop {
 public:
  // `messages` (optional) are the desktop's message queues; the loop pumps the
  // main thread's queue so window procedures and hooks of that thread run.
  explicit MainLoop(platform::Messages* messages = nullptr);
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // The thread that built the loop is the main thread until run() is called elsewhere.
  bool is_main_thread() const;

  // Queues `task` for the main thread; fails once the loop has ended.
  Status post(std::function<void()> task);

  // Runs `f` on the main thread and waits for its result: at once when called
  // there, else posted. Fails with "event loop closed" when the loop has ended
  // before the task could run.
  template <typename F>
  auto run_on_main(F&& f) -> Result<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if (is_main_thread()) {
      if constexpr (std::is_void_v<R>) {
        f();
        return {};
      } else {
        return f();
      }
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    auto posted = post_cancellable(
        [promise, fn = std::forward<F>(f)]() mutable {
          if constexpr (std::is_void_v<R>) {
            fn();
            promise->set_value();
          } else {
            promise->set_value(fn());
          }
        },
        [promise] { promise->set_exception(std::make_exception_ptr(std::runtime_error("closed"))); });
    if (!posted) return std::unexpected(posted.error());
    try {
      if constexpr (std::is_void_v<R>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (const std::exception&) {
      return fail(std::string(kLoopClosed));
    }
  }

  // Runs until exit is requested; returns the exit code. Binds the loop to the calling thread.
  int run();
  // Runs what is queued now on the calling (main) thread and returns; for tests.
  void run_pending();

  // Set before run() and cleared after it ends, on the main thread.
  void set_foreign_loop(ForeignLoop* foreign);

  void request_exit(int code);
  bool exit_requested() const;
  std::optional<int> exit_code() const;

 private:
  struct Task {
    std::function<void()> run;
    std::function<void()> cancel;
  };
  Status post_cancellable(std::function<void()> run, std::function<void()> cancel);
  void pump_messages();
  void wake_foreign();
  int run_foreign();
  int close();

  platform::Messages* messages_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  std::thread::id main_thread_;
  std::optional<int> exit_code_;
  bool closed_ = false;
  bool woken_ = false;
  ForeignLoop* foreign_ = nullptr;
};

}  // namespace tovik::shell
