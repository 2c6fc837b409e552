// A mutex around a value that remembers when a holder failed (threw) while
// holding it. Callers decide whether to take the value over anyway or to
// refuse with kPoisonedLockText.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace tovik {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

template <typename T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      // Leaving the guard while an exception unwinds through the holder marks
      // the value as possibly half-changed.
      if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    // Owns the lock only when the try succeeded; `owner_` is null otherwise.
    Guard(PoisonableMutex* owner, std::try_to_lock_t)
        : owner_(owner), lock_(owner->mutex_, std::try_to_lock), exceptions_at_entry_(std::uncaught_exceptions()) {
      if (!lock_.owns_lock()) owner_ = nullptr;
    }

    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : value_(std::move(value)) {}

  // Refuses with kPoisonedLockText when an earlier holder failed.
  Result<Guard> lock() {
    Guard guard(this);
    if (poisoned_) return fail(std::string(kPoisonedLockText));
    return Result<Guard>(std::in_place, std::move(guard));
  }

  // Never waits: `busy` when another thread holds the lock, `poisoned` (with the
  // lock already released) when an earlier holder failed.
  enum class TryState { taken, busy, poisoned };
  struct TryLock {
    TryState state;
    std::optional<Guard> guard;  // present only when taken
  };
  TryLock try_lock() {
    Guard guard(this, std::try_to_lock);
    if (!guard.owner_) return {TryState::busy, std::nullopt};
    if (poisoned_) return {TryState::poisoned, std::nullopt};
    return {TryState::taken, std::optional<Guard>(std::move(guard))};
  }

  // Takes the value over whatever an earlier holder left behind.
  Guard lock_ignoring_poison() { return Guard(this); }

  bool is_poisoned() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
  }

  // Marks the lock as failed; for code that reports failure without throwing.
  void poison() {
    std::lock_guard<std::mutex> hold(mutex_);
    poisoned_ = true;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace tovik
