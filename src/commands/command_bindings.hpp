// The handlers of the application core and of the window and command layer,
// bound into the dispatcher. The features have their own binders in their
// own folders (for instance hooks::bind_input_commands), each called once by
// the start-up routine next to these.
#pragma once

#include "commands/dispatcher.hpp"
#include "commands/settings_effects.hpp"
#include "core/debug_log.hpp"
#include "platform/clock.hpp"
#include "platform/file_services.hpp"
#include "platform/platform.hpp"

namespace tovik::commands {

// The machine the handlers work on; every member outlives the dispatcher.
struct CommandServices {
  platform::Platform& platform;
  platform::Clock& clock = platform::default_clock();
  // Files the pages name themselves (exports, pictures); the data files go
  // through the stores' own services.
  platform::FileServices& files = platform::default_file_services();
  core::DebugLog& debug = core::process_debug_log();
};

// get_settings, set_settings, reset_settings, quit_app, restart_app,
// frontend_dbg, log_frontend_error.
Status bind_core_commands(Dispatcher& dispatcher, SettingsEffects& effects, const CommandServices& services);

// The window commands, window_alive, the links, the runtime snapshot and the
// dispatcher's own two (is_dance_active, set_dance_active).
Status bind_window_commands(Dispatcher& dispatcher, const CommandServices& services);

// read_file_data_url and write_binary_file.
Status bind_file_commands(Dispatcher& dispatcher, const CommandServices& services);

// All three above.
Status bind_window_layer_commands(Dispatcher& dispatcher, SettingsEffects& effects, const CommandServices& services);

}  // namespace tovik::commands
