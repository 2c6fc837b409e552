// Gesture rules over a trail of cursor samples.
#include "hooks/gesture_classifier.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovik::hooks {

namespace {

// Names the shape of a cursor trail by plain geometry, with no state kept between calls. Both
// classifiers try the circle first, then the zigzag, then the horizontal and the vertical swipe,
// and the first match wins. The circle test looks at the whole trail, the zigzag test counts turns
// in its last second, and the swipes look for a large distance covered in a short time. The time
// tests rely on samples being in order of t.
constexpr std::int64_t kMinGestureMs = 300;
constexpr std::int64_t kQuickPairMs = 300;
constexpr std::int64_t kRecentMs = 1000;
constexpr double kMinCircleExtent = 60;
constexpr double kMinCircleRadius = 30;
// With a mean radius of 100 px, no sample may come closer than 30 px to the centre.
constexpr double kMinRadiusShare = 0.3;
constexpr double kMinTurnShare = 0.85;
// About 258 degrees, so a circle need not be closed to count.
constexpr double kMinTurnRadians = 4.5;
constexpr double kZigzagAspect = 1.6;
constexpr double kZigzagTurnPx = 20;
constexpr double kZigzagLegPx = 100;
constexpr int kZigzagLegs = 3;
constexpr double kMinZigzagWidth = 60;
constexpr double kSwipeCrossLimit = 60;
constexpr double kSwipeHDistance = 200;
constexpr double kSwipeVDistance = 150;
constexpr std::size_t kMinSamples = 3;

struct Range {
  double low;
  double high;
  double span() const { return high - low; }
};

// Reads the first sample as the starting value, so the trail must not be empty; callers check that
// beforehand.
template <typename Axis>
Range range_of(const GestureTrail& trail, Axis axis) {
  Range r{axis(trail.front()), axis(trail.front())};
  for (const GesturePoint& p : trail) {
    r.low = std::min(r.low, axis(p));
    r.high = std::max(r.high, axis(p));
  }
  return r;
}

double x_of(const GesturePoint& p) { return p.x; }
double y_of(const GesturePoint& p) { return p.y; }

std::int64_t duration(const GestureTrail& trail) { return trail.back().t - trail.front().t; }

template <typename Axis>
double largest_quick_distance(const GestureTrail& trail, Axis axis) {
  double best = 0;
  for (std::size_t i = 0; i < trail.size(); ++i) {
    // The inner loop stops at the first sample more than 300 ms later, which is right only because
    // t never decreases. This also keeps the work per sample to a short window instead of the
    // whole trail.
    for (std::size_t j = i + 1; j < trail.size() && trail[j].t - trail[i].t <= kQuickPairMs; ++j) {
      best = std::max(best, std::abs(axis(trail[j]) - axis(trail[i])));
    }
  }
  return best;
}

// Legs of a back-and-forth over the x values: a leg counts when it turns after
// at least 100 px; moves back of under 20 px are jitter, and the last leg,
// still open, never counts.
int count_zigzag_legs(const GestureTrail& points) {
  // The x values 0, 120, 0, 120, 0 give 3 legs: the second sample sets the direction, and each of
  // the next three turns back by 120 px and closes a leg of 120 px. The final move to 0 is itself
  // still open.
  double start = points.front().x;
  double extreme = start;
  int direction = 0;
  int legs = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double x = points[i].x;
    if (direction == 0) {
      if (std::abs(x - start) >= kZigzagTurnPx) {
        direction = x > start ? 1 : -1;
        extreme = x;
      }
    } else if (direction * (x - extreme) >= 0) {
      extreme = x;
    } else if (std::abs(extreme - x) >= kZigzagTurnPx) {
      if (std::abs(extreme - start) >= kZigzagLegPx) ++legs;
      direction = -direction;
      // The next leg is measured from the turning point, not from the sample that revealed the
      // turn. A leg too short to count still resets the start and the direction.
      start = extreme;
      extreme = x;
    }
  }
  return legs;
}

}  // namespace

GestureTrail recent_samples_filter(const GestureTrail& trail) {
  GestureTrail recent;
  if (trail.empty()) return recent;
  const std::int64_t last = trail.back().t;
  for (const GesturePoint& p : trail) {
    if (last - p.t <= kRecentMs) recent.push_back(p);
  }
  return recent;
}

double largest_quick_x_distance(const GestureTrail& trail) { return largest_quick_distance(trail, x_of); }
double largest_quick_y_distance(const GestureTrail& trail) { return largest_quick_distance(trail, y_of); }

