// The window whose top edge the pet walks along in the window-top roam mode:
// the foreground window when it is a big enough application window of another
// program, else the topmost such window.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/desktop.hpp"
#include "platform/processes.hpp"
#include "support/json.hpp"

namespace tovik::hooks {

inline constexpr std::int32_t kMinAnchorWidth = 480;
inline constexpr std::int32_t kMinAnchorHeight = 240;

// A window's extended frame bounds, physical pixels.
struct AnchorFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const AnchorFrame&, const AnchorFrame&) = default;
};

// The frame when the window qualifies: visible, not minimised, no tool
// window, no shell window, not cloaked, another program's, at least 480 x 240.
std::optional<AnchorFrame> is_top_anchor_candidate(platform::Desktop& desktop, platform::Processes& processes,
                                                   platform::WindowHandle window);

// The page command. Never fails.
std::optional<AnchorFrame> get_window_top_anchor(platform::Desktop& desktop, platform::Processes& processes);

// {x, y, width, height} in that order, or null.
support::json::OrderedValue anchor_json(const std::optional<AnchorFrame>& frame);

}  // namespace tovik::hooks
