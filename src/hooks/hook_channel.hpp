// The hook sink channel: many senders, one receiver, strict send order. A send
// never blocks, takes no lock and allocates nothing, so a hook procedure can
// send on every input event: the slots are a fixed ring (a bounded queue after
// Vyukov's design), and an event that finds the ring full is dropped, as any
// event that cannot be sent is. The receiver sleeps on an atomic word.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "hooks/hook_event.hpp"

namespace tovik::hooks {

class HookChannel {
 public:
  // Events the receiver has not taken yet beyond this many are dropped.
  static constexpr std::size_t kCapacity = 4096;

  HookChannel();
  HookChannel(const HookChannel&) = delete;
  HookChannel& operator=(const HookChannel&) = delete;

  // False when the event was dropped (ring full or channel closed).
  bool send(const HookEvent& event);
  // The next event without waiting.
  std::optional<HookEvent> try_receive();
  // Waits for the next event; nothing once the channel is closed and drained.
  std::optional<HookEvent> receive();
  // Senders are gone: the receiver drains what is left and stops.
  void close();

  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<std::size_t> sequence;
    HookEvent event;
  };

  std::unique_ptr<std::array<Slot, kCapacity>> slots_;
  alignas(64) std::atomic<std::size_t> tail_{0};  // next position to claim for sending
  alignas(64) std::size_t head_ = 0;              // the receiver's alone
  alignas(64) std::atomic<std::uint32_t> signal_{0};
  std::atomic<bool> closed_{false};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace tovik::hooks
