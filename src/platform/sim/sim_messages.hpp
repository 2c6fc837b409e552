// Thread queues, sent and posted window messages, registered message names
// and broadcasts, as one program instance uses them.
#pragma once

#include <cstdint>

#include "platform/messages.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tovik::platform::sim {

// Gives one program instance the Messages interface over a shared SimDesktop. The object stores no
// messages of its own, only a reference to the desktop and the process id, so the desktop must
// outlive it. Sending hands back a value or an error, posting only a status. get_message can
// report an error, an empty result or a message, and peek_message just the last two.
class SimMessages final : public Messages {
 public:
  SimMessages(SimDesktop& desktop, std::uint32_t process_id)
      : desktop_(desktop), process_id_(process_id) {}

  std::uint32_t current_thread_id() override;
  Result<std::uint32_t> register_message(std::string_view name) override;
  Status post_message(const Message& message) override;
  Status post_thread_message(std::uint32_t thread_id, const Message& message) override;
  Result<std::int64_t> send_message(const Message& message) override;
  Status broadcast(std::uint32_t id, std::uint64_t wparam, std::int64_t lparam,
                   Delivery delivery) override;
  Result<std::optional<Message>> get_message() override;
  std::optional<Message> peek_message() override;
  std::int64_t dispatch_message(const Message& message) override;
  void post_quit_message(int exit_code) override;
  void set_wake_callback(std::function<void()> wake) override;

 private:
  SimDesktop& desktop_;
  [[maybe_unused]] std::uint32_t process_id_;
};

}  // namespace tovik::platform::sim
