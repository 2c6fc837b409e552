// The cursor hit context.
#include "hooks/cursor_hit_context.hpp"

#include <algorithm>
#include <limits>

namespace tovik::hooks {

namespace {

// The page may send any 32-bit band, so the sums are made in 64 bits and
// brought back to the screen's 32-bit range.
std::int32_t clamp32(std::int64_t value) {
  // For example, 2147483647 + 10 stays at 2147483647 instead of wrapping to a negative coordinate.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

struct RectValues {
  std::int32_t x, y, width, height;
};

// Copies the shared atomics into plain values. A caller takes one copy and derives everything from
// it, so the reported window and the points tested belong together.
RectValues pet_rect(core::AppState& state) {
  return {state.petRect.x.load(), state.petRect.y.load(), state.petRect.width.load(), state.petRect.height.load()};
}

platform::Point window_centre(const RectValues& r) {
  // The half is rounded toward zero: x 100 with width 301 gives 250.
  return {clamp32(std::int64_t{r.x} + r.width / 2), clamp32(std::int64_t{r.y} + r.height / 2)};
}

platform::Point probe_point(core::AppState& state, const RectValues& r) {
  std::optional<core::HitBand> band;
  // The band is copied out, so the region's lock is released before the point is worked out.
  if (auto region = state.hitRegion.lock()) band = (*region)->band;
  if (!band) return window_centre(r);
  // The band is relative to the window's corner: window x 100, band x 20 and band width 60 give
  // 150.
  return {clamp32(std::int64_t{r.x} + band->x + band->width / 2),
          clamp32(std::int64_t{r.y} + band->y + band->height / 2)};
}

}  // namespace

platform::Point pet_probe_point(core::AppState& state) { return probe_point(state, pet_rect(state)); }

CursorHitContext get_cursor_hit_context(core::AppState& state, CursorHitPorts& ports) {
  CursorHitContext context;
  const RectValues r = pet_rect(state);
  context.windowX = r.x;
  context.windowY = r.y;
  context.windowWidth = r.width;
  context.windowHeight = r.height;

  // An unreadable cursor position counts as 0,0, and the desktop test below then runs at that
  // point.
  const platform::Point cursor = ports.input.cursor_position().value_or(platform::Point{0, 0});
  context.cursorX = cursor.x;
  context.cursorY = cursor.y;
  context.leftButtonDown = ports.input.is_key_down(platform::vk::kLeftButton);

  // Cursor and pet keep separate sticky answers, so a remembered answer for one never stands in
  // for the other.
  context.overDesktop = apply_sticky_rule(state.overDesktopSticky, ports.detection.is_over_desktop_at(cursor));
  context.petOverDesktop =
      apply_sticky_rule(state.petOverDesktopSticky, ports.detection.is_over_desktop_at(probe_point(state, r)));

  // Stays in use when no monitor is found and also when the monitor's details cannot be read.
  platform::Rect work = kFallbackWorkArea;
  if (auto monitor = ports.desktop.monitor_from_point(window_centre(r))) {
    if (auto info = ports.desktop.monitor_info(*monitor)) work = info->work_area;
  }
  context.workX = work.left;
  context.workY = work.top;
  // Edges become a size: left -1920 and right 0 give 1920.
  context.workWidth = clamp32(std::int64_t{work.right} - work.left);
  context.workHeight = clamp32(std::int64_t{work.bottom} - work.top);

  const double scale = state.scale_factor();
  // The comparison is also false for NaN, so the page gets a positive scale in every case.
  context.scaleFactor = scale > 0 ? scale : 1.0;
  context.gatePressed = ports.gate_held();
  context.hooksBlind = ports.hooks_blind();
  return context;
}

support::json::OrderedValue cursor_hit_context_json(const CursorHitContext& c) {
  // The ordered object keeps keys as first assigned, so a new field's line belongs at its place in
  // the struct.
  support::json::OrderedValue reply = support::json::OrderedValue::object();
  reply["cursorX"] = c.cursorX;
  reply["cursorY"] = c.cursorY;
  reply["windowX"] = c.windowX;
  reply["windowY"] = c.windowY;
  reply["windowWidth"] = c.windowWidth;
  reply["windowHeight"] = c.windowHeight;
  reply["scaleFactor"] = c.scaleFactor;
  reply["gatePressed"] = c.gatePressed;
  reply["leftButtonDown"] = c.leftButtonDown;
  reply["overDesktop"] = c.overDesktop;
  reply["hooksBlind"] = c.hooksBlind;
  reply["petOverDesktop"] = c.petOverDesktop;
  reply["workX"] = c.workX;
  reply["workY"] = c.workY;
  reply["workWidth"] = c.workWidth;
  reply["workHeight"] = c.workHeight;
  return reply;
}

}  // namespace tovik::hooks
