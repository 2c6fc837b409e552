// Two asio pools: workers and blocking threads.
#include "commands/async_runtime.hpp"

#include <fmt/format.h>

#include <asio.hpp>
#include <latch>
#include <mutex>

#include "support/thread.hpp"

namespace tovik::commands {

namespace {

// Gives every thread of `pool` its name: one task per thread, held until all
// have started, so no thread takes two.
void name_threads(asio::thread_pool& pool, std::size_t count, const char* name) {
  auto started = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    asio::post(pool, [started, name] {
      set_current_thread_name(name);
      started->arrive_and_wait();
    });
  }
}

// Answers the caller exactly once: with the body's outcome, or, when the task is
// dropped unrun, with the cancelled join error.
class Completion {
 public:
  Completion(std::uint64_t id, std::function<void(Outcome)> then) : id_(id), then_(std::move(then)) {}
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() {
    if (then_) then_(fail(join_error(fmt::format("task {} was cancelled", id_))));
  }
  std::uint64_t id() const { return id_; }
  std::function<void(Outcome)> release() { return std::exchange(then_, nullptr); }

 private:
  std::uint64_t id_;
  std::function<void(Outcome)> then_;
};

}  // namespace

std::string join_error(std::string_view description) { return fmt::format("join: {}", description); }

AsyncRuntime::AsyncRuntime(AsyncRuntimeOptions options)
    : workers_(std::make_unique<asio::thread_pool>(std::max<std::size_t>(1, options.workers))),
      blocking_(std::make_unique<asio::thread_pool>(std::max<std::size_t>(1, options.blocking_threads))) {
  name_threads(*workers_, std::max<std::size_t>(1, options.workers), "tovik-async");
  name_threads(*blocking_, std::max<std::size_t>(1, options.blocking_threads), "tovik-blocking");
}

AsyncRuntime::~AsyncRuntime() {
  // Bodies first, so that the answers they post still find a worker; work
  // queued after a pool has ended is dropped and answered as cancelled.
  blocking_->join();
  workers_->join();
}

void AsyncRuntime::spawn(std::function<void()> task) { asio::post(*workers_, std::move(task)); }

void AsyncRuntime::run_blocking(std::function<Outcome()> body, std::function<void(Outcome)> then) {
  auto completion = std::make_shared<Completion>(next_task_++, std::move(then));
  asio::post(*blocking_, [this, completion, body = std::move(body)]() mutable {
    Outcome outcome = fail(std::string());
    try {
      outcome = body();
    } catch (const std::exception& e) {
      outcome = fail(join_error(fmt::format("task {} panicked with message \"{}\"", completion->id(), e.what())));
    } catch (...) {
      outcome = fail(join_error(fmt::format("task {} panicked", completion->id())));
    }
    body = nullptr;  // what the body held goes now, not when the completion runs
    auto then = completion->release();
    asio::post(*workers_, [then = std::move(then), outcome = std::move(outcome)]() mutable {
      then(std::move(outcome));
    });
  });
}

}  // namespace tovik::commands
