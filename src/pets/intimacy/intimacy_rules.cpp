// The intimacy rule.
#include "pets/intimacy/intimacy_rules.hpp"

#include <algorithm>
#include <cmath>

namespace tovik::pets {

// The pointer leads into the constant table, so it stays valid for the whole run and nobody frees
// it.
const IntimacyKind* find_intimacy_kind(std::string_view name) {
  auto it = std::ranges::find(kIntimacyKinds, name, &IntimacyKind::name);
  return it == kIntimacyKinds.end() ? nullptr : &*it;
}

std::string today_local_date(platform::Clock& clock) { return clock.local_date(); }

double clamp_intimacy_score(double score) {
  // The negated comparison also catches a NaN, which fails every comparison and would slip past a
  // plain "score <= 0".
  if (!(score > 0.0)) return 0.0;
  return std::min(score, kMaxIntimacyScore);
}

std::uint32_t intimacy_stars(double score) {
  constexpr double kThresholds[] = {0, 50, 150, 300, 500};
  std::uint32_t stars = 0;
  for (double threshold : kThresholds) {
    if (score >= threshold) ++stars;
  }
  // A negative score or a NaN reaches no threshold and still shows one star; 150 reaches 0, 50 and
  // 150 and shows three.
  return std::max<std::uint32_t>(stars, 1);
}

std::optional<double> apply_intimacy_event(core::PetIntimacy& record, std::string_view kind, std::string_view today) {
  const IntimacyKind* rule = find_intimacy_kind(kind);
  if (!rule) return std::nullopt;

  double used = 0.0;
  if (record.lastDay != today) {
    // A new day starts every kind's allowance over, not only this kind's.
    record.dayCounts.clear();
    record.lastDay = std::string(today);
  } else if (auto it = record.dayCounts.find(std::string(kind)); it != record.dayCounts.end()) {
    used = it->second;
  }

  // The outer max keeps a count already above the cap from giving a negative allowance.
  const double remaining = std::max(rule->dailyCap - used, 0.0);
  const double applied = rule->delta > 0 ? std::min(rule->delta, remaining) : std::max(rule->delta, -remaining);
  if (applied == 0.0) return 0.0;

  // The count adds up amounts, not events: a "line" adds 0.5, so ten of them use up its cap of 5.
  record.dayCounts[std::string(kind)] = used + std::abs(applied);
  record.score = clamp_intimacy_score(record.score + applied);
  return applied;
}

}  // namespace tovik::pets
