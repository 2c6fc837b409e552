// What the simulated desktop's record of another program's window is made of,
// read from the window manager's (EWMH) and the client's (ICCCM) properties,
// and the monitors' work areas. Pure translations, kept apart from Xlib.
//
// Stand-ins for notions of the target desktop: a window of the desktop type is
// the wallpaper's "Progman", a dock (panel) is the taskbar's "Shell_TrayWnd";
// utility, toolbar, menu and splash windows are tool windows; a window on
// another workspace is cloaked; a minimised one is hidden (_NET_WM_STATE_HIDDEN).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/types.hpp"

namespace tovik::platform::x11 {

inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

struct ForeignWindow {
  std::uint32_t process_id = 0;             // _NET_WM_PID; 0 when the client gives none
  std::vector<std::string> types;           // _NET_WM_WINDOW_TYPE atom names
  std::vector<std::string> states;          // _NET_WM_STATE atom names
  std::optional<std::uint32_t> desktop;     // _NET_WM_DESKTOP
  std::string title;                        // _NET_WM_NAME, else WM_NAME (UTF-8)
  std::string wm_class;                     // the class part of WM_CLASS
  Rect client;                              // the client area in root coordinates
  Rect extents;                             // _NET_FRAME_EXTENTS as left, top, right, bottom widths
};

// The record of one window; `current_desktop` is _NET_CURRENT_DESKTOP.
sim::SimWindowSpec model_window(const ForeignWindow& window, std::optional<std::uint32_t> current_desktop);

// Each monitor with its share of the work area (_NET_WORKAREA of the current
// workspace); a monitor the work area misses keeps its whole rectangle.
std::vector<MonitorInfo> monitors_with_work_area(const std::vector<Rect>& monitors,
                                                 std::optional<Rect> work_area);

}  // namespace tovik::platform::x11
