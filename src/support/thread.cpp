// Named threads on pthreads: std::thread can neither name a thread nor set its stack.
#include "support/thread.hpp"

#include <pthread.h>

#include <utility>

namespace tovik {
namespace {

// Starts pthreads with a name and an optional stack size, and hands back a movable handle.
// spawn_thread puts the name and body on the heap as a Start; the new thread takes ownership in
// run_start, names itself, and then runs the body. A Thread with started_ set still owes one join
// or detach, and both clear the flag, so a second call does nothing.
struct Start {
  std::string name;
  std::function<void()> body;
};

void* run_start(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  set_current_thread_name(start->name);
  start->body();
  return nullptr;
}

}  // namespace

void set_current_thread_name(const std::string& name) {
  if (name.empty()) return;
  // Linux refuses a name longer than 15 bytes plus its terminator, so a longer one is cut rather
  // than lost.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

Thread::Thread(Thread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), started_(std::exchange(other.started_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The handle about to be overwritten would otherwise be lost with its thread neither joined
    // nor detached.
    if (started_) detach();
    handle_ = std::exchange(other.handle_, 0);
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

Thread::~Thread() {
  if (started_) detach();
}

void Thread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

void Thread::detach() {
  if (!started_) return;
  pthread_detach(static_cast<pthread_t>(handle_));
  started_ = false;
}

Result<Thread> spawn_thread(ThreadOptions options, std::function<void()> body) {
  pthread_attr_t attr;
  // The pthread functions return the error code instead of setting errno.
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(errno_text(rc));
  if (options.stack_size > 0) {
    if (int rc = pthread_attr_setstacksize(&attr, options.stack_size); rc != 0) {
      pthread_attr_destroy(&attr);
      return fail(errno_text(rc));
    }
  }
  auto* start = new Start{std::move(options.name), std::move(body)};
  pthread_t handle{};
  int rc = pthread_create(&handle, &attr, run_start, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread was created, so run_start will not free this.
    delete start;
    return fail(errno_text(rc));
  }
  Thread thread;
  thread.handle_ = static_cast<unsigned long>(handle);
  thread.started_ = true;
  return thread;
}

}  // namespace tovik
