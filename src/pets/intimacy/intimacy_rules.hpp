// The rule that turns one interaction into a change of a pet's intimacy: each
// kind has a delta and a daily cap on the sum of the absolute amounts applied,
// the day's counts start over when the local date changes, and the score stays
// within 0..500, shown as one to five stars.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/intimacy_store.hpp"
#include "platform/clock.hpp"

namespace tovik::pets {

inline constexpr double kMaxIntimacyScore = 500.0;

struct IntimacyKind {
  std::string_view name;  // case-sensitive
  double delta;
  double dailyCap;
};

inline constexpr std::array<IntimacyKind, 6> kIntimacyKinds = {{
    {"line", 0.5, 5},
    {"drag", -1, 10},
    {"hover", 1, 10},
    {"neglect", -1, 3},
    {"accompany", 1, 8},
    {"doubleClick", 1, 5},
}};

// The kind of that exact name, or none.
const IntimacyKind* find_intimacy_kind(std::string_view name);

// Today in the local time zone, "%Y-%m-%d".
std::string today_local_date(platform::Clock& clock);

// The score limited to 0..500 (a NaN counts as 0).
double clamp_intimacy_score(double score);

// How many of the thresholds 0, 50, 150, 300, 500 the score reaches; at least 1.
std::uint32_t intimacy_stars(double score);

// Applies one interaction of `kind` on `today` to the record. None for a kind
// outside the table (the record is untouched); otherwise the amount applied
// within the day's cap, before the score is clamped: a "drag" at score 0
// returns -1 and uses one unit of the day's allowance while the score stays 0.
std::optional<double> apply_intimacy_event(core::PetIntimacy& record, std::string_view kind, std::string_view today);

}  // namespace tovik::pets
