// The transport without pages: tests call commands and shell operations as a
// given window and read the events each window's page would have received.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace tovik::shell {

class HeadlessTransport final : public PageEventSink {
 public:
  explicit HeadlessTransport(Shell& shell);
  ~HeadlessTransport() override;
  HeadlessTransport(const HeadlessTransport&) = delete;
  HeadlessTransport& operator=(const HeadlessTransport&) = delete;

  // Waits for the reply (the command may answer from another thread).
  Result<support::json::Value> call(std::string_view label, std::string_view cmd,
                                    support::json::Value args = support::json::Value::object());

  // Events in arrival order; a page sees every broadcast and the notices meant for it.
  std::vector<PageEvent> events_for(std::string_view label) const;
  std::vector<std::string> event_names_for(std::string_view label) const;
  void clear();

  void deliver(const PageEvent& event) override;

 private:
  Shell& shell_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<PageEvent>, std::less<>> received_;
};

}  // namespace tovik::shell
