// Inner state of the simulated desktop, shared by its components (not for the program).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/types.hpp"

namespace tovik::platform::sim {

struct SimWindow {
  WindowHandle handle;
  std::uint32_t thread_id = 0;  // 0: a window of another program that reads no messages
  SimWindowSpec look;
  std::map<std::string, std::intptr_t, std::less<>> properties;
  WindowProcedure procedure;
  std::vector<WindowHandle> children;  // front first
};

struct ThreadQueue {
  std::deque<Message> posted;
  std::deque<std::function<void()>> work;  // sent messages and hook calls, before posted ones
  bool reading = false;                    // inside get_message (or has an event loop)
  int awaiting_reply = 0;                  // inside a send, where it serves sent messages too
  bool quit = false;
  std::uint64_t quit_code = 0;
  std::function<void()> wake;
  std::condition_variable changed;
};

struct SimHook {
  std::uint64_t id = 0;
  std::uint32_t thread_id = 0;
  KeyboardHook keyboard;
  MouseHook mouse;
};

struct SimHotkey {
  std::uint32_t process_id = 0;
  WindowHandle window;
  int id = 0;
  std::uint32_t modifiers = 0;
  std::uint32_t virtual_key = 0;
};

struct SimRawSink {
  WindowHandle window;
  bool background = false;
};

struct SimMonitor {
  MonitorHandle handle;
  MonitorInfo info;
};

struct SimState {
  std::uint64_t next_handle = 0x10010;
  std::map<std::uint64_t, SimWindow> windows;
  std::vector<WindowHandle> z_order;  // top-level windows, front first; topmost band leads
  WindowHandle foreground;
  std::vector<SimMonitor> monitors;

  std::map<std::thread::id, std::uint32_t> thread_ids;
  std::uint32_t next_thread_id = 1000;
  std::map<std::uint32_t, std::unique_ptr<ThreadQueue>> queues;

  std::vector<SimHook> hooks;  // install order
  std::uint64_t next_hook = 1;
  std::vector<SimHotkey> hotkeys;
  std::map<std::uint32_t, SimRawSink> raw_sinks;  // by process id
  std::map<std::int64_t, RawInput> raw_reports;
  std::int64_t next_raw_report = 1;
  std::set<WindowHandle> session_windows;

  std::map<std::string, std::uint32_t> registered_messages;  // by lower-case name
  std::uint32_t next_registered = msg::kFirstRegistered;

  std::array<bool, 256> keys{};
  Point cursor;
  std::uint32_t last_input_tick = 0;

  std::map<std::uint32_t, SimProcessSpec> processes;
  std::uint32_t next_process_id = 4000;

  SimWindow* find(WindowHandle w) {
    auto it = windows.find(w.value);
    return it == windows.end() ? nullptr : &it->second;
  }
};

// Error texts of the target desktop, reused by every component.
inline constexpr const char* kInvalidWindowText = "Invalid window handle. (os error 1400)";
inline constexpr const char* kAccessDeniedText = "Access is denied. (os error 5)";

}  // namespace tovik::platform::sim
