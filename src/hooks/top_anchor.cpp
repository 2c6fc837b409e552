// The window-top anchor: the foreground window, else a walk of the z-order.
#include "hooks/top_anchor.hpp"

#include <limits>

#include "hooks/desktop_detection.hpp"

namespace tovik::hooks {

// The cheap refusals come first and each one ends the check, so the frame is measured just for a
// window that passed the rest.
std::optional<AnchorFrame> is_top_anchor_candidate(platform::Desktop& desktop, platform::Processes& processes,
                                                   platform::WindowHandle window) {
  if (!window || !desktop.is_window(window)) return std::nullopt;
  if (!desktop.is_visible(window) || desktop.is_minimized(window)) return std::nullopt;
  const auto style = desktop.extended_style(window);
  // A style that could not be read does not rule the window out; only a tool-window bit actually
  // seen does.
  if (style && (*style & platform::exstyle::kToolWindow)) return std::nullopt;
  if (is_shell_window(desktop, window)) return std::nullopt;
  const auto cloaked = desktop.is_cloaked(window);  // unreadable counts as not cloaked
  if (cloaked && *cloaked) return std::nullopt;
  // Id 0 stands for an owner that could not be told. The program's own windows are refused too, or
  // the pet could anchor to one of them.
  const std::uint32_t owner = desktop.window_owner(window).process_id;
  if (owner == 0 || owner == processes.current_process_id()) return std::nullopt;
  const auto frame = desktop.extended_frame_bounds(window);
  if (!frame || frame->empty()) return std::nullopt;
  // In 64 bits: a frame spanning more than the 32-bit range is no anchor either.
  const std::int64_t width = static_cast<std::int64_t>(frame->right) - frame->left;
  const std::int64_t height = static_cast<std::int64_t>(frame->bottom) - frame->top;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // The upper bound keeps the casts below lossless. A frame from left -100 to right 380 is 480
  // wide and just passes; one from -2000000000 to 2000000000 is 4000000000 wide and is refused.
  if (width < kMinAnchorWidth || height < kMinAnchorHeight || width > kMax || height > kMax) return std::nullopt;
  return AnchorFrame{frame->left, frame->top, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

std::optional<AnchorFrame> get_window_top_anchor(platform::Desktop& desktop, platform::Processes& processes) {
  const platform::WindowHandle foreground = desktop.foreground_window();
  if (auto frame = is_top_anchor_candidate(desktop, processes, foreground)) return frame;
  // Goes from the top of the z-order downwards, so the first window that qualifies is the topmost
  // one; a null handle ends the walk.
  for (platform::WindowHandle w = desktop.top_window(); w; w = desktop.next_window(w)) {
    // Already refused above.
    if (w == foreground) continue;
    if (auto frame = is_top_anchor_candidate(desktop, processes, w)) return frame;
  }
  return std::nullopt;
}

support::json::OrderedValue anchor_json(const std::optional<AnchorFrame>& frame) {
  if (!frame) return nullptr;
  support::json::OrderedValue reply = support::json::OrderedValue::object();
  reply["x"] = frame->x;
  reply["y"] = frame->y;
  reply["width"] = frame->width;
  reply["height"] = frame->height;
  return reply;
}

}  // namespace tovik::hooks
