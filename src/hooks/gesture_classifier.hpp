// Mouse gestures drawn while the gate is held: the trail of cursor samples and
// the rules that name a circle, a zigzag or a swipe in it, once while the gate
// is still held and once when it is released.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovik::hooks {

inline constexpr std::string_view kGestureCircle = "circle";
inline constexpr std::string_view kGestureZigzag = "zigzag";
inline constexpr std::string_view kGestureSwipeH = "swipe-h";
inline constexpr std::string_view kGestureSwipeV = "swipe-v";

// A cursor sample: physical screen pixels and monotonic milliseconds.
struct GesturePoint {
  double x = 0;
  double y = 0;
  std::int64_t t = 0;
};

// Samples in the order they were taken, so t never decreases along it.
using GestureTrail = std::vector<GesturePoint>;

// The samples at most 1000 ms older than the last one.
GestureTrail recent_samples_filter(const GestureTrail& trail);

// The largest |x_j - x_i| (or |y_j - y_i|) over the pairs i < j no more than
// 300 ms apart; 0 for fewer than two samples.
double largest_quick_x_distance(const GestureTrail& trail);
double largest_quick_y_distance(const GestureTrail& trail);

// At least 300 ms long, at least 60 px wide and high, roughly round around
// the samples' mean, and turning one way by at least 4.5 radians.
bool is_circle_gesture(const GestureTrail& trail);
// Mostly horizontal, with at least three turns of 100 px or more within the
// last second.
bool is_zigzag_gesture(const GestureTrail& trail);

// While the gate is held: a swipe also needs 300 ms of trail and less than
// 60 px across its axis.
std::optional<std::string_view> classify_hold_gesture(const GestureTrail& trail);
// After the release: the same shapes, swipes by their quick distance alone.
std::optional<std::string_view> classify_release_gesture(const GestureTrail& trail);

}  // namespace tovik::hooks
