// The pet's hit region as rectangles over the pet window, for a window system
// that lets the cursor through a window by its input shape: presses inside the
// rectangles reach the pet, the rest of the window lets them through.
#pragma once

#include <cstdint>
#include <vector>

#include "core/hit_region.hpp"
#include "platform/types.hpp"

namespace tovik::hooks {

// Physical pixels from the window's outer top-left corner, cut to the window;
// a point lies in one of them exactly when hit_region_contains holds for it.
std::vector<platform::Rect> hit_region_rectangles(const core::PetHitRegion& region, std::int32_t window_width,
                                                  std::int32_t window_height);

// The same for the region the state holds now (waiting for its lock); none
// while the lock is poisoned.
std::vector<platform::Rect> current_hit_region_rectangles(core::InputState& state);

}  // namespace tovik::hooks
