// The left-Ctrl gate rule.
#include "core/input_state.hpp"

namespace tovik::core {

bool hook_gate_modifier_held(const GateTracker& gate, std::int64_t now_ms, platform::Input& input) {
  const std::int64_t down = gate.lastCtrlDownMs.load();
  if (down >= 0 && !gate.released.load() && now_ms - down < kGateHoldMs) return true;
  if (gate.rawHeld.load()) return true;
  return input.is_key_down(platform::vk::kLeftControl);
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
