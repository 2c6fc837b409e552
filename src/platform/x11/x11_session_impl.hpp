// Inside the X11 session: the shared state of its thread, its facades of the
// platform interfaces and the model they decorate. Not for the program.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.hpp"
#include "platform/messages.hpp"
#include "platform/processes.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_session_bus.hpp"
#include "platform/x11/x11_session.hpp"

namespace tovik::platform::x11 {

class X11Input final : public Input {
 public:
  explicit X11Input(X11Session::Impl& session) : s_(session) {}
  Result<HookHandle> install_keyboard_hook(KeyboardHook hook) override;
  Result<HookHandle> install_mouse_hook(MouseHook hook) override;
  Status remove_hook(HookHandle hook) override;
  Status register_raw_keyboard(WindowHandle sink, bool background) override;
  Result<RawInput> read_raw_input(std::int64_t handle) override;
  Status register_hotkey(WindowHandle window, int id, std::uint32_t modifiers, std::uint32_t virtual_key) override;
  Status unregister_hotkey(WindowHandle window, int id) override;
  Result<Point> cursor_position() override;
  bool is_key_down(std::uint32_t virtual_key) override;
  std::uint64_t tick_count_64() override;
  std::uint32_t tick_count() override;
  Result<std::uint32_t> last_input_tick() override;
  Status register_session_notifications(WindowHandle window) override;

 private:
  X11Session::Impl& s_;
};

class X11Messages final : public Messages {
 public:
  explicit X11Messages(X11Session::Impl& session) : s_(session) {}
  std::uint32_t current_thread_id() override;
  Result<std::uint32_t> register_message(std::string_view name) override;
  Status post_message(const Message& message) override;
  Status post_thread_message(std::uint32_t thread_id, const Message& message) override;
  Result<std::int64_t> send_message(const Message& message) override;
  Status broadcast(std::uint32_t id, std::uint64_t wparam, std::int64_t lparam, Delivery delivery) override;
  Result<std::optional<Message>> get_message() override;
  std::optional<Message> peek_message() override;
  std::int64_t dispatch_message(const Message& message) override;
  void post_quit_message(int exit_code) override;
  void set_wake_callback(std::function<void()> wake) override;

 private:
  X11Session::Impl& s_;
};

class X11Processes final : public Processes {
 public:
  std::uint32_t current_process_id() override;
  // /proc/<pid>/exe; fails for a process that is gone or belongs to another user.
  Result<std::u16string> image_path(std::uint32_t process_id) override;
  Result<Elevation> elevation(std::uint32_t process_id) override;
};

// A hotkey held through key grabs on the root window.
struct Grab {
  WindowHandle window;
  int id = 0;
  unsigned int keycode = 0;
  std::vector<unsigned int> modifier_states;
};

// A registered message that travels between instances.
struct SharedMessage {
  std::string name;
  std::uint32_t id = 0;
};

struct X11Session::Impl {
  X11Options options;
  sim::SimDesktop model;
  sim::SimInstance* instance = nullptr;
  X11Input input{*this};
  X11Messages messages{*this};
  X11Processes processes;

  // The thread's own connection: events, grabs, reading windows.
  std::unique_ptr<Connection> events;
  // Short questions from any thread (pointer, keys, idle time, broadcasts), one at a time.
  std::unique_ptr<Connection> queries;
  std::mutex queries_mutex;
  // The last pointer query, under queries_mutex: one asked for the position is
  // also the answer for the buttons an instant later, and the other way round.
  struct PointerReading {
    std::chrono::steady_clock::time_point at{};
    bool on_screen = false;
    int x = 0, y = 0;
    unsigned int mask = 0;
  } last_pointer;

  int xi_opcode = 0;
  int randr_event_base = 0;
  bool has_randr = false;

  // Keyboard layout, read on the thread and by is_key_down.
  std::mutex keys_mutex;
  std::array<std::uint32_t, 256> key_of_code{};  // virtual key per keycode
  unsigned int caps_lock = 0, num_lock = 0, scroll_lock = 0;

  // Work for the thread, handed over by other threads.
  std::mutex tasks_mutex;
  std::deque<std::function<void()>> tasks;
  int wake_pipe[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::thread thread;

  std::vector<Grab> grabs;  // the thread's
  std::array<bool, 256> keys_down{};  // by keycode, as last given to the model

  // Other programs' windows in the model, by client window; the thread's.
  std::map<unsigned long, WindowHandle> foreign;
  std::set<unsigned long> watched;
  bool windows_dirty = true;                // the list, order or focus changed: read them all
  std::set<unsigned long> clients_dirty;    // one client moved or changed a property
  bool monitors_dirty = true;
  bool motion_pending = false;

  std::atomic<std::uint32_t> last_raw_input_tick{0};

  // Both buses can report one unlock; what comes within this span of the last is the same one.
  static constexpr std::uint64_t kOneUnlockMs = 3000;
  std::uint64_t last_unlock_tick = 0;  // the bus watch's thread
  std::unique_ptr<SessionBusWatch> bus;

  std::mutex shared_mutex;
  std::map<unsigned long, SharedMessage> shared_by_atom;
  std::uint32_t nonce = 0;
  std::uint32_t serial = 0;

  explicit Impl(X11Options o);
  ~Impl();

  void trace(std::string_view line) const {
    if (options.trace) options.trace(line);
  }

  // Runs `work` on the thread and waits for it (at once when already there).
  void run_on_thread(const std::function<void()>& work);
  void thread_main();
  void wake();

  // x11_input.cpp
  void read_keyboard_layout();
  void on_raw_event(int type, unsigned int detail);
  void on_key(unsigned int keycode, bool down);
  void flush_motion();
  // x11_windows.cpp
  void refresh_windows();
  void refresh_clients();
  void refresh_monitors();
  void watch(unsigned long window);
  // x11_messages.cpp
  void on_root_property(unsigned long atom);
};

}  // namespace tovik::platform::x11
