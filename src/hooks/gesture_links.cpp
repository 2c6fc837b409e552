// The gesture thread's links over the desktop input.
#include "hooks/gesture_links.hpp"

namespace tovik::hooks {

bool DesktopGestureLinks::gate_held(std::int64_t now_ms) {
  return core::hook_gate_modifier_held(input_.state().gate, now_ms, input_.ports().input);
}

void DesktopGestureLinks::emit(std::string_view event, const support::json::Value& payload) {
  input_.ports().effects.emit(event, payload);
}

void DesktopGestureLinks::reregister_hotkeys(platform::WindowHandle pet) {
  // Hotkeys belong to the pet window's thread; the task reads bossEnabled when
  // it runs, so a key switched off meanwhile is not taken again.
  (void)input_.ports().effects.run_on_main_thread(
      [&input = input_, pet] { input.register_dance_hotkey_closure(pet); });
}

GestureHookValues gesture_hook_values(HookGlobals& globals) {
  return {.cursorOverDesktop = globals.cursorOverDesktop,
          .elevatedForeground = globals.elevatedForeground,
          .watchdog = {.lastHookTick = globals.lastHookTick,
                       .hooksThreadId = globals.hooksThreadId,
                       .hooksSilent = globals.hooksSilent,
                       .lastReinstallRequestTick = globals.lastReinstallRequestTick},
          .bossHotkeyRegistered = globals.bossHotkeyRegistered,
          .danceHotkeyRegistered = globals.danceHotkeyRegistered};
}

}  // namespace tovik::hooks
