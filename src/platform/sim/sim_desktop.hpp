// The simulated desktop: one in-memory desktop session that can host several
// program instances at once, with other programs' windows, monitors and
// processes placed by the test, input injected by the test, and failures on demand.
//
// Injected keys flow as on the target desktop: low-level hooks (newest first,
// each may swallow), then raw keyboard input to the registered sinks, then
// system hotkeys (which consume their key), then the foreground window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/input.hpp"
#include "platform/sim/sim_faults.hpp"
#include "platform/types.hpp"

namespace tovik::platform::sim {

struct SimState;
class SimInstance;
class SimRegistry;
class SimDataProtector;
class SimLauncher;
class SimInstallerRunner;

struct SimDesktopOptions {
  // Tick counts are this clock's monotonic time in milliseconds plus boot_tick_ms;
  // no clock: the process's real one.
  Clock* clock = nullptr;
  std::uint64_t boot_tick_ms = 0;
  std::filesystem::path key_file;    // the user's data-protection key (created on first use)
  bool launch_urls = false;          // hand opened links to xdg-open (outside tests)
  bool refuse_installers = false;    // answer an installer hand-over with an error (outside tests)
};

// A window as the test places it; also what edit_window changes.
struct SimWindowSpec {
  std::uint32_t process_id = 0;
  std::u16string class_name;
  std::u16string title;
  Rect rect;
  bool visible = true;
  bool minimized = false;
  std::uint32_t extended_style = 0;
  bool cloaked = false;
  std::optional<Rect> frame;  // extended frame bounds; the rectangle when unset
  bool rect_read_fails = false;
  bool frame_read_fails = false;
  bool cloak_read_fails = false;
  WindowHandle parent;
};

struct SimProcessSpec {
  std::optional<std::u16string> image_path;  // unset: unreadable
  bool can_open = true;
  bool elevated = false;
  bool token_readable = true;
};

struct SimInstanceSpec {
  std::u16string image_path = u"C:\\Program Files\\Tovik Felba\\tovikfelba.exe";
  std::optional<std::filesystem::path> executable_path;  // unset: this process's executable
  std::map<std::string, std::string> environment;         // used unless real_environment
  bool real_environment = false;
  // The instance's process id; unset: the next free one of the simulation. A
  // model of a real desktop gives the real one, so that its windows and the
  // real session's agree on whose they are.
  std::optional<std::uint32_t> process_id;
};

struct KeyInput {
  std::uint32_t virtual_key = 0;
  bool down = true;
  std::optional<std::uint16_t> scan_code;  // default: the key's usual scan code
  std::optional<bool> extended;
};

struct MouseInput {
  enum class Action { move, left_down, left_up, right_down, right_up, middle_down, middle_up };
  Action action = Action::move;
  Point at;
};

class SimDesktop {
 public:
  explicit SimDesktop(SimDesktopOptions options);
  ~SimDesktop();
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  Faults& faults() { return faults_; }

  // A program instance with its own process id; lives as long as the desktop.
  SimInstance& add_instance(SimInstanceSpec spec = {});
  std::uint32_t add_process(SimProcessSpec spec);
  // A window of another program (owned by no thread, so it receives no messages).
  WindowHandle add_window(SimWindowSpec spec);
  bool edit_window(WindowHandle window, const std::function<void(SimWindowSpec&)>& edit);
  // A window of another program closes; false when it is gone or is an instance's own.
  bool remove_window(WindowHandle window);
  MonitorHandle add_monitor(Rect bounds, Rect work_area);
  // The monitors are replaced by these (the screen's layout changed).
  void set_monitors(const std::vector<MonitorInfo>& monitors);
  void set_foreground(WindowHandle window);
  void set_cursor(Point point);

  void inject_key(const KeyInput& key);
  void inject_mouse(const MouseInput& mouse);
  void lock_session();
  void unlock_session();

  // The process id holding a hotkey combination, if any.
  std::optional<std::uint32_t> hotkey_holder(std::uint32_t modifiers, std::uint32_t virtual_key);

  SimRegistry& registry() { return *registry_; }
  SimDataProtector& protector() { return *protector_; }
  SimLauncher& launcher() { return *launcher_; }
  SimInstallerRunner& installer_runner() { return *installer_runner_; }

 private:
  friend class SimWindows;
  friend class SimInput;
  friend class SimMessages;
  friend class SimProcesses;

  using Lock = std::unique_lock<std::mutex>;
  using Wakes = std::vector<std::function<void()>>;

  std::uint64_t now_ms() const;
  std::uint32_t now_tick32() const { return static_cast<std::uint32_t>(now_ms()); }

  // The calling thread's id (a queue is made on first sight); lock held.
  std::uint32_t thread_id_locked();
  WindowHandle add_window_locked(const SimWindowSpec& spec, std::uint32_t thread_id);
  void destroy_window_locked(WindowHandle window);
  // Puts a message into the owner thread's queue; false for a window that is gone.
  bool post_locked(const Message& message, Wakes& wakes);
  bool post_thread_locked(std::uint32_t thread_id, const Message& message, Wakes& wakes);
  // Runs `work` on `thread_id` and waits; false when that thread reads no messages.
  bool run_on_thread(Lock& lock, std::uint32_t thread_id, std::function<void()> work);
  std::int64_t call_procedure(const Message& message);
  WindowHandle window_at_point_locked(Point point);
  void set_z_order_locked(WindowHandle window, ZPlacement placement);
  HookVerdict call_hook(std::uint64_t hook_id, const std::function<HookVerdict()>& call);

  SimDesktopOptions options_;
  Faults faults_;
  std::mutex mutex_;
  std::unique_ptr<SimState> state_;
  std::vector<std::unique_ptr<SimInstance>> instances_;
  std::unique_ptr<SimRegistry> registry_;
  std::unique_ptr<SimDataProtector> protector_;
  std::unique_ptr<SimLauncher> launcher_;
  std::unique_ptr<SimInstallerRunner> installer_runner_;
};

}  // namespace tovik::platform::sim
