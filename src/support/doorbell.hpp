// A bell one thread rings to cut another's wait short. A ring is kept until a
// wait takes it, so one rung just before the wait began still wakes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tovik::support {

class Doorbell {
 public:
  void ring() {
    {
      std::lock_guard hold(mutex_);
      rung_ = true;
    }
    rung_cv_.notify_all();
  }

  // Waits up to `duration`; true when the bell rang (the ring is taken).
  bool wait_for(std::chrono::nanoseconds duration) {
    std::unique_lock hold(mutex_);
    const bool rang = rung_cv_.wait_for(hold, duration, [this] { return rung_; });
    rung_ = false;
    return rang;
  }

  // Takes a ring without waiting; true when there was one.
  bool take() {
    std::lock_guard hold(mutex_);
    return std::exchange(rung_, false);
  }

 private:
  std::mutex mutex_;
  std::condition_variable rung_cv_;
  bool rung_ = false;
};

}  // namespace tovik::support
