// The over-desktop test: the window under the point when it is a foreign
// window with a real frame, else the first foreign window of the z-order that
// covers the point, passing over ghosts (windows without a frame).
#include "hooks/desktop_detection.hpp"

#include <array>
#include <fmt/format.h>

#include "core/debug_log.hpp"
#include "support/text.hpp"

namespace tovik::hooks {

namespace {

constexpr std::size_t kClassNameUnits = 128;

// Compared whole and case-sensitively, so a longer name that merely starts with one of these does
// not match.
constexpr std::array<std::u16string_view, 4> kShellClasses = {u"Shell_TrayWnd", u"Shell_SecondaryTrayWnd",
                                                             u"Progman", u"WorkerW"};

std::u16string class_name_of(platform::Desktop& desktop, platform::WindowHandle window) {
  auto name = desktop.class_name(window);
  // A window whose class cannot be read gets an empty name. That matches no shell class, so it
  // counts as an ordinary window.
  if (!name) return {};
  if (name->size() > kClassNameUnits) name->resize(kClassNameUnits);
  return std::move(*name);
}

bool has_frame(platform::Desktop& desktop, platform::WindowHandle window) {
  auto frame = desktop.extended_frame_bounds(window);
  // Bounds that cannot be read count as no frame, the same as empty ones.
  return frame && !frame->empty();
}

}  // namespace

bool is_shell_window(platform::Desktop& desktop, platform::WindowHandle window) {
  const std::u16string name = class_name_of(desktop, window);
  for (std::u16string_view shell : kShellClasses) {
    if (name == shell) return true;
  }
  return false;
}

// The text is also what replace_if_new compares, so a window that moves or resizes is logged
// again. An unreadable style is shown as 0x0.
std::string describe_window(platform::Desktop& desktop, platform::WindowHandle window, platform::Rect rect) {
  const auto style = desktop.extended_style(window);
  return fmt::format("{} pid={} ex=0x{:x} rect=({},{},{}x{})",
                     support::utf16_to_utf8_lossy(class_name_of(desktop, window)),
                     desktop.window_owner(window).process_id, style ? *style : 0u, rect.left, rect.top,
                     static_cast<std::int64_t>(rect.right) - rect.left,
                     static_cast<std::int64_t>(rect.bottom) - rect.top);
}

// A direct answer is stored and returned. A fallback answer never changes the store and yields to
// it: with 1 stored, a fallback "not over" still returns true. Any stored value other than 0 or 1
// means there is no remembered answer, and only then does the fallback's own count.
bool apply_sticky_rule(std::atomic<std::uint8_t>& sticky, OverDesktopAnswer answer) {
  if (!answer.viaFallback) {
    sticky.store(answer.over ? 1 : 0);
    return answer.over;
  }
  const std::uint8_t stored = sticky.load();
  if (stored == 0 || stored == 1) return stored == 1;
  return answer.over;
}

DesktopDetection::DesktopDetection(platform::Desktop& desktop, platform::Processes& processes,
                                   std::function<void(std::string_view)> debug)
    : desktop_(desktop), processes_(processes), debug_(std::move(debug)) {
  if (!debug_) debug_ = [](std::string_view line) { core::debug_log(line); };
}

// Compares and stores under one lock, so of several threads bringing the same new text only one
// gets true. The first text always counts as new because the optional starts empty. Only the
// latest text is kept, so two alternating windows are logged each time.
bool DesktopDetection::replace_if_new(std::mutex& mutex, std::optional<std::string>& last,
                                      const std::string& text) {
  std::lock_guard hold(mutex);
  if (last == text) return false;
  last = text;
  return true;
}

// Passes over windows that are hidden, minimised, click-through, cloaked, of this process or
// carrying the tag property. A style or cloak state that cannot be read does not exclude a window.
bool DesktopDetection::skipped_by_walk(platform::WindowHandle window, std::uint32_t self) {
  if (!desktop_.is_visible(window) || desktop_.is_minimized(window)) return true;
  const auto style = desktop_.extended_style(window);
  if (style && (*style & platform::exstyle::kTransparent)) return true;
  const auto cloaked = desktop_.is_cloaked(window);
  if (cloaked && *cloaked) return true;
  if (desktop_.window_owner(window).process_id == self) return true;
  return desktop_.property(window, kWindowTagProperty).has_value();
}

OverDesktopAnswer DesktopDetection::is_over_desktop_at(platform::Point point) {
  const std::uint32_t self = processes_.current_process_id();

  const platform::WindowHandle under = desktop_.window_at_point(point);
  if (under) {
    // The point may hit a child control, while owner, tag and frame are judged on the top-level
    // window.
    platform::WindowHandle root = desktop_.root_ancestor(under);
    if (!root) root = under;
    const std::uint32_t owner = desktop_.window_owner(root).process_id;
    // An unknown owner (0), an own or tagged window, or one without a frame settles nothing here,
    // and the walk below decides.
    if (owner != 0 && owner != self && !desktop_.property(root, kWindowTagProperty) && has_frame(desktop_, root)) {
      return {is_shell_window(desktop_, root), false};
    }
  }

  // Goes from the top of the z-order down, so the first framed window covering the point wins and
  // those beneath it are not looked at.
  for (platform::WindowHandle w = desktop_.top_window(); w; w = desktop_.next_window(w)) {
    if (skipped_by_walk(w, self)) continue;
    const auto rect = desktop_.window_rect(w);
    if (!rect || !rect->contains(point)) continue;
    if (has_frame(desktop_, w)) {
      log_desktop_shell_culprit(w, point, *rect);
      return {is_shell_window(desktop_, w), true};
    }
    const std::string ghost = describe_window(desktop_, w, *rect);
    if (replace_if_new(ghost_mutex_, lastGhostText_, ghost)) {
      debug_(fmt::format("desktop-shell ghost skip @({},{}) : {}", point.x, point.y, ghost));
    }
  }
  // No framed foreign window covers the point, so it is over the desktop. This counts as a direct
  // answer, which apply_sticky_rule stores.
  return {true, false};
}

void DesktopDetection::log_desktop_shell_culprit(platform::WindowHandle window, platform::Point point,
                                                 platform::Rect rect) {
  const std::string culprit = describe_window(desktop_, window, rect);
  if (replace_if_new(culprit_mutex_, lastCulpritText_, culprit)) {
    debug_(fmt::format("desktop-shell fallback culprit @({},{}) : {}", point.x, point.y, culprit));
  }
}

}  // namespace tovik::hooks
