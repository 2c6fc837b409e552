// Gesture rules on recorded trails, each shape just inside and just outside
// its thresholds.
#include "hooks/gesture_classifier.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tovik::hooks {
namespace {

using std::numbers::pi;

double radians(double degrees) { return degrees * pi / 180; }

// n samples along an elliptical arc from angle a0, sweeping `sweep`, over `ms`.
GestureTrail arc(double rx, double ry, double a0, double sweep, std::int64_t ms, int n = 25) {
  GestureTrail trail;
  for (int i = 0; i < n; ++i) {
    const double a = a0 + sweep * i / (n - 1);
    trail.push_back({500 + rx * std::cos(a), 500 + ry * std::sin(a),
                     static_cast<std::int64_t>(std::llround(static_cast<double>(ms) * i / (n - 1)))});
  }
  return trail;
}

GestureTrail circle(std::int64_t ms) { return arc(100, 100, 0, 2 * pi, ms); }

// A circle whose first `back` steps turn a little the wrong way.
GestureTrail jittered_circle(int back) {
  GestureTrail trail;
  const int n = 41;
  const double step = 2 * pi * 1.2 / (n - 1);
  double a = 0;
  for (int i = 0; i < n; ++i) {
    trail.push_back({500 + 100 * std::cos(a), 500 + 100 * std::sin(a), i * 15});
    a += i < back ? -0.2 * step : step;
  }
  return trail;
}

// Nearly a whole circle with one sample pulled towards the centre.
GestureTrail circle_with_dent(double factor) {
  GestureTrail trail = arc(100, 100, 0, 2 * pi * 23 / 24, 600, 24);
  trail[6].x = 500 + (trail[6].x - 500) * factor;
  trail[6].y = 500 + (trail[6].y - 500) * factor;
  return trail;
}

// Horizontal strokes back and forth between x 300 and 300 + length, samples
// 15 px apart; one sample lifted by `lift` px.
GestureTrail zigzag(int strokes, double length, std::int64_t stroke_ms, double lift = 0) {
  GestureTrail trail;
  const int steps = static_cast<int>(std::ceil(length / 15));
  std::int64_t t = 0;
  trail.push_back({300, 500, 0});
  for (int s = 0; s < strokes; ++s) {
    const double from = s % 2 == 0 ? 300 : 300 + length;
    const double to = s % 2 == 0 ? 300 + length : 300;
    for (int i = 1; i <= steps; ++i) {
      const double x = from + (to - from) * std::min(1.0, 15.0 * i / length);
      t = s * stroke_ms + stroke_ms * i / steps;
      trail.push_back({x, 500, t});
    }
  }
  trail[trail.size() / 2].y += lift;
  return trail;
}

GestureTrail points(std::initializer_list<GesturePoint> list) { return GestureTrail(list); }

struct ShapeCase {
  std::string name;
  GestureTrail trail;
  bool expected;
};

class CircleRule : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CircleRule, NamesCirclesAtItsThresholds) {
  EXPECT_EQ(is_circle_gesture(GetParam().trail), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trails, CircleRule,
    ::testing::Values(ShapeCase{"full_circle", circle(600), true},
                      ShapeCase{"drawn_in_300_ms", circle(300), true},
                      ShapeCase{"drawn_in_299_ms", circle(299), false},
                      ShapeCase{"ellipse_60_px_wide", arc(30, 100, 0, 2 * pi, 600), true},
                      ShapeCase{"ellipse_59_px_wide", arc(29.5, 100, 0, 2 * pi, 600), false},
                      ShapeCase{"ellipse_59_px_high", arc(100, 29.5, 0, 2 * pi, 600), false},
                      // The turn is measured around the samples' mean, so an arc of 215
                      // degrees turns just over 4.5 radians and one of 213 just under.
                      ShapeCase{"arc_turning_4_507", arc(100, 100, 0, radians(215), 600), true},
                      ShapeCase{"arc_turning_4_491", arc(100, 100, 0, radians(213), 600), false},
                      ShapeCase{"counter_clockwise", arc(100, 100, 0, -2 * pi, 600), true},
                      // 34 of 40 steps one way is exactly the 0.85 share; 33 is less.
                      ShapeCase{"share_0_85", jittered_circle(6), true},
                      ShapeCase{"share_0_825", jittered_circle(7), false},
                      // The smallest radius against 0.3 of the mean (about 29.1 px here).
                      ShapeCase{"dent_to_31_px", circle_with_dent(0.28), true},
                      ShapeCase{"dent_to_28_px", circle_with_dent(0.25), false},
                      ShapeCase{"two_points", points({{0, 0, 0}, {100, 100, 400}}), false}),
    [](const auto& info) { return info.param.name; });

class ZigzagRule : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ZigzagRule, CountsTurnsWithinTheLastSecond) {
  EXPECT_EQ(is_zigzag_gesture(GetParam().trail), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trails, ZigzagRule,
    ::testing::Values(ShapeCase{"four_strokes_of_120", zigzag(4, 120, 200), true},
                      ShapeCase{"three_strokes_of_120", zigzag(3, 120, 200), false},
                      ShapeCase{"four_strokes_of_90", zigzag(4, 90, 200), false},
                      ShapeCase{"four_strokes_of_100", zigzag(4, 100, 200), true},
                      ShapeCase{"four_strokes_of_99", zigzag(4, 99, 200), false},
                      // 1.6 x the height may equal the width, never pass it.
                      ShapeCase{"height_75_of_width_120", zigzag(4, 120, 200, 75), true},
                      ShapeCase{"height_76_of_width_120", zigzag(4, 120, 200, 76), false},
                      // Strokes of 240 ms: all four within the second; of 300 ms the
                      // first one is partly older and too short to count.
                      ShapeCase{"four_strokes_in_960_ms", zigzag(4, 120, 240), true},
                      ShapeCase{"four_strokes_in_1200_ms", zigzag(4, 120, 300), false},
                      // Moves back of under 20 px do not turn a leg.
                      ShapeCase{"jitter_is_no_turn",
                                points({{300, 500, 0},
                                        {420, 500, 100},
                                        {405, 500, 120},
                                        {420, 500, 140},
                                        {405, 500, 160},
                                        {420, 500, 180},
                                        {300, 500, 300}}),
                                false}),
    [](const auto& info) { return info.param.name; });

struct ClassifyCase {
  std::string name;
  GestureTrail trail;
  std::optional<std::string_view> hold;
  std::optional<std::string_view> release;
};

class Classifiers : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classifiers, NameTheGestureWhileHeldAndOnRelease) {
  EXPECT_EQ(classify_hold_gesture(GetParam().trail), GetParam().hold);
  EXPECT_EQ(classify_release_gesture(GetParam().trail), GetParam().release);
}

