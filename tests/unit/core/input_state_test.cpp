/*
 * Checks when the gate modifier counts as held, and how a stored sticky value becomes an optional
 * answer. The gate rule combines the hook's own record in GateTracker with the key state of a
 * simulated desktop. A recent key-down that was not released is enough by itself; otherwise the
 * key state decides.
 */
#include "core/input_state.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"

namespace tovik::core {
namespace {

using platform::sim::SimDesktop;

TEST(GateRule, KeyDownHoldsForUnder500MsThenTheKeyStateWhichRawInputCannotOutlast) {
  SimDesktop desk{{}};
  auto& input = desk.add_instance().input();
  struct Case {
    const char* name;
    // With down at 1000, now 1499 is 499 ms later and still held, while 1500 is exactly 500 ms and
    // needs the key state.
    std::int64_t down;
    bool released;
    bool raw;
    bool system_down;
    std::int64_t now;
    bool held;
  } cases[] = {
      {"never pressed", kNoTime, false, false, false, 10, false},
      {"never pressed, key state down", kNoTime, false, false, true, 10, true},
      {"499 ms after a key-down", 1000, false, false, false, 1499, true},
      {"500 ms after a key-down", 1000, false, false, false, 1500, false},
      {"500 ms, key state decides", 1000, false, false, true, 1500, true},
      {"released at once", 1000, true, false, false, 1001, false},
      {"raw input held, the key down", 1000, true, true, true, 90000, true},
      {"raw input held, the release lost", 1000, true, true, false, 90000, false},
      {"time 0 is a time", 0, false, false, false, 499, true},
  };
  for (const Case& c : cases) {
    // The tracker is new for each case because the call can clear rawHeld; the desktop is shared,
    // so the key is injected as up or down each time.
    GateTracker gate;
    gate.lastCtrlDownMs = c.down;
    gate.released = c.released;
    gate.rawHeld = c.raw;
    desk.inject_key({.virtual_key = platform::vk::kLeftControl, .down = c.system_down});
    EXPECT_EQ(hook_gate_modifier_held(gate, c.now, input), c.held) << c.name;
    // A held flag the key state no longer backs does not outlive the answer.
    EXPECT_EQ(gate.rawHeld.load(), c.raw && c.system_down) << c.name;
  }
}

TEST(GateRule, RightCtrlIsNotTheGate) {
  SimDesktop desk{{}};
  auto& input = desk.add_instance().input();
  InputState state{true, true};
  // The right key is really down here, so a rule that asked for either Ctrl key would fail.
  desk.inject_key({.virtual_key = platform::vk::kRightControl, .down = true});
  EXPECT_FALSE(is_gate_modifier_pressed(state, 0, input));
}

TEST(StickyAnswer, OnlyZeroAndOneAreAnswers) {
  EXPECT_EQ(sticky_answer(0), false);
  EXPECT_EQ(sticky_answer(1), true);
  // Other values give no answer instead of counting as true, so the caller can tell them from a
  // stored choice.
  EXPECT_EQ(sticky_answer(2), std::nullopt);
  EXPECT_EQ(sticky_answer(kNoStickyAnswer), std::nullopt);
}

}  // namespace
}  // namespace tovik::core
