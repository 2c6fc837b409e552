// A simulated desktop with a manual clock for the desktop input tests, and a
// recorder of what passes the program's hooks down the chain.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "support/sim_input_program.hpp"

namespace tovik::hooks {

using platform::sim::KeyInput;
using platform::sim::MouseInput;
using test_support::SimInputOptions;
using test_support::SimInputProgram;
namespace vk = platform::vk;
namespace msg = platform::msg;
using namespace std::chrono_literals;

struct InputFixture : ::testing::Test {
  platform::sim::ManualClock clock;
  platform::sim::SimDesktop desk{{.clock = &clock, .boot_tick_ms = 1000}};
  // Another program's hooks, installed before ours: they see only what ours pass on.
  platform::sim::SimInstance& other = desk.add_instance();
  std::mutex passed_mutex;
  std::vector<std::uint32_t> passed_keys;  // message << 8 | key
  std::vector<std::uint32_t> passed_mouse;

  void SetUp() override {
    auto p = other.platform();
    (void)p.input.install_keyboard_hook([this](const platform::KeyboardHookEvent& e) {
      std::lock_guard hold(passed_mutex);
      passed_keys.push_back(e.message << 8 | e.virtual_key);
      return platform::HookVerdict::pass;
    });
    (void)p.input.install_mouse_hook([this](const platform::MouseHookEvent& e) {
      std::lock_guard hold(passed_mutex);
      passed_mouse.push_back(e.message);
      return platform::HookVerdict::pass;
    });
  }

  std::unique_ptr<SimInputProgram> program(SimInputOptions options = {}, bool hooks = true) {
    auto p = std::make_unique<SimInputProgram>(desk, clock, options);
    if (hooks) p->start_hooks();
    return p;
  }

  void key(std::uint32_t code, bool down) { desk.inject_key({.virtual_key = code, .down = down}); }
  void press(std::uint32_t code) {
    key(code, true);
    key(code, false);
  }
  void mouse(MouseInput::Action action, platform::Point at) { desk.inject_mouse({.action = action, .at = at}); }

  bool key_passed(std::uint32_t message, std::uint32_t code) {
    std::lock_guard hold(passed_mutex);
    for (auto k : passed_keys) {
      if (k == (message << 8 | code)) return true;
    }
    return false;
  }
  int mouse_passed(std::uint32_t message) {
    std::lock_guard hold(passed_mutex);
    int n = 0;
    for (auto m : passed_mouse) n += m == message;
    return n;
  }
  // A window of another program, owned by the test thread, given the focus.
  platform::WindowHandle focus_other_program() {
    auto window = other.platform().desktop.create_window({.class_name = u"Editor", .rect = {0, 0, 50, 50}, .visible = true});
    EXPECT_TRUE(window);
    desk.set_foreground(*window);
    return *window;
  }
  // The key-downs the focused window of `focus_other_program` received since the last call.
  std::vector<std::uint32_t> focused_key_downs() {
    std::vector<std::uint32_t> keys;
    while (auto m = other.messages().peek_message()) {
      if (m->id == msg::kKeyDown) keys.push_back(static_cast<std::uint32_t>(m->wparam));
    }
    return keys;
  }
  void forget_passed() {
    std::lock_guard hold(passed_mutex);
    passed_keys.clear();
    passed_mouse.clear();
  }
};

}  // namespace tovik::hooks
