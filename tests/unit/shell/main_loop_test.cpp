// The main loop waiting inside a toolkit's own loop.
#include "shell/main_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik::shell {
namespace {

// A toolkit loop that only waits to be woken, counting its turns.
class WaitingLoop final : public ForeignLoop {
 public:
  void iterate() override {
    std::unique_lock lock(mutex_);
    ++turns_;
    woken_cv_.wait(lock, [this] { return woken_; });
    woken_ = false;
  }
  void wake() override {
    {
      std::lock_guard hold(mutex_);
      woken_ = true;
      ++wakes_;
    }
    woken_cv_.notify_all();
  }
  int wakes() {
    std::lock_guard hold(mutex_);
    return wakes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_cv_;
  bool woken_ = false;
  int turns_ = 0;
  int wakes_ = 0;
};

TEST(MainLoopForeign, TasksFromOtherThreadsRunOnTheLoopThreadInOrderUntilExit) {
  MainLoop loop;
  WaitingLoop toolkit;
  loop.set_foreign_loop(&toolkit);
  std::vector<int> ran;
  std::atomic<bool> off_thread{false};
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(loop.post([&, i] {
        ran.push_back(i);
        if (std::this_thread::get_id() != loop_thread) off_thread = true;
      }));
    }
    // A wait for the main thread from here works while the toolkit holds the thread.
    auto answer = loop.run_on_main([] { return 42; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 42);
    loop.request_exit(7);
  });
  EXPECT_EQ(loop.run(), 7);
  poster.join();
  loop.set_foreign_loop(nullptr);
  ASSERT_EQ(ran.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_FALSE(off_thread);
  EXPECT_GT(toolkit.wakes(), 0);
  // Ended: later posts are refused.
  EXPECT_FALSE(loop.post([] {}));
}

}  // namespace
}  // namespace tovik::shell
