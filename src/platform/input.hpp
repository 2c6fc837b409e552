// What the program asks of the desktop's input: low-level mouse and keyboard
// hooks, raw keyboard input, system hotkeys, key state, the cursor, tick counts,
// the time of the last input and the session's lock and unlock notifications.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.hpp"
#include "support/result.hpp"

namespace tovik::platform {

// Whether a hook hands the event on down the chain or swallows it.
enum class HookVerdict { pass, swallow };

struct KeyboardHookEvent {
  std::uint32_t message = 0;  // msg::kKeyDown, kKeyUp, kSysKeyDown or kSysKeyUp
  std::uint32_t virtual_key = 0;
  std::uint16_t scan_code = 0;
  bool extended = false;
  std::uint32_t time = 0;  // tick count of the event
};

struct MouseHookEvent {
  std::uint32_t message = 0;  // msg::kMouseMove, kLeftButtonDown, ...
  Point point;                // physical screen pixels
  std::uint32_t time = 0;
};

// Hooks run on the thread that installed them, and only while that thread reads
// its messages (Messages::get_message); they must return at once.
using KeyboardHook = std::function<HookVerdict(const KeyboardHookEvent&)>;
using MouseHook = std::function<HookVerdict(const MouseHookEvent&)>;

// One raw input report, read from the lParam of a msg::kInput message.
struct RawInput {
  enum class Kind { keyboard, mouse, other };
  Kind kind = Kind::other;
  std::uint16_t make_code = 0;  // scan code
  std::uint16_t flags = 0;      // kBreak, kE0
  std::uint32_t virtual_key = 0;
  std::uint32_t message = 0;  // msg::kKeyDown, ...

  static constexpr std::uint16_t kBreak = 0x1;  // a key release
  static constexpr std::uint16_t kE0 = 0x2;     // the extended (E0-prefixed) scan code
};

class Input {
 public:
  virtual ~Input() = default;

  // Chains of hooks are called newest first; the calling thread owns the hook.
  virtual Result<HookHandle> install_keyboard_hook(KeyboardHook hook) = 0;
  virtual Result<HookHandle> install_mouse_hook(MouseHook hook) = 0;
  virtual Status remove_hook(HookHandle hook) = 0;

  // Keyboard reports go to `sink` as msg::kInput; with `background` also while
  // another program has the foreground.
  virtual Status register_raw_keyboard(WindowHandle sink, bool background) = 0;
  virtual Result<RawInput> read_raw_input(std::int64_t handle) = 0;

  // One holder per key combination across the whole desktop; the holder's window
  // receives msg::kHotkey with wParam `id`, and the key goes no further.
  virtual Status register_hotkey(WindowHandle window, int id, std::uint32_t modifiers,
                                 std::uint32_t virtual_key) = 0;
  virtual Status unregister_hotkey(WindowHandle window, int id) = 0;

  virtual Result<Point> cursor_position() = 0;
  // The key is down now (whatever window has the focus).
  virtual bool is_key_down(std::uint32_t virtual_key) = 0;

  // Milliseconds since the desktop started; the 32-bit form wraps after about 49.7 days.
  virtual std::uint64_t tick_count_64() = 0;
  virtual std::uint32_t tick_count() = 0;
  // The 32-bit tick count of the last keyboard or mouse input.
  virtual Result<std::uint32_t> last_input_tick() = 0;

  // `window` receives msg::kSessionChange with msg::kSessionLock or kSessionUnlock.
  virtual Status register_session_notifications(WindowHandle window) = 0;
};

}  // namespace tovik::platform
