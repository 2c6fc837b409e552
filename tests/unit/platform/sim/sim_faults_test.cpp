/*
 * Arms simulated failures one at a time and checks that the platform call concerned returns them
 * as error values. The desktop owns the fault state, and calls made through an instance's platform
 * consult it, so arming on the desktop is enough to reach all the services in the table. Every
 * error must start with the step that failed and end with a system code that os_error_code can
 * read back. Two smaller tests cover faults armed without a count and the parsing of that code.
 */
#include "platform/sim/sim_faults.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/os_error_code.hpp"
#include "platform/sim/sim_data_protector.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_registry.hpp"
#include "support/temp_dir.hpp"

namespace tovik::platform::sim {
namespace {

// The error of a call, or "" when it succeeded.
template <typename T>
std::string error_of(const std::expected<T, std::string>& r) {
  // Drops the value type, so calls with different results fit into one table.
  return r ? std::string() : r.error();
}

TEST(SimFaults, EveryInjectedFailureReachesTheCallerAsAnErrorValue) {
  test_support::TempDir dir;
  SimDesktop desk({.key_file = dir / "k"});
  SimInstance& app = desk.add_instance();
  Platform p = app.platform();
  // The objects made from here on are what the table's calls act on. They are created before a
  // fault is armed, so their results are used directly.
  const WindowHandle w = *p.desktop.create_window({.class_name = u"Pet", .rect = {0, 0, 10, 10}});
  const MonitorHandle m = desk.add_monitor({0, 0, 100, 100}, {0, 0, 100, 90});
  const HookHandle hook = *p.input.install_keyboard_hook([](const KeyboardHookEvent&) { return HookVerdict::pass; });
  // Id 5 with D is the hotkey the unregister row names; the register row takes id 6 with Q, so the
  // two cannot collide.
  ASSERT_TRUE(p.input.register_hotkey(w, 5, hotkey_mod::kControl, 'D'));
  ASSERT_TRUE(p.registry.create_key("Software"));
  ASSERT_TRUE(p.registry.set_string("Software", "v", "1"));
  // Serves as a valid input for the unprotect row and is opened again at the end; the protect row
  // merely uses it as bytes.
  const auto blob = *p.protector.protect(std::vector<std::uint8_t>{1, 2, 3});
  const auto proc = [](const Message&) -> std::int64_t { return 0; };
  const auto pid = app.process_id();

  struct Case {
    Fault fault;
    std::string step;
    std::function<std::string()> call;
  };
  // The calls capture the locals by reference and run in the loop below, while those still exist.
  // Destroying the window comes second although later rows use it: the injected failure stops the
  // call before the window goes. A step describes the action, not the function, so show_window
  // with false reports "hide window" and elevation reports "open process".
  const Case cases[] = {
      {Fault::create_window, "create window", [&] { return error_of(p.desktop.create_window({})); }},
      {Fault::destroy_window, "destroy window", [&] { return error_of(p.desktop.destroy_window(w)); }},
      {Fault::class_name, "read class name", [&] { return error_of(p.desktop.class_name(w)); }},
      {Fault::window_text, "read window text", [&] { return error_of(p.desktop.window_text(w)); }},
      {Fault::window_rect, "read window rectangle", [&] { return error_of(p.desktop.window_rect(w)); }},
      {Fault::extended_frame_bounds, "read extended frame bounds", [&] { return error_of(p.desktop.extended_frame_bounds(w)); }},
      {Fault::set_window_rect, "set window rectangle", [&] { return error_of(p.desktop.set_window_rect(w, {})); }},
      {Fault::show_window, "hide window", [&] { return error_of(p.desktop.show_window(w, false)); }},
      {Fault::extended_style, "read extended style", [&] { return error_of(p.desktop.extended_style(w)); }},
      {Fault::set_extended_style, "set extended style", [&] { return error_of(p.desktop.set_extended_style(w, 0)); }},
      {Fault::cloaked, "read cloaked state", [&] { return error_of(p.desktop.is_cloaked(w)); }},
      {Fault::set_property, "set window property", [&] { return error_of(p.desktop.set_property(w, "x", 1)); }},
      {Fault::remove_property, "remove window property", [&] { return error_of(p.desktop.remove_property(w, "x")); }},
      {Fault::replace_window_procedure, "replace window procedure", [&] { return error_of(p.desktop.replace_window_procedure(w, proc)); }},
      {Fault::set_z_order, "set window position", [&] { return error_of(p.desktop.set_z_order(w, ZPlacement::topmost())); }},
      {Fault::set_foreground_window, "set foreground window", [&] { return error_of(p.desktop.set_foreground_window(w)); }},
      {Fault::monitor_info, "read monitor information", [&] { return error_of(p.desktop.monitor_info(m)); }},
      {Fault::install_hook, "install hook", [&] { return error_of(p.input.install_mouse_hook([](const MouseHookEvent&) { return HookVerdict::pass; })); }},
      {Fault::remove_hook, "remove hook", [&] { return error_of(p.input.remove_hook(hook)); }},
      {Fault::register_raw_input, "register raw input", [&] { return error_of(p.input.register_raw_keyboard(w, true)); }},
      {Fault::read_raw_input, "read raw input", [&] { return error_of(p.input.read_raw_input(1)); }},
      {Fault::register_hotkey, "register hotkey", [&] { return error_of(p.input.register_hotkey(w, 6, hotkey_mod::kControl, 'Q')); }},
      {Fault::unregister_hotkey, "unregister hotkey", [&] { return error_of(p.input.unregister_hotkey(w, 5)); }},
      {Fault::cursor_position, "read cursor position", [&] { return error_of(p.input.cursor_position()); }},
      {Fault::last_input_tick, "read last input time", [&] { return error_of(p.input.last_input_tick()); }},
      {Fault::register_session_notifications, "register session notifications", [&] { return error_of(p.input.register_session_notifications(w)); }},
      {Fault::register_message, "register message", [&] { return error_of(p.messages.register_message("TovikFelbaBossKeySync")); }},
      {Fault::post_message, "post message", [&] { return error_of(p.messages.post_message({w, msg::kApp, 0, 0})); }},
      {Fault::send_message, "send message", [&] { return error_of(p.messages.send_message({w, msg::kApp, 0, 0})); }},
      {Fault::broadcast, "broadcast message", [&] { return error_of(p.messages.broadcast(msg::kApp, 0, 0, Delivery::send_notify)); }},
      {Fault::get_message, "get message", [&] { return error_of(p.messages.get_message()); }},
      {Fault::image_path, "read process image name", [&] { return error_of(p.processes.image_path(pid)); }},
      {Fault::elevation, "open process", [&] { return error_of(p.processes.elevation(pid)); }},
      {Fault::registry_read, "read registry value", [&] { return error_of(p.registry.get_string("Software", "v")); }},
      {Fault::registry_write, "write registry value", [&] { return error_of(p.registry.set_string("Software", "v", "2")); }},
      {Fault::protect, "protect data", [&] { return error_of(p.protector.protect(blob)); }},
      {Fault::unprotect, "unprotect data", [&] { return error_of(p.protector.unprotect(blob)); }},
      {Fault::open_url, "open link", [&] { return error_of(p.launcher.open_url("https://x.example/")); }},
      {Fault::run_installer, "run installer", [&] { return error_of(p.installer.run("setup.exe", "passive")); }},
      {Fault::set_environment, "set environment variable", [&] { return error_of(p.os.set_environment("A", "1")); }},
      {Fault::temp_folder, "find the temporary folder", [&] { return error_of(p.os.temp_folder()); }},
      {Fault::app_data_folder, "find the application-data folder", [&] { return error_of(p.os.app_data_folder()); }},
      {Fault::executable_path, "find the executable's path", [&] { return error_of(p.os.executable_path()); }},
  };
  for (const Case& c : cases) {
    // Adds the step to the messages of failures in this pass, since all rows share the same
    // checks.
    SCOPED_TRACE(c.step);
    // The last argument limits the fault to one call, so it is used up before the next row runs.
    desk.faults().fail(c.fault, "The device is not ready. (os error 21)", 1);
    const std::string error = c.call();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // A call that wrongly succeeds gives "", which does not match either.
    EXPECT_EQ(error.rfind(c.step, 0), 0u) << error;
    // Parsing 21 back out shows that the code survives the step text put in front of it.
    EXPECT_EQ(os_error_code(error), 21);
  }
  // Each was armed for one call: the same calls succeed now (bar the one-shot destroy).
  EXPECT_TRUE(p.desktop.window_rect(w));
  // Success here proves that the fault was consumed and did not stay armed.
  EXPECT_TRUE(p.input.cursor_position());
  // The failed protect and unprotect calls damaged neither the key nor the blob.
  EXPECT_EQ(p.protector.unprotect(blob), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(SimFaults, ArmedUntilClearedByDefault) {
  Faults faults;
  // No count and no message: the fault stays armed until cleared and uses the default text, access
  // denied with code 5.
  faults.fail(Fault::cursor_position);
  EXPECT_TRUE(faults.failure(Fault::cursor_position, "a"));
  // The second query still fails, so asking does not use the fault up. The result joins the
  // caller's step and the message with a colon.
  EXPECT_EQ(faults.failure(Fault::cursor_position, "read cursor position"),
            "read cursor position: Access is denied. (os error 5)");
  faults.clear(Fault::cursor_position);
  // An empty result means the caller may go on.
  EXPECT_FALSE(faults.failure(Fault::cursor_position, "a"));
}

TEST(OsErrorCode, ReadsTheTrailingCode) {
  EXPECT_EQ(os_error_code("register hotkey: Hot key is already registered. (os error 1409)"), 1409);
  // Zero stands for "no code", so callers need no separate flag.
  EXPECT_EQ(os_error_code("no code here"), 0);
  // The closing bracket is missing, so 12 is not accepted as a code: a cut-off text must not yield
  // a number that may itself be cut off.
  EXPECT_EQ(os_error_code("broken (os error 12"), 0);
}

}  // namespace
}  // namespace tovik::platform::sim
