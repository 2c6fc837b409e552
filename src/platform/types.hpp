// Values every platform interface speaks in: handles, screen geometry, window
// messages and the key, style and modifier codes of the target desktop.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace tovik::platform {

// A top-level or child window. 0 is "no window"; the value fits one atomic word.
struct WindowHandle {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend auto operator<=>(const WindowHandle&, const WindowHandle&) = default;
};

struct MonitorHandle {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend auto operator<=>(const MonitorHandle&, const MonitorHandle&) = default;
};

struct HookHandle {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend auto operator<=>(const HookHandle&, const HookHandle&) = default;
};

// Physical screen pixels of the virtual screen.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Edges in physical screen pixels; right and bottom lie just outside.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool empty() const { return !(left < right && top < bottom); }
  bool contains(Point p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// One window message: to a window, or to a thread when `window` is null.
struct Message {
  WindowHandle window;
  std::uint32_t id = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  friend bool operator==(const Message&, const Message&) = default;
};

// A window procedure; replacing one hands back the previous so it can be chained.
using WindowProcedure = std::function<std::int64_t(const Message&)>;

// Message ids with a meaning fixed by the desktop.
namespace msg {
inline constexpr std::uint32_t kNull = 0x0000;
inline constexpr std::uint32_t kQuit = 0x0012;
inline constexpr std::uint32_t kInput = 0x00FF;
inline constexpr std::uint32_t kKeyDown = 0x0100;
inline constexpr std::uint32_t kKeyUp = 0x0101;
inline constexpr std::uint32_t kSysKeyDown = 0x0104;
inline constexpr std::uint32_t kSysKeyUp = 0x0105;
inline constexpr std::uint32_t kMouseMove = 0x0200;
inline constexpr std::uint32_t kLeftButtonDown = 0x0201;
inline constexpr std::uint32_t kLeftButtonUp = 0x0202;
inline constexpr std::uint32_t kRightButtonDown = 0x0204;
inline constexpr std::uint32_t kRightButtonUp = 0x0205;
inline constexpr std::uint32_t kMiddleButtonDown = 0x0207;
inline constexpr std::uint32_t kMiddleButtonUp = 0x0208;
inline constexpr std::uint32_t kSessionChange = 0x02B1;
inline constexpr std::uint32_t kHotkey = 0x0312;
// First id free for a program's own messages.
inline constexpr std::uint32_t kApp = 0x8000;
// Registered (named) messages take ids from this range.
inline constexpr std::uint32_t kFirstRegistered = 0xC000;
inline constexpr std::uint32_t kLastRegistered = 0xFFFF;

// wParam of kSessionChange.
inline constexpr std::uint64_t kSessionLock = 7;
inline constexpr std::uint64_t kSessionUnlock = 8;

// wParam of kInput: the input arrived while the sink was in the foreground, or in the background.
inline constexpr std::uint64_t kInputForeground = 0;
inline constexpr std::uint64_t kInputBackground = 1;
}  // namespace msg

// Virtual key codes. Letters and digits are their upper-case ASCII codes.
namespace vk {
inline constexpr std::uint32_t kLeftButton = 0x01;
inline constexpr std::uint32_t kRightButton = 0x02;
inline constexpr std::uint32_t kMiddleButton = 0x04;
inline constexpr std::uint32_t kShift = 0x10;
inline constexpr std::uint32_t kControl = 0x11;
inline constexpr std::uint32_t kAlt = 0x12;
inline constexpr std::uint32_t kLeftWin = 0x5B;
inline constexpr std::uint32_t kRightWin = 0x5C;
inline constexpr std::uint32_t kLeftShift = 0xA0;
inline constexpr std::uint32_t kRightShift = 0xA1;
inline constexpr std::uint32_t kLeftControl = 0xA2;
inline constexpr std::uint32_t kRightControl = 0xA3;
inline constexpr std::uint32_t kLeftAlt = 0xA4;
inline constexpr std::uint32_t kRightAlt = 0xA5;
}  // namespace vk

// Extended window styles (the bits the program reads or writes).
namespace exstyle {
inline constexpr std::uint32_t kTopmost = 0x00000008;
inline constexpr std::uint32_t kTransparent = 0x00000020;
inline constexpr std::uint32_t kToolWindow = 0x00000080;
inline constexpr std::uint32_t kLayered = 0x00080000;
}  // namespace exstyle

// Modifiers of a system hotkey.
namespace hotkey_mod {
inline constexpr std::uint32_t kAlt = 0x0001;
inline constexpr std::uint32_t kControl = 0x0002;
inline constexpr std::uint32_t kShift = 0x0004;
inline constexpr std::uint32_t kWin = 0x0008;
// Auto-repeat of a held key does not fire the hotkey again.
inline constexpr std::uint32_t kNoRepeat = 0x4000;
}  // namespace hotkey_mod

}  // namespace tovik::platform
