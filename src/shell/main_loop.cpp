// Posting, waiting and the loop itself.
#include "shell/main_loop.hpp"

namespace tovik::shell {

// Feeds one main thread from a mutex-guarded task queue and the platform's message queue. run()
// alternates between pumping messages and running one task, or leaves the waiting to a foreign
// loop when one is set. Tasks and cancel callbacks run with mutex_ released, so they can post or
// request exit themselves. When the loop ends, leftover tasks are cancelled, which frees threads
// blocked in run_on_main.
MainLoop::MainLoop(platform::Messages* messages)
    : messages_(messages), main_thread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() {
  std::deque<Task> left;
  {
    std::lock_guard hold(mutex_);
    closed_ = true;
    left.swap(tasks_);
  }
  for (auto& t : left) {
    if (t.cancel) t.cancel();
  }
}

bool MainLoop::is_main_thread() const {
  std::lock_guard hold(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

Status MainLoop::post(std::function<void()> task) { return post_cancellable(std::move(task), nullptr); }

Status MainLoop::post_cancellable(std::function<void()> run, std::function<void()> cancel) {
  {
    std::lock_guard hold(mutex_);
    if (closed_) return fail(std::string(kLoopClosed));
    tasks_.push_back(Task{std::move(run), std::move(cancel)});
  }
  changed_.notify_all();
  wake_foreign();
  return {};
}

void MainLoop::set_foreign_loop(ForeignLoop* foreign) {
  std::lock_guard hold(mutex_);
  foreign_ = foreign;
}

void MainLoop::wake_foreign() {
  ForeignLoop* foreign = nullptr;
  {
    std::lock_guard hold(mutex_);
    foreign = foreign_;
  }
  if (foreign != nullptr) foreign->wake();
}

void MainLoop::pump_messages() {
  if (messages_ == nullptr) return;
  while (auto m = messages_->peek_message()) {
    if (m->id == platform::msg::kQuit && !m->window) {
      request_exit(static_cast<int>(static_cast<std::int64_t>(m->wparam)));
      return;
    }
    messages_->dispatch_message(*m);
  }
}

void MainLoop::run_pending() {
  pump_messages();
  std::deque<Task> batch;
  {
    std::lock_guard hold(mutex_);
    // Taking the whole queue at once bounds the call: a task posted by one of these tasks waits
    // for the next batch.
    batch.swap(tasks_);
  }
  for (auto& t : batch) t.run();
}

int MainLoop::run() {
  ForeignLoop* foreign = nullptr;
  {
    std::lock_guard hold(mutex_);
    main_thread_ = std::this_thread::get_id();
    // Reopens a loop that an earlier run() closed. An exit code requested before this point is
    // kept and ends the loop at its first check.
    closed_ = false;
    foreign = foreign_;
  }
  if (messages_ != nullptr) {
    messages_->set_wake_callback([this] {
      {
        std::lock_guard hold(mutex_);
        woken_ = true;
      }
      changed_.notify_all();
      wake_foreign();
    });
  }
  if (foreign != nullptr) return run_foreign();
  for (;;) {
    pump_messages();
    std::optional<Task> task;
    {
      std::unique_lock lock(mutex_);
      // A message that arrives after the pump sets woken_, so the wait falls through and the next
      // turn pumps it.
      changed_.wait(lock, [this] { return !tasks_.empty() || exit_code_.has_value() || woken_; });
      woken_ = false;
      // Exit is tested before the queue, so tasks still waiting are cancelled by close() and not
      // run.
      if (exit_code_.has_value()) break;
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
    }
    if (task) task->run();
  }
  return close();
}

// The toolkit waits; the queued tasks run between its events.
int MainLoop::run_foreign() {
  for (;;) {
    run_pending();
    ForeignLoop* foreign = nullptr;
    {
      std::lock_guard hold(mutex_);
      if (exit_code_.has_value()) break;
      foreign = foreign_;
      // Work that came in during the batch must run before the toolkit is allowed to wait.
      if (!tasks_.empty() || woken_) {
        woken_ = false;
        continue;
      }
    }
    if (foreign == nullptr) break;
    foreign->iterate();
  }
  return close();
}

// Stops taking tasks; those still queued are cancelled. The exit code.
int MainLoop::close() {
  if (messages_ != nullptr) messages_->set_wake_callback(nullptr);
  std::deque<Task> left;
  int code = 0;
  {
    std::lock_guard hold(mutex_);
    closed_ = true;
    left.swap(tasks_);
    code = exit_code_.value_or(0);
  }
  for (auto& t : left) {
    if (t.cancel) t.cancel();
  }
  return code;
}

void MainLoop::request_exit(int code) {
  {
    std::lock_guard hold(mutex_);
    // The first request wins: request_exit(3) followed by request_exit(0) still ends with 3.
    if (!exit_code_) exit_code_ = code;
  }
  changed_.notify_all();
  wake_foreign();
}

bool MainLoop::exit_requested() const {
  std::lock_guard hold(mutex_);
  return exit_code_.has_value();
}

std::optional<int> MainLoop::exit_code() const {
  std::lock_guard hold(mutex_);
  return exit_code_;
}

}  // namespace tovik::shell
