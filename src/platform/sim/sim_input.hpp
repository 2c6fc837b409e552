// Hooks, raw input, hotkeys, key state, cursor, ticks and session notifications
// as one program instance uses them; the input itself is injected through SimDesktop.
#pragma once

#include <cstdint>

#include "platform/input.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tovik::platform::sim {

class SimInput final : public Input {
 public:
  SimInput(SimDesktop& desktop, std::uint32_t process_id) : desktop_(desktop), process_id_(process_id) {}

  Result<HookHandle> install_keyboard_hook(KeyboardHook hook) override;
  Result<HookHandle> install_mouse_hook(MouseHook hook) override;
  Status remove_hook(HookHandle hook) override;
  Status register_raw_keyboard(WindowHandle sink, bool background) override;
  Result<RawInput> read_raw_input(std::int64_t handle) override;
  Status register_hotkey(WindowHandle window, int id, std::uint32_t modifiers,
                         std::uint32_t virtual_key) override;
  Status unregister_hotkey(WindowHandle window, int id) override;
  Result<Point> cursor_position() override;
  bool is_key_down(std::uint32_t virtual_key) override;
  std::uint64_t tick_count_64() override;
  std::uint32_t tick_count() override;
  Result<std::uint32_t> last_input_tick() override;
  Status register_session_notifications(WindowHandle window) override;

 private:
  Result<HookHandle> install(KeyboardHook keyboard, MouseHook mouse);

  SimDesktop& desktop_;
  std::uint32_t process_id_;
};

}  // namespace tovik::platform::sim