INSTANTIATE_TEST_SUITE_P(
    Trails, Classifiers,
    ::testing::Values(
        ClassifyCase{"circle", circle(600), kGestureCircle, kGestureCircle},
        ClassifyCase{"zigzag", zigzag(4, 120, 200), kGestureZigzag, kGestureZigzag},
        ClassifyCase{"swipe_h_200_px", points({{0, 0, 0}, {100, 0, 150}, {200, 0, 300}}), kGestureSwipeH,
                     kGestureSwipeH},
        ClassifyCase{"swipe_h_199_px", points({{0, 0, 0}, {100, 0, 150}, {199, 0, 300}}), std::nullopt,
                     std::nullopt},
        // Only samples at most 300 ms apart make a quick distance.
        ClassifyCase{"swipe_h_over_301_ms", points({{0, 0, 0}, {100, 0, 150}, {200, 0, 301}}), std::nullopt,
                     std::nullopt},
        // While held a swipe needs 300 ms of trail; after the release it does not.
        ClassifyCase{"swipe_h_in_299_ms", points({{0, 0, 0}, {100, 0, 150}, {200, 0, 299}}), std::nullopt,
                     kGestureSwipeH},
        ClassifyCase{"swipe_h_drifting_59_px", points({{0, 0, 0}, {100, 59, 150}, {200, 0, 300}}),
                     kGestureSwipeH, kGestureSwipeH},
        ClassifyCase{"swipe_h_drifting_60_px", points({{0, 0, 0}, {100, 60, 150}, {200, 0, 300}}), std::nullopt,
                     kGestureSwipeH},
        ClassifyCase{"swipe_v_150_px", points({{0, 0, 0}, {0, 75, 150}, {0, 150, 300}}), kGestureSwipeV,
                     kGestureSwipeV},
        ClassifyCase{"swipe_v_149_px", points({{0, 0, 0}, {0, 75, 150}, {0, 149, 300}}), std::nullopt,
                     std::nullopt},
        ClassifyCase{"swipe_v_drifting_60_px", points({{0, 0, 0}, {60, 75, 150}, {0, 150, 300}}), std::nullopt,
                     kGestureSwipeV},
        // A 250 ms flick of 300 px: too short while held, a swipe once released.
        ClassifyCase{"flick_250_ms",
                     points({{0, 0, 0}, {60, 0, 50}, {120, 0, 100}, {180, 0, 150}, {240, 0, 200}, {300, 0, 250}}),
                     std::nullopt, kGestureSwipeH},
        ClassifyCase{"two_points", points({{0, 0, 0}, {400, 0, 100}}), std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(GestureHelpers, RecentSamplesAreAtMostOneSecondOlderThanTheLast) {
  const GestureTrail trail = points({{0, 0, 0}, {1, 0, 499}, {2, 0, 500}, {3, 0, 1500}});
  const GestureTrail recent = recent_samples_filter(trail);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent.front().t, 500);
  EXPECT_TRUE(recent_samples_filter({}).empty());
}

TEST(GestureHelpers, QuickDistanceLooksForwardWithin300Ms) {
  const GestureTrail trail = points({{0, 0, 0}, {50, 10, 100}, {-100, 0, 300}, {500, 0, 601}});
  EXPECT_EQ(largest_quick_x_distance(trail), 150);
  EXPECT_EQ(largest_quick_y_distance(trail), 10);
  EXPECT_EQ(largest_quick_x_distance(points({{5, 5, 0}})), 0);
}

}  // namespace
}  // namespace tovik::hooks