bool is_circle_gesture(const GestureTrail& trail) {
  if (trail.size() < kMinSamples) return false;
  if (duration(trail) < kMinGestureMs) return false;
  if (range_of(trail, x_of).span() < kMinCircleExtent || range_of(trail, y_of).span() < kMinCircleExtent) {
    return false;
  }
  const double n = static_cast<double>(trail.size());
  double cx = 0;
  double cy = 0;
  // The centre is the mean of the samples, so it leans towards the places where the cursor moved
  // slowly.
  for (const GesturePoint& p : trail) {
    cx += p.x;
    cy += p.y;
  }
  cx /= n;
  cy /= n;
  double radius_sum = 0;
  double radius_min = INFINITY;
  for (const GesturePoint& p : trail) {
    const double r = std::hypot(p.x - cx, p.y - cy);
    radius_sum += r;
    radius_min = std::min(radius_min, r);
  }
  const double radius_mean = radius_sum / n;
  // A trail that passes near its own centre, such as a straight stroke sampled along its length,
  // fails the closest-sample test.
  if (radius_mean < kMinCircleRadius || radius_min < kMinRadiusShare * radius_mean) return false;

  int positive = 0;
  int negative = 0;
  double turned = 0;
  double previous = std::atan2(trail.front().y - cy, trail.front().x - cx);
  for (std::size_t i = 1; i < trail.size(); ++i) {
    const double angle = std::atan2(trail[i].y - cy, trail[i].x - cx);
    double d = angle - previous;
    previous = angle;
    // Into (-pi, pi]: the step between two samples is the short way round.
    while (d > std::numbers::pi) d -= 2 * std::numbers::pi;
    while (d <= -std::numbers::pi) d += 2 * std::numbers::pi;
    // Steps without any change of angle count for neither side, so a resting cursor does not lower
    // the share.
    if (d > 0) ++positive;
    if (d < 0) ++negative;
    turned += d;
  }
  // Of 20 turning steps, 18 one way give 0.9 and pass, while 16 give 0.8 and fail. The inner max
  // avoids dividing by zero when no step turned; the share is then 0.
  const double share = static_cast<double>(std::max(positive, negative)) /
                       static_cast<double>(std::max(positive + negative, 1));
  return share >= kMinTurnShare && std::abs(turned) >= kMinTurnRadians;
}

bool is_zigzag_gesture(const GestureTrail& trail) {
  if (trail.empty()) return false;
  // The proportions are judged over the whole trail, the legs only over its last second. A trail
  // 100 px high must be at least 160 px wide.
  if (kZigzagAspect * range_of(trail, y_of).span() > range_of(trail, x_of).span()) return false;
  const GestureTrail recent = recent_samples_filter(trail);
  if (recent.size() < 4) return false;
  if (count_zigzag_legs(recent) < kZigzagLegs) return false;
  return range_of(recent, x_of).span() >= kMinZigzagWidth;
}

std::optional<std::string_view> classify_hold_gesture(const GestureTrail& trail) {
  if (trail.size() < kMinSamples) return std::nullopt;
  if (is_circle_gesture(trail)) return kGestureCircle;
  if (is_zigzag_gesture(trail)) return kGestureZigzag;
  // Placed after the zigzag test, so this limit holds back only the swipes; the circle test has
  // its own, and a zigzag may be named sooner.
  if (duration(trail) < kMinGestureMs) return std::nullopt;
  // A quick stroke 250 px wide and 80 px high is no swipe while the gate is held, but becomes one
  // in classify_release_gesture, which ignores the height.
  if (range_of(trail, y_of).span() < kSwipeCrossLimit && largest_quick_x_distance(trail) >= kSwipeHDistance) {
    return kGestureSwipeH;
  }
  if (range_of(trail, x_of).span() < kSwipeCrossLimit && largest_quick_y_distance(trail) >= kSwipeVDistance) {
    return kGestureSwipeV;
  }
  return std::nullopt;
}

std::optional<std::string_view> classify_release_gesture(const GestureTrail& trail) {
  if (trail.size() < kMinSamples) return std::nullopt;
  if (is_circle_gesture(trail)) return kGestureCircle;
  if (is_zigzag_gesture(trail)) return kGestureZigzag;
  // Horizontal is tried first, so a diagonal flick of 200 px on both axes within 300 ms is named
  // swipe-h.
  if (largest_quick_x_distance(trail) >= kSwipeHDistance) return kGestureSwipeH;
  if (largest_quick_y_distance(trail) >= kSwipeVDistance) return kGestureSwipeV;
  return std::nullopt;
}

}  // namespace tovik::hooks
