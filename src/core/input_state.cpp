// The left-Ctrl gate rule.
#include "core/input_state.hpp"

namespace tovik::core {

bool hook_gate_modifier_held(GateTracker& gate, std::int64_t now_ms, platform::Input& input) {
  const std::int64_t down = gate.lastCtrlDownMs.load();
  if (down >= 0 && !gate.released.load() && now_ms - down < kGateHoldMs) return true;
  const bool key_down = input.is_key_down(platform::vk::kLeftControl);
  // A break report can be lost (the focus moved to a secure desktop, the
  // report queue overflowed); a make that is never undone would hold the gate
  // for good, and every plain Q would then toggle boss mode. The key state is
  // the truth, so a held flag the key no longer backs is dropped.
  if (gate.rawHeld.load() && !key_down) gate.rawHeld.store(false);
  return key_down;
}

bool is_gate_modifier_pressed(InputState& state, std::int64_t now_ms, platform::Input& input) {
  return hook_gate_modifier_held(state.gate, now_ms, input);
}

std::optional<bool> sticky_answer(std::uint8_t value) {
  if (value == 0) return false;
  if (value == 1) return true;
  return std::nullopt;
}

}  // namespace tovik::core
