// The desktop input's page commands, bound into the dispatcher: the boss key
// switch, the pet's hit band and mask, the gate, the cursor hit context, the
// foreground application and the window-top anchor. All run on the UI thread.
#pragma once

#include "commands/dispatcher.hpp"
#include "hooks/desktop_detection.hpp"
#include "hooks/desktop_input.hpp"

namespace tovik::hooks {

// set_boss_mode, set_pet_hit_band, set_pet_hit_mask, is_gate_modifier_pressed,
// get_cursor_hit_context, get_foreground_app, get_window_top_anchor.
// `input` and `detection` outlive the dispatcher's use of the handlers.
Status bind_input_commands(commands::Dispatcher& dispatcher, DesktopInput& input, DesktopDetection& detection);

}  // namespace tovik::hooks
