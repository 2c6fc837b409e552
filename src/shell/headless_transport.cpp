// Recording transport for tests.
#include "shell/headless_transport.hpp"

#include <future>

namespace tovik::shell {

// Acts as an event sink for its whole lifetime, filing a copy of each event under the label of
// every open window it concerns, and turns the shell's callback-style invoke into a blocking call.
// The shell must outlive it, because the destructor unregisters through the same reference.
HeadlessTransport::HeadlessTransport(Shell& shell) : shell_(shell) { shell_.add_event_sink(this); }

HeadlessTransport::~HeadlessTransport() { shell_.remove_event_sink(this); }

Result<support::json::Value> HeadlessTransport::call(std::string_view label, std::string_view cmd,
                                                     support::json::Value args) {
  auto promise = std::make_shared<std::promise<Result<support::json::Value>>>();
  auto future = promise->get_future();
  // A promise throws on a second set_value, so the flag lets the first reply win. Both are shared
  // with the callback because it may be kept after call() has returned.
  auto answered = std::make_shared<std::once_flag>();
  shell_.invoke(CommandCall{std::string(cmd), std::move(args), std::string(label)},
                [promise, answered](Result<support::json::Value> r) {
                  std::call_once(*answered, [&] { promise->set_value(std::move(r)); });
                });
  return future.get();
}

void HeadlessTransport::deliver(const PageEvent& event) {
  // Copied before mutex_ is taken, so the shell's lock and this one are not nested.
  const auto windows = shell_.windows();
  std::lock_guard hold(mutex_);
  for (const auto& w : windows) {
    if (event.target && *event.target != w->label()) continue;
    received_[w->label()].push_back(event);
  }
}

std::vector<PageEvent> HeadlessTransport::events_for(std::string_view label) const {
  std::lock_guard hold(mutex_);
  auto it = received_.find(label);
  return it == received_.end() ? std::vector<PageEvent>{} : it->second;
}

std::vector<std::string> HeadlessTransport::event_names_for(std::string_view label) const {
  std::vector<std::string> out;
  for (const auto& e : events_for(label)) out.push_back(e.event);
  return out;
}

void HeadlessTransport::clear() {
  std::lock_guard hold(mutex_);
  received_.clear();
}

}  // namespace tovik::shell
