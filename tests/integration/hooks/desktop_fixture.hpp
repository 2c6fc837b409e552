// A simulated desktop for the desktop queries: one program instance with its
// pet window, other programs' windows placed bottom up, monitors, the
// application state and the debug lines the queries write.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "hooks/desktop_detection.hpp"
#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "support/settings_fixture.hpp"
#include "support/test_app_state.hpp"

namespace tovik::testing {

// Members are constructed in the order they are declared, whatever the initializer list says. The
// clock must stay before the desk that takes its address, and the platform before the detection
// that is built from its ports.
class DesktopFixture : public ::testing::Test {
 protected:
  DesktopFixture()
      : desk({.clock = &clock, .boot_tick_ms = 50'000}),
        instance(desk.add_instance()),
        platform(instance.platform()),
        state(make_test_app_state(settings)),
        detection(platform.desktop, platform.processes, [this](std::string_view line) {
          // The lock pairs with the one in lines(), so a line may be written from a thread other
          // than the test's.
          std::lock_guard hold(mutex_);
          // The line arrives as a view, so its text is copied to outlive the call.
          lines_.emplace_back(line);
        }) {
    app_pid = desk.add_process({.image_path = u"C:\\Program Files\\Editor\\editor.exe"});
    shell_pid = desk.add_process({.image_path = u"C:\\Windows\\explorer.exe"});
  }

  // The wallpaper and the taskbar of a 1920 x 1080 screen.
  void add_shell() {
    // Later windows lie above earlier ones, so call add_shell() first; a wallpaper added last
    // would cover the whole screen.
    wallpaper = desk.add_window({.process_id = shell_pid, .class_name = u"Progman", .rect = {0, 0, 1920, 1080}});
    taskbar = desk.add_window(
        {.process_id = shell_pid, .class_name = u"Shell_TrayWnd", .rect = {0, 1040, 1920, 1080}});
  }

  platform::WindowHandle add_app(platform::Rect rect, std::u16string title = u"Editor") {
    return desk.add_window({.process_id = app_pid, .class_name = u"EditorFrame", .title = std::move(title),
                            .rect = rect});
  }

  // This program's pet window, tagged, on top.
  platform::WindowHandle add_pet(platform::Rect rect) {
    // The pet is created through this instance's own platform, unlike the windows added on the
    // desk for other processes.
    auto pet = platform.desktop.create_window(
        {.class_name = u"TovikWebView", .title = u"pet", .rect = rect, .visible = true,
         .extended_style = platform::exstyle::kTopmost});
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(pet.has_value());
    EXPECT_TRUE(platform.desktop.set_property(*pet, hooks::kWindowTagProperty, 1).has_value());
    // The queries take the pet's place from the application state. Tests may change petRect
    // afterwards without moving the simulated window.
    state->petHwnd.store(*pet);
    state->petRect.x.store(rect.left);
    state->petRect.y.store(rect.top);
    state->petRect.width.store(rect.width());
    state->petRect.height.store(rect.height());
    return *pet;
  }

  std::vector<std::string> lines() {
    std::lock_guard hold(mutex_);
    return lines_;
  }

  SettingsFixture settings;
  platform::sim::ManualClock clock;
  platform::sim::SimDesktop desk;
  platform::sim::SimInstance& instance;
  platform::Platform platform;
  std::shared_ptr<core::AppState> state;
  hooks::DesktopDetection detection;
  std::uint32_t app_pid = 0;
  std::uint32_t shell_pid = 0;
  // Both handles are set by add_shell() and mean nothing before it.
  platform::WindowHandle wallpaper;
  platform::WindowHandle taskbar;

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tovik::testing
