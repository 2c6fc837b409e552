// What the program asks of the desktop's messaging: thread message queues,
// window messages sent or posted, registered message names and broadcasts to
// every top-level window of every running program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/types.hpp"
#include "support/result.hpp"

namespace tovik::platform {

// How a broadcast reaches each window.
enum class Delivery {
  send,         // call each window's procedure and wait for it
  send_notify,  // call at once on the sender's own thread, queue without waiting elsewhere
  post,         // put it into each window's thread queue
};

class Messages {
 public:
  virtual ~Messages() = default;

  virtual std::uint32_t current_thread_id() = 0;

  // The same name gives the same id in every program on the desktop (names compare
  // without regard to ASCII case).
  virtual Result<std::uint32_t> register_message(std::string_view name) = 0;

  virtual Status post_message(const Message& message) = 0;
  virtual Status post_thread_message(std::uint32_t thread_id, const Message& message) = 0;
  // Runs the window's procedure on the window's thread and waits for its answer.
  virtual Result<std::int64_t> send_message(const Message& message) = 0;
  virtual Status broadcast(std::uint32_t id, std::uint64_t wparam, std::int64_t lparam,
                           Delivery delivery) = 0;

  // Waits for the next message of the calling thread; nothing once a quit arrives.
  // Hooks and sent messages for this thread run while it waits.
  virtual Result<std::optional<Message>> get_message() = 0;
  // Like get_message without waiting; a quit comes back as msg::kQuit.
  virtual std::optional<Message> peek_message() = 0;
  // Hands a message to its window's procedure (0 for a thread message).
  virtual std::int64_t dispatch_message(const Message& message) = 0;
  virtual void post_quit_message(int exit_code) = 0;

  // For threads that run their own event loop: called from any thread whenever
  // something arrives for the calling thread, which should then peek its messages.
  virtual void set_wake_callback(std::function<void()> wake) = 0;
};

}  // namespace tovik::platform
