// An event emitter for tests: records every event sent to the pages, from any
// thread, and can be told to fail.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/settings_commands.hpp"

namespace tovik::testing {

class EventRecorder final : public core::EventEmitter {
 public:
  struct Event {
    std::string name;
    support::json::Value payload;
  };

  Status emit(std::string_view event, const support::json::Value& payload) override {
    std::lock_guard hold(mutex_);
    events_.push_back({std::string(event), payload});
    if (failing_) return fail("emit: no pages");
    return {};
  }

  void clear() {
    std::lock_guard hold(mutex_);
    events_.clear();
  }

  void set_failing(bool failing) {
    std::lock_guard hold(mutex_);
    failing_ = failing;
  }

  std::vector<Event> events() const {
    std::lock_guard hold(mutex_);
    return events_;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Event& e : events()) out.push_back(e.name);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  bool failing_ = false;
};

}  // namespace tovik::testing
