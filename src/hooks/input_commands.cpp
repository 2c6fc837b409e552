// The desktop input's handlers in the command table.
#include "hooks/input_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/hit_region.hpp"
#include "core/input_state.hpp"
#include "hooks/cursor_hit_context.hpp"
#include "hooks/foreground_app.hpp"
#include "hooks/hit_region_shape.hpp"
#include "hooks/top_anchor.hpp"

namespace tovik::hooks {

namespace json = support::json;
using commands::Args;
using commands::CommandContext;
using commands::Outcome;

namespace {

// Binds command names to handlers that read their arguments, call the desktop input, the core
// state or a desktop query, and answer with JSON or a failure. Setters answer null on success,
// queries answer a value. The two hit region setters also pass the resulting shape on to the pet's
// window.
constexpr std::string_view kPetWindow = "pet";

// The status is taken by value so that its error can be moved into the outcome.
Outcome null_or(Status status) {
  if (!status) return fail(std::move(status.error()));
  return json::Value();
}

// A window system that lets the cursor through by the window's shape gets the
// pet's new region, so presses on its solid cells reach it.
Status follow_hit_region(core::InputState& state, DesktopInputPorts& ports, Status changed) {
  // The rectangles are read back from the state, so the change must already be stored; a failed
  // change leaves the window's region untouched.
  if (changed) ports.effects.set_window_cursor_region(kPetWindow, current_hit_region_rectangles(state));
  return changed;
}

}  // namespace

Status bind_input_commands(commands::Dispatcher& d, DesktopInput& input, DesktopDetection& detection) {
  // The handlers hold references to the input, its ports and the detection, so these must live as
  // long as a bound handler can run.
  DesktopInputPorts& ports = input.ports();
  const std::pair<std::string_view, commands::Handler> handlers[] = {
      {"set_boss_mode",
       [&input](CommandContext&, Args& a) -> Outcome { return null_or(input.set_boss_mode(a.get<bool>("enabled"))); }},
      {"set_pet_hit_band",
       [&ports](CommandContext& c, Args& a) -> Outcome {
         return null_or(follow_hit_region(
             c.state, ports, core::set_pet_hit_band(c.state, a.get<std::optional<core::HitBand>>("band"))));
       }},
      {"set_pet_hit_mask",
       [&ports](CommandContext& c, Args& a) -> Outcome {
         return null_or(follow_hit_region(
             c.state, ports, core::set_pet_hit_mask(c.state, a.get<std::optional<std::string>>("maskBase64"))));
       }},
      {"is_gate_modifier_pressed",
       [&input, &ports](CommandContext& c, Args&) -> Outcome {
         return json::Value(core::is_gate_modifier_pressed(c.state, input.now_ms(), ports.input));
       }},
      {"get_cursor_hit_context",
       [&input, &ports, &detection](CommandContext& c, Args&) -> Outcome {
         HookGlobals& globals = input.globals();
         // Both callbacks capture locals by reference, so this struct must not outlive the call.
         // Either flag alone makes the hooks blind: with hooksSilent false and elevatedForeground
         // true the answer is still true.
         CursorHitPorts hit{
             .desktop = ports.desktop,
             .input = ports.input,
             .detection = detection,
             .gate_held = [&] { return core::hook_gate_modifier_held(c.state.gate, input.now_ms(), ports.input); },
             .hooks_blind = [&] { return globals.hooksSilent.load() || globals.elevatedForeground.load(); },
         };
         return json::Value(cursor_hit_context_json(get_cursor_hit_context(c.state, hit)));
       }},
      {"get_foreground_app",
       [&ports](CommandContext&, Args&) -> Outcome {
         return json::Value(foreground_app_json(get_foreground_app(ports.desktop, ports.processes)));
       }},
      {"get_window_top_anchor",
       [&ports](CommandContext&, Args&) -> Outcome {
         return json::Value(anchor_json(get_window_top_anchor(ports.desktop, ports.processes)));
       }},
  };
  for (const auto& [name, handler] : handlers) {
    // The first failed bind ends the loop and is returned; names bound before it are not unbound
    // here.
    if (auto ok = d.bind(name, handler); !ok) return ok;
  }
  return {};
}

}  // namespace tovik::hooks
