// The gesture thread's links in the running program: the gate and the hotkey
// bookkeeping of the instance's desktop input, and the pages through its effects.
#pragma once

#include "hooks/desktop_input.hpp"
#include "hooks/gesture_thread.hpp"

namespace tovik::hooks {

class DesktopGestureLinks final : public GestureLinks {
 public:
  explicit DesktopGestureLinks(DesktopInput& input) : input_(input) {}

  bool gate_held(std::int64_t now_ms) override;
  void emit(std::string_view event, const support::json::Value& payload) override;
  void reregister_hotkeys(platform::WindowHandle pet) override;

 private:
  DesktopInput& input_;
};

// The hook values of `globals` that the gesture thread reads and writes.
GestureHookValues gesture_hook_values(HookGlobals& globals);

}  // namespace tovik::hooks
