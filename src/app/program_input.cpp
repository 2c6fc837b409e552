// The running program's desktop input, assembled over its platform and shell.
#include "app/program_input.hpp"

#include "hooks/input_commands.hpp"

namespace tovik::app {

// Members are initialised in the order the class declares them, and this list relies on it:
// clock_, effects_, boss_settings_ and detection_ must exist before input_ is given them, and
// links_ and gestures_ are built from input_. Moving a field in the header can hand out an object
// that is not yet constructed. The hooks and the gesture thread get the same clock_, so their
// times can be compared.
ProgramInput::ProgramInput(AppRuntime& runtime)
    : clock_(runtime.clock),
      effects_(runtime.shell, *runtime.state),
      boss_settings_(runtime.shell, *runtime.state),
      detection_(runtime.platform.desktop, runtime.platform.processes, {}),
      input_(*runtime.state,
             hooks::DesktopInputPorts{.desktop = runtime.platform.desktop,
                                      .input = runtime.platform.input,
                                      .messages = runtime.platform.messages,
                                      .processes = runtime.platform.processes,
                                      .clock = clock_,
                                      .effects = effects_,
                                      .settings = boss_settings_,
                                      .debug = {},
                                      .stop_program = [&runtime](std::string_view message) { runtime.stop(message); }}),
      links_(input_),
      gestures_(*runtime.state, hooks::gesture_hook_values(input_.globals()),
                hooks::GestureThreadPorts{.desktop = runtime.platform.desktop,
                                          .input = runtime.platform.input,
                                          .messages = runtime.platform.messages,
                                          .processes = runtime.platform.processes,
                                          .clock = clock_,
                                          .detection = detection_,
                                          .links = links_,
                                          .debug = {},
                                          .stop_program = [&runtime](std::string_view message) {
                                            // The runtime is captured by reference here and in the
                                            // hooks' ports, so it must outlive this object and its
                                            // threads.
                                            runtime.stop(message);
                                          }}) {}

Status ProgramInput::bind_commands(commands::Dispatcher& dispatcher) {
  // Passes the same detection_ the gesture thread was given, so commands and gestures work on one
  // detection object.
  return hooks::bind_input_commands(dispatcher, input_, detection_);
}

}  // namespace tovik::app
