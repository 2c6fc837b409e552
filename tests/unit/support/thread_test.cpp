#include "support/thread.hpp"

#include <pthread.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "support/poisonable_mutex.hpp"

namespace tovik {
namespace {

TEST(Thread, NamesTheThreadAndCutsLongNamesToTheKernelLimit) {
  struct Case {
    std::string given, seen;
  };
  for (const Case& c : {Case{"tovik-hooks", "tovik-hooks"},
                        Case{"tovik-webview-watchdog", "tovik-webview-w"}}) {
    std::string seen;
    auto thread = spawn_thread({.name = c.given}, [&] {
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      seen = buf;
    });
    ASSERT_TRUE(thread.has_value()) << thread.error();
    thread->join();
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(Thread, RunsOnTheRequestedStack) {
  std::size_t stack = 0;
  auto thread = spawn_thread({.name = "tovik-config", .stack_size = 8u << 20}, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(thread.has_value());
  thread->join();
  EXPECT_GE(stack, 8u << 20);
}

TEST(Thread, ImpossibleStackIsReportedAsAValue) {
  auto thread = spawn_thread({.name = "tovik-huge", .stack_size = 1}, [] {});
  ASSERT_FALSE(thread.has_value());
  EXPECT_NE(thread.error().find("(os error "), std::string::npos);
}

TEST(PoisonableMutex, HolderThatThrowsPoisonsTheLock) {
  PoisonableMutex<int> m(1);
  EXPECT_TRUE(m.lock().has_value());
  try {
    auto g = m.lock();
    **g = 2;
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.is_poisoned());
  auto refused = m.lock();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "poisoned lock: another task failed inside");
  // Taking over still sees what the failed holder wrote.
  EXPECT_EQ(*m.lock_ignoring_poison(), 2);
}

TEST(PoisonableMutex, SerialisesHolders) {
  PoisonableMutex<int> m(0);
  std::atomic<bool> go{false};
  auto body = [&] {
    while (!go) {
    }
    for (int i = 0; i < 10000; ++i) ++*m.lock_ignoring_poison();
  };
  auto a = spawn_thread({.name = "t-a"}, body);
  auto b = spawn_thread({.name = "t-b"}, body);
  go = true;
  a->join();
  b->join();
  EXPECT_EQ(*m.lock_ignoring_poison(), 20000);
}

}  // namespace
}  // namespace tovik
