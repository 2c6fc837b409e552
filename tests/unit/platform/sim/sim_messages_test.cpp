/*
 * These tests check how messages travel between windows, threads and two program instances on one
 * simulated desktop. Posted messages wait in a queue until it is read, while sent ones run the
 * window procedure directly, or on the owning thread when that is a different one. Queues belong
 * to threads and not to instances, so both instances share one queue when used from the test
 * thread. Tests that need a real thread boundary start a second thread, wait for its ready flag,
 * and end it with a posted quit.
 */
#include "platform/sim/sim_messages.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"

namespace tovik::platform::sim {
namespace {

struct MessagesFixture : ::testing::Test {
  // Both instances live on this desktop and are created on the test thread, so pumping through one
  // platform also delivers to the other's windows.
  SimDesktop desk{{}};
  SimInstance& a = desk.add_instance();
  SimInstance& b = desk.add_instance();
  Platform pa = a.platform();
  Platform pb = b.platform();

  void pump(Platform& p) {
    while (auto m = p.messages.peek_message()) p.messages.dispatch_message(*m);
  }
};

TEST_F(MessagesFixture, RegisteredNamesShareOneIdAcrossInstances) {
  auto in_a = pa.messages.register_message("TovikFelbaBossKeySync");
  // The spelling differs only in case and must give the same id. Ids fall inside the registered
  // range, ends included, and an empty name is refused.
  auto in_b = pb.messages.register_message("tovikfelbabosskeysync");
  auto other = pb.messages.register_message("SomethingElse");
  ASSERT_TRUE(in_a && in_b && other);
  EXPECT_EQ(*in_a, *in_b);
  EXPECT_NE(*in_a, *other);
  EXPECT_GE(*in_a, msg::kFirstRegistered);
  EXPECT_LE(*in_a, msg::kLastRegistered);
  EXPECT_FALSE(pa.messages.register_message(""));
}

TEST_F(MessagesFixture, BroadcastReachesTheTopLevelWindowsOfBothInstances) {
  const std::uint32_t id = *pa.messages.register_message("TovikFelbaBossKeySync");
  std::vector<std::pair<char, std::uint64_t>> got;
  auto listen = [&](Platform& p, char who) {
    auto w = p.desktop.create_window({.class_name = u"Pet"});
    EXPECT_TRUE(w);
    // `id` and `who` are captured by copy because the procedure outlives the call to `listen`,
    // while `got` must be the shared list.
    p.desktop.replace_window_procedure(*w, [&got, id, who](const Message& m) -> std::int64_t {
      if (m.id == id) got.emplace_back(who, m.wparam);
      return 0;
    });
  };
  listen(pa, 'a');
  listen(pb, 'b');
  desk.add_window({.process_id = 9});  // a foreign window that reads no messages

  // Sent-notify: same-thread windows hear it at once.
  ASSERT_TRUE(pa.messages.broadcast(id, 1, a.process_id(), Delivery::send_notify));
  EXPECT_EQ(got.size(), 2u);
  got.clear();
  // A posted broadcast only queues, so nothing is heard until the pump. Pumping through `pa`
  // yields both entries because both windows belong to this thread.
  ASSERT_TRUE(pa.messages.broadcast(id, 0, a.process_id(), Delivery::post));
  EXPECT_TRUE(got.empty());
  pump(pa);
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(MessagesFixture, NotifyBroadcastToAnotherThreadWaitsInItsQueueWithoutBlockingTheSender) {
  const std::uint32_t id = *pa.messages.register_message("Sync");
  std::atomic<int> heard{0};
  std::atomic<bool> ready{false};
  std::atomic<std::uint32_t> thread_b{0};
  std::thread other([&] {
    auto w = pb.desktop.create_window({.class_name = u"Pet"});
    ASSERT_TRUE(w);
    pb.desktop.replace_window_procedure(*w, [&](const Message& m) -> std::int64_t {
      if (m.id == id) ++heard;
      return 0;
    });
    // The id is stored before `ready` is set, so the test thread reads a valid target for the quit
    // message.
    thread_b = pb.messages.current_thread_id();
    ready = true;
    while (true) {
      auto m = pb.messages.get_message();
      if (!m || !*m) break;
      pb.messages.dispatch_message(**m);
    }
  });
  while (!ready) std::this_thread::yield();
  // The call returns without waiting for the other thread. The message is run there when that
  // thread next reads its queue.
  ASSERT_TRUE(pa.messages.broadcast(id, 1, 0, Delivery::send_notify));
  // Sent messages run before the quit is read, so the thread hears the broadcast first.
  ASSERT_TRUE(pa.messages.post_thread_message(thread_b, {{}, msg::kQuit, 0, 0}));
  other.join();
  EXPECT_EQ(heard.load(), 1);
}

TEST_F(MessagesFixture, SendToAnotherThreadRunsThereAndReturnsItsAnswer) {
  std::atomic<bool> ready{false};
  std::atomic<std::uint32_t> ran_on{0};
  std::uint32_t other_id = 0;
  WindowHandle target;
  std::thread other([&] {
    auto w = pb.desktop.create_window({.class_name = u"Pet"});
    ASSERT_TRUE(w);
    target = *w;
    other_id = pb.messages.current_thread_id();
    // The procedure runs on the thread that created the window, and its return value travels back
    // to the sender: 21 goes in as `wparam` and 42 comes out.
    pb.desktop.replace_window_procedure(*w, [&](const Message& m) -> std::int64_t {
      ran_on = pb.messages.current_thread_id();
      return static_cast<std::int64_t>(m.wparam) * 2;
    });
    // `target` and `other_id` are plain variables. They must be written before this atomic store,
    // which publishes them to the waiting test thread.
    ready = true;
    while (true) {
      // The loop dispatches nothing, because a sent message is run inside `get_message` and is not
      // returned by it.
      auto m = pb.messages.get_message();
      if (!m || !*m) break;
    }
  });
  while (!ready) std::this_thread::yield();
  // Until the owner reads messages the send is refused rather than left hanging.
  Result<std::int64_t> answer;
  do {
    answer = pa.messages.send_message({target, msg::kApp, 21, 0});
  } while (!answer);
  EXPECT_EQ(*answer, 42);
  EXPECT_EQ(ran_on.load(), other_id);
  ASSERT_TRUE(pa.messages.post_thread_message(other_id, {{}, msg::kQuit, 0, 0}));
  other.join();
}

TEST_F(MessagesFixture, ThreadQueuesKeepOrderAndEndWithAQuit) {
  const std::uint32_t me = pa.messages.current_thread_id();
  ASSERT_TRUE(pa.messages.post_thread_message(me, {{}, 0x802A, 0, 0}));
  // An empty window handle makes this a message to the calling thread's own queue, behind the one
  // posted above.
  ASSERT_TRUE(pa.messages.post_message({{}, msg::kApp + 1, 0, 0}));
  pa.messages.post_quit_message(3);
  auto first = pa.messages.get_message();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->id, 0x802Au);
  auto second = pa.messages.get_message();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->id, msg::kApp + 1);
  auto quit = pa.messages.get_message();
  ASSERT_TRUE(quit);
  // Reading the quit succeeds but yields no message, which separates it from a failed read. It is
  // also used up, so the queue is empty afterwards.
  EXPECT_FALSE(quit->has_value());
  EXPECT_EQ(pa.messages.peek_message(), std::nullopt);
  // Unknown threads and unknown windows are refused when posting, so the caller learns of it at
  // once.
  EXPECT_FALSE(pa.messages.post_thread_message(123456, {{}, 1, 0, 0}));
  EXPECT_FALSE(pa.messages.post_message({WindowHandle{999}, 1, 0, 0}));
}

TEST_F(MessagesFixture, WakeCallbackTellsAForeignEventLoopThatSomethingArrived) {
  int wakes = 0;
  // The callback is set before the window is created, so the count of one also shows that creating
  // a window does not wake the loop.
  pa.messages.set_wake_callback([&] { ++wakes; });
  auto w = pa.desktop.create_window({.class_name = u"Pet"});
  ASSERT_TRUE(w);
  ASSERT_TRUE(pa.messages.post_message({*w, msg::kApp, 0, 0}));
  EXPECT_EQ(wakes, 1);
  // The wake only announces the message. It is still in the queue, unchanged, for the loop to
  // fetch.
  EXPECT_EQ(pa.messages.peek_message(), (Message{*w, msg::kApp, 0, 0}));
}

}  // namespace
}  // namespace tovik::platform::sim
