// The program's command layer on the simulated desktop and the headless shell:
// the six windows, the tray, an AppState on a temporary base folder and the
// dispatcher with the window layer's handlers bound. Pages are called through
// the headless transport as the window that makes the call.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_bindings.hpp"
#include "commands/dispatcher.hpp"
#include "commands/settings_effects.hpp"
#include "commands/tray.hpp"
#include "commands/tray_icons.hpp"
#include "commands/web_windows.hpp"
#include "config/app_config.hpp"
#include "config/capability.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_launcher.hpp"
#include "shell/headless_transport.hpp"
#include "support/settings_fixture.hpp"
#include "support/test_app_state.hpp"

namespace tovik::testing {

// Members are built in declaration order, whatever the initializer list says: the desktop and its
// instance first, then the platform, the shell on it, the state, the runtime and the dispatcher
// that uses all three. Destruction runs the other way, so the dispatcher and effects go before the
// shell and state they refer to. Keep that order when adding a member.
class CommandHarness : public SettingsFixture {
 public:
  struct Options {
    bool bind_window_layer = true;  // the settings, window, link and file commands
    std::map<std::string, std::string> environment;
  };

  CommandHarness() : CommandHarness(Options{}) {}
  // Installs the command, window event and setup handlers before shell.start(). A failed binding
  // or start throws, so no test body runs on a half-built harness.
  explicit CommandHarness(Options options)
      : desktop_(platform::sim::SimDesktopOptions{.clock = &clock}),
        instance_(add_instance(std::move(options.environment))),
        platform(instance_.platform()),
        shell(config::app_config(), config::default_capability(), config::embedded_assets(),
              shell::ShellOptions{
                  .platform = &platform,
                  .default_icon_png = std::vector<std::uint8_t>(commands::app_icon_png().begin(),
                                                                commands::app_icon_png().end()),
                  .relaunch = [this](const std::vector<std::string>&) -> Status {
                    // Counted before relaunch_error is looked at, so a relaunch made to fail still
                    // counts.
                    ++relaunches;
                    if (relaunch_error) return fail(*relaunch_error);
                    return {};
                  },
              }),
        pages(shell),
        state(make_test_app_state(*this)),
        runtime(commands::AsyncRuntimeOptions{.workers = 2, .blocking_threads = 8}),
        dispatcher(shell, state, runtime),
        effects(shell, *state),
        services{.platform = platform, .clock = clock, .files = files} {
    // Only records the requested value. The tray's callback below appends to the same vector, so
    // switches from both sources appear in call order.
    effects.set_boss_mode_switch([this](bool active) { boss_switches.push_back(active); });
    // Without the binding the dispatcher is still installed as the shell's command handler, which
    // leaves a test free to bind just the commands it needs.
    if (options.bind_window_layer) {
      if (auto ok = commands::bind_window_layer_commands(dispatcher, effects, services); !ok) {
        throw std::runtime_error(ok.error());
      }
    }
    shell.set_command_handler(dispatcher.shell_handler());
    shell.set_window_event_handler([this](shell::WebWindow& w, shell::WindowEvent& e) {
      commands::handle_window_event(*state, w, e);
    });
    shell.set_setup([this](shell::Shell& s) -> Status {
      // A missing pet window is not an error: the geometry is then not cached, and setup goes on.
      if (auto pet = commands::find_webview_window(s, commands::kPetLabel)) commands::cache_pet_geometry(*pet, *state);
      state->petVisible.store(true);
      // The tray has to exist before its appearance is refreshed; a failure here becomes the
      // result of setup and skips the refresh.
      if (auto ok = commands::create_tray(s, *state, [this](bool active) { boss_switches.push_back(active); }); !ok) {
        return ok;
      }
      commands::refresh_tray_appearance(s, *state);
      return {};
    });
    if (auto ok = shell.start(); !ok) throw std::runtime_error(ok.error());
  }

  // Makes the call as the window with this label; a command without arguments gets an empty
  // object.
  Result<support::json::Value> call(std::string_view window, std::string_view command,
                                    support::json::Value args = support::json::Value::object()) {
    return pages.call(window, command, std::move(args));
  }

  std::shared_ptr<shell::WebWindow> window(std::string_view label) { return shell.window(label); }
  // The label must name an existing window: neither the pointer nor the result is checked before
  // use.
  bool visible(std::string_view label) { return *shell.window(label)->is_visible(); }
  // Needs the tray that setup creates, so it is meant for use after a successful start.
  shell::TrayIconState tray() { return *shell.tray(commands::kTrayId); }
  platform::sim::SimLauncher& launcher() { return desktop_.launcher(); }
  platform::sim::SimDesktop& desktop() { return desktop_; }
  platform::sim::Faults& sim_faults() { return desktop_.faults(); }

 private:
  // Runs from the initializer of instance_, so desktop_ must already be built. The monitor is
  // added first, which means the instance joins a desktop that has one; its second rectangle ends
  // 40 short of the first at the bottom.
  platform::sim::SimInstance& add_instance(std::map<std::string, std::string> environment) {
    desktop_.add_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    return desktop_.add_instance(platform::sim::SimInstanceSpec{.environment = std::move(environment)});
  }

  platform::sim::SimDesktop desktop_;
  platform::sim::SimInstance& instance_;

 public:
  // Public, yet placed after the private pair because it is initialized from instance_.
  platform::Platform platform;
  shell::Shell shell;
  shell::HeadlessTransport pages;
  std::shared_ptr<core::AppState> state;
  commands::AsyncRuntime runtime;
  commands::Dispatcher dispatcher;
  commands::SettingsEffects effects;
  commands::CommandServices services;
  // One entry per request, true for on and false for off; repeated values are kept.
  std::vector<bool> boss_switches;
  int relaunches = 0;
  std::optional<std::string> relaunch_error;  // the relaunch fails with this text
};

}  // namespace tovik::testing
