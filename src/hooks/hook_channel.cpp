// The hook sink channel.
#include "hooks/hook_channel.hpp"

namespace tovik::hooks {

static_assert((HookChannel::kCapacity & (HookChannel::kCapacity - 1)) == 0, "the ring wraps by mask");

HookChannel::HookChannel() : slots_(std::make_unique<std::array<Slot, kCapacity>>()) {
  for (std::size_t i = 0; i < kCapacity; ++i) (*slots_)[i].sequence.store(i, std::memory_order_relaxed);
}

bool HookChannel::send(const HookEvent& event) {
  if (closed_.load(std::memory_order_acquire)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  std::size_t position = tail_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = (*slots_)[position & (kCapacity - 1)];
    const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto lag = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
    if (lag == 0) {
      if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        slot.event = event;
        slot.sequence.store(position + 1, std::memory_order_release);
        break;
      }
    } else if (lag < 0) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;  // the receiver is a whole ring behind
    } else {
      position = tail_.load(std::memory_order_relaxed);
    }
  }
  // Cheap when the receiver is awake: the library skips the wake-up call
  // unless a thread waits on the word.
  signal_.fetch_add(1, std::memory_order_release);
  signal_.notify_one();
  return true;
}

std::optional<HookEvent> HookChannel::try_receive() {
  Slot& slot = (*slots_)[head_ & (kCapacity - 1)];
  const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
  if (sequence != head_ + 1) return std::nullopt;
  HookEvent event = slot.event;
  slot.sequence.store(head_ + kCapacity, std::memory_order_release);
  ++head_;
  return event;
}

std::optional<HookEvent> HookChannel::receive() {
  for (;;) {
    const std::uint32_t seen = signal_.load(std::memory_order_acquire);
    if (auto event = try_receive()) return event;
    if (closed_.load(std::memory_order_acquire)) {
      // A send that passed the closed test before close() may still land.
      return try_receive();
    }
    signal_.wait(seen, std::memory_order_acquire);
  }
}

void HookChannel::close() {
  closed_.store(true, std::memory_order_release);
  signal_.fetch_add(1, std::memory_order_release);
  signal_.notify_all();
}

}  // namespace tovik::hooks
