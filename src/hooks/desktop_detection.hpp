// Whether a point of the screen lies over the desktop (the wallpaper or a
// taskbar) rather than over another application's window. The pet's own
// windows never count: the answer comes from what lies beneath them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "platform/processes.hpp"
#include "platform/types.hpp"

namespace tovik::hooks {

// The property that marks this program's windows for the desktop tests.
inline constexpr std::string_view kWindowTagProperty = "TovikFelbaWndTag";

struct OverDesktopAnswer {
  bool over = true;
  // The answer came from the z-order walk, not from the window under the point.
  bool viaFallback = false;
  friend bool operator==(const OverDesktopAnswer&, const OverDesktopAnswer&) = default;
};

// A taskbar or the wallpaper, by its class name.
bool is_shell_window(platform::Desktop& desktop, platform::WindowHandle window);

// "{class} pid={pid} ex=0x{style} rect=({left},{top},{width}x{height})", for the debug log.
std::string describe_window(platform::Desktop& desktop, platform::WindowHandle window, platform::Rect rect);

// The sticky rule: a direct answer is stored and used; a fallback answer gives
// way to a stored direct one (0 or 1), and stands while none was stored.
bool apply_sticky_rule(std::atomic<std::uint8_t>& sticky, OverDesktopAnswer answer);

class DesktopDetection {
 public:
  // `debug` receives the ghost and culprit lines; the process's debug log when unset.
  DesktopDetection(platform::Desktop& desktop, platform::Processes& processes,
                   std::function<void(std::string_view)> debug);
  DesktopDetection(const DesktopDetection&) = delete;
  DesktopDetection& operator=(const DesktopDetection&) = delete;

  // Callable from the UI and the gesture thread at once.
  OverDesktopAnswer is_over_desktop_at(platform::Point point);

  // Logs the window the walk settled on, once while it stays the same.
  void log_desktop_shell_culprit(platform::WindowHandle window, platform::Point point, platform::Rect rect);

 private:
  // Stores `text` and answers true when it differs from the last one kept.
  static bool replace_if_new(std::mutex& mutex, std::optional<std::string>& last, const std::string& text);
  bool skipped_by_walk(platform::WindowHandle window, std::uint32_t self);

  platform::Desktop& desktop_;
  platform::Processes& processes_;
  std::function<void(std::string_view)> debug_;
  std::mutex ghost_mutex_;
  std::optional<std::string> lastGhostText_;
  std::mutex culprit_mutex_;
  std::optional<std::string> lastCulpritText_;
};

}  // namespace tovik::hooks
