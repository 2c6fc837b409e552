// Polling for what another thread of the program under test does next.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tovik::test_support {

// Polls `done` until it holds; false after `limit`.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tovik::test_support
