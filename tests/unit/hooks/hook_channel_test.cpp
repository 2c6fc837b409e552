/*
 * Checks the queue that carries hook events from sending threads to a receiver, and the events'
 * names and JSON payloads. A send answers false when the ring is full or the channel is closed,
 * and receive hands events out until a closed channel is empty. The threaded test uses
 * context-menu coordinates as markers: x is the sender and y its sequence number.
 */
#include "hooks/hook_channel.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::hooks {
namespace {

TEST(HookChannel, KeepsEachSendersOrderAcrossThreadsAndDrainsAfterClose) {
  HookChannel channel;
  constexpr int kPerSender = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < 3; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        // Spin while the ring is full: this test wants every event through.
        while (!channel.send(HookEvent::context_menu(s, i))) std::this_thread::yield();
      }
    });
  }
  // Starting at -1 lets sequence number 0 pass the strict comparison, which then fails on a
  // repeated or overtaken event of the same sender.
  std::vector<double> last(3, -1);
  int received = 0;
  while (received < 3 * kPerSender) {
    auto event = channel.receive();
    ASSERT_TRUE(event);
    const int sender = static_cast<int>(event->x);
    EXPECT_GT(event->y, last[sender]);
    last[sender] = event->y;
    ++received;
  }
  // The join waits until all 6000 events are read, because a sender spins while the ring is full
  // and could hang without a receiver.
  for (auto& t : senders) t.join();
  channel.send(HookEvent::gate_changed(true));
  // Closing refuses later sends but keeps what is queued: the true event still arrives, and only
  // then does receive come back empty.
  channel.close();
  EXPECT_FALSE(channel.send(HookEvent::gate_changed(false)));
  auto tail = channel.receive();
  ASSERT_TRUE(tail);
  EXPECT_TRUE(tail->pressed);
  EXPECT_FALSE(channel.receive());
}

TEST(HookChannel, AFullRingDropsInsteadOfWaiting) {
  HookChannel channel;
  for (std::size_t i = 0; i < HookChannel::kCapacity; ++i) ASSERT_TRUE(channel.send(HookEvent::hotkey_dance()));
  EXPECT_FALSE(channel.send(HookEvent::hotkey_dance()));
  EXPECT_EQ(channel.dropped(), 1u);
  ASSERT_TRUE(channel.try_receive());
  EXPECT_TRUE(channel.send(HookEvent::boss_toggle()));
}

TEST(HookEvent, NamesAndPayloads) {
  EXPECT_EQ(HookEvent::gate_changed(true).event_name(), "gate-changed");
  EXPECT_EQ(HookEvent::gate_changed(true).payload().dump(), R"({"pressed":true})");
  EXPECT_EQ(HookEvent::hotkey_dance().payload().dump(), "null");
  EXPECT_EQ(HookEvent::menu_dismiss().payload().dump(), "{}");
  EXPECT_EQ(HookEvent::context_menu(100, 60).payload().dump(), R"({"x":100.0,"y":60.0})");
  EXPECT_EQ(HookEvent::force_interactive(1.5, 2).event_name(), "pet-force-interactive");
}

}  // namespace
}  // namespace tovik::hooks
