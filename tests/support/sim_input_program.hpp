// One program instance's desktop input on the simulated desktop, for tests: a
// main thread that owns the six windows and runs their messages, the input
// state, recorded page events and window effects, and the settings values the
// boss key reads and saves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/process_clock.hpp"
#include "hooks/desktop_input.hpp"
#include "commands/input_effects.hpp"
#include "core/input_state.hpp"
#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "support/json.hpp"

namespace tovik::test_support {

struct RecordedEvent {
  std::string name;
  support::json::Value payload;
};

struct SimInputOptions {
  bool boss_key_enabled = true;
  bool click_through_enabled = true;
  bool pet_visible_setting = true;
  bool cache_pet_window = true;  // false: the pet handle is never recorded
  bool install = true;           // run install_pet_window_input on the main thread
  platform::Rect pet_rect{100, 100, 420, 420};
  platform::Rect menu_rect{500, 100, 850, 660};
};

class SimInputProgram final : public commands::InputEffects, public commands::BossKeySettings {
 public:
  SimInputProgram(platform::sim::SimDesktop& desk, platform::sim::ManualClock& clock, SimInputOptions options = {});
  ~SimInputProgram() override;

  // Starts "tovik-hooks" and returns once both hooks answer.
  void start_hooks();

  hooks::DesktopInput& input() { return *input_; }
  core::InputState& state() { return state_; }
  platform::sim::SimInstance& instance() { return instance_; }
  platform::Platform& platform() { return platform_; }
  platform::WindowHandle window(const std::string& label) { return windows_.at(label); }
  bool visible(const std::string& label) { return platform_.desktop.is_visible(window(label)); }

  // Runs `task` on the main thread and waits; everything posted to it before runs first.
  void call_on_main(std::function<void()> task);
  // Returns once the sink has handled everything sent before.
  void sink_barrier();

  std::vector<RecordedEvent> events();
  std::vector<RecordedEvent> events(const std::string& name);
  // Waits (bounded) until `name` was emitted `count` times.
  bool wait_for(const std::string& name, std::size_t count);

  // Messages the pet window's own procedure received after the subclass.
  std::vector<std::uint32_t> pet_messages();

  bool pet_visible_setting = true;
  bool save_fails = false;
  std::vector<bool> saved_boss_key;
  int tray_refreshes = 0;
  // The last cursor region handed to each window.
  std::map<std::string, std::vector<platform::Rect>> cursor_regions;

  // InputEffects
  void emit(std::string_view event, const support::json::Value& payload) override;
  Status hide_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  void set_window_cursor_region(std::string_view label, std::vector<platform::Rect> region) override;
  void refresh_tray_appearance() override;
  void refresh_tray_menu() override;
  bool run_on_main_thread(std::function<void()> task) override;
  // BossKeySettings
  bool pet_visible() override { return pet_visible_setting; }
  Status save_boss_key_enabled(bool enabled) override;

  Status install_result;

 private:
  void main_thread(SimInputOptions options);

  platform::sim::SimDesktop& desk_;
  platform::sim::SimInstance& instance_;
  platform::Platform platform_;
  core::ProcessClock process_clock_;
  core::InputState state_;
  std::unique_ptr<hooks::DesktopInput> input_;
  std::map<std::string, platform::WindowHandle> windows_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::vector<std::uint32_t> pet_messages_;
  std::deque<std::function<void()>> tasks_;
  std::uint32_t main_thread_id_ = 0;
  bool ready_ = false;
  int barriers_ = 0;
  std::thread main_;
};

}  // namespace tovik::test_support
