// The desktop input of the running program: the hooks, the hook sink and the
// pet window's subclass over the shell and the settings, the gesture thread
// beside them, and the input commands' handlers.
#pragma once

#include "commands/dispatcher.hpp"
#include "commands/settings_effects.hpp"
#include "core/process_clock.hpp"
#include "app/run.hpp"
#include "hooks/desktop_detection.hpp"
#include "hooks/desktop_input.hpp"
#include "hooks/gesture_links.hpp"
#include "hooks/gesture_thread.hpp"

namespace tovik::app {

class ProgramInput {
 public:
  // Starts nothing; a thread that cannot be started later stops the program
  // through `runtime`.
  explicit ProgramInput(AppRuntime& runtime);
  // The members go in reverse order: the gesture thread first, then the hooks
  // and the sink, and only then what they use.
  ~ProgramInput() = default;
  ProgramInput(const ProgramInput&) = delete;
  ProgramInput& operator=(const ProgramInput&) = delete;

  hooks::DesktopInput& desktop_input() { return input_; }

  // The setup routine's three steps.
  Status install_pet_window_input() { return input_.install_pet_window_input(); }
  void spawn_hooks_thread() { input_.spawn_hooks_thread(); }
  void spawn_gesture_thread() { gestures_.spawn(); }

  // hooks::bind_input_commands over this input.
  Status bind_commands(commands::Dispatcher& dispatcher);

 private:
  core::ProcessClock clock_;
  commands::ShellInputEffects effects_;
  commands::ShellBossKeySettings boss_settings_;
  hooks::DesktopDetection detection_;
  hooks::DesktopInput input_;
  hooks::DesktopGestureLinks links_;
  hooks::GestureThread gestures_;
};

}  // namespace tovik::app
