// What the pet page needs each time it decides whether the pet window lets the
// mouse through: the cursor, the pet window, the gate and the left button,
// whether the cursor and the pet stand over the desktop, whether the hooks can
// be trusted, and the work area of the pet's monitor.
#pragma once

#include <cstdint>
#include <functional>

#include "core/app_state.hpp"
#include "hooks/desktop_detection.hpp"
#include "platform/desktop.hpp"
#include "platform/input.hpp"
#include "support/json.hpp"

namespace tovik::hooks {

// When no monitor holds the pet window's centre.
inline constexpr platform::Rect kFallbackWorkArea{0, 0, 1920, 1040};

struct CursorHitContext {
  std::int32_t cursorX = 0;
  std::int32_t cursorY = 0;
  std::int32_t windowX = 0;
  std::int32_t windowY = 0;
  std::int32_t windowWidth = 0;
  std::int32_t windowHeight = 0;
  double scaleFactor = 1.0;
  bool gatePressed = false;
  bool leftButtonDown = false;
  bool overDesktop = false;
  bool hooksBlind = false;
  bool petOverDesktop = false;
  std::int32_t workX = 0;
  std::int32_t workY = 0;
  std::int32_t workWidth = 0;
  std::int32_t workHeight = 0;
  friend bool operator==(const CursorHitContext&, const CursorHitContext&) = default;
};

struct CursorHitPorts {
  platform::Desktop& desktop;
  platform::Input& input;
  DesktopDetection& detection;
  // The gate rule for the left Ctrl alone, now.
  std::function<bool()> gate_held;
  // The hooks went silent, or the foreground is elevated.
  std::function<bool()> hooks_blind;
};

// The page command. Never fails; writes the two sticky answers of the state.
CursorHitContext get_cursor_hit_context(core::AppState& state, CursorHitPorts& ports);

// Every key in declaration order.
support::json::OrderedValue cursor_hit_context_json(const CursorHitContext& context);

// Where the pet stands for the desktop test: the hit band's centre, or the
// window's while there is no band (or the region cannot be read).
platform::Point pet_probe_point(core::AppState& state);

}  // namespace tovik::hooks
