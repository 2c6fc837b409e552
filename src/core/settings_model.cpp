// The settings record's key table, defaults and sanitiser.
#include "core/settings_model.hpp"

#include <algorithm>
#include <cmath>

namespace tovik::core {

// Holds the table that ties each settings key to its record member, and the rules that bring a
// record into range. The macro takes key text and member pointer from one name, so the two cannot
// drift apart. Lookups by key scan the table, while positional readers index it. The sanitiser
// works directly on the record, with a fresh default record supplying its fallbacks.
#define TOVIK_FIELD(name) SettingsField{#name, &PetSettings::name}

// An entry's place here is its position in the array form, so inserting or reordering entries
// changes what existing arrays mean. The array size is fixed by kSettingsKeyCount: a surplus entry
// fails to compile, but a forgotten one leaves a last element with an empty key and a null member
// pointer.
const std::array<SettingsField, kSettingsKeyCount> kSettingsFields = {
    TOVIK_FIELD(petName),
    TOVIK_FIELD(petNames),
    TOVIK_FIELD(activePetId),
    TOVIK_FIELD(scale),
    TOVIK_FIELD(opacityPct),
    TOVIK_FIELD(brightness),
    TOVIK_FIELD(saturation),
    TOVIK_FIELD(contrast),
    TOVIK_FIELD(bubbleStyle),
    TOVIK_FIELD(bubbleFontSizePx),
    TOVIK_FIELD(bubbleMaxWidthPx),
    TOVIK_FIELD(roamMode),
    TOVIK_FIELD(walkingSpeedPx),
    TOVIK_FIELD(idleSelfPlay),
    TOVIK_FIELD(idleThresholdMs),
    TOVIK_FIELD(idleActionFrequencyMs),
    TOVIK_FIELD(idleAction),
    TOVIK_FIELD(clickActionMode),
    TOVIK_FIELD(clickAction),
    TOVIK_FIELD(clickActionPools),
    TOVIK_FIELD(moyudunAutoEnabled),
    TOVIK_FIELD(moyudunIntervalMin),
    TOVIK_FIELD(moyudunDurationMin),
    TOVIK_FIELD(bossKeyEnabled),
    TOVIK_FIELD(trayDisguiseEnabled),
    TOVIK_FIELD(language),
    TOVIK_FIELD(autoStart),
    TOVIK_FIELD(alwaysOnTop),
    TOVIK_FIELD(clickThroughEnabled),
    TOVIK_FIELD(reducedMotion),
    TOVIK_FIELD(starBadgeVisible),
    TOVIK_FIELD(linesEnabled),
    TOVIK_FIELD(gestureLinesEnabled),
    TOVIK_FIELD(sceneLinesEnabled),
    TOVIK_FIELD(timedLinesEnabled),
    TOVIK_FIELD(lineFrequencyMin),
    TOVIK_FIELD(mouthMode),
    TOVIK_FIELD(identity),
    TOVIK_FIELD(customLines),
    TOVIK_FIELD(lineBlacklist),
    TOVIK_FIELD(autoUpdateChecks),
    TOVIK_FIELD(petVisible),
    TOVIK_FIELD(onboardingSeen),
    TOVIK_FIELD(petX),
    TOVIK_FIELD(petY),
    TOVIK_FIELD(petAvatars),
    TOVIK_FIELD(petProfiles),
    TOVIK_FIELD(hiddenBundledPetIds),
    TOVIK_FIELD(danceSound),
    TOVIK_FIELD(accountToken),
    TOVIK_FIELD(accountName),
};

#undef TOVIK_FIELD

// The pointer refers to the static table, so it stays valid after the call and must not be freed.
const SettingsField* find_settings_field(std::string_view key) {
  for (const auto& field : kSettingsFields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

PetSettings default_settings() { return PetSettings{}; }

namespace {

void clamp_u32(std::uint32_t& value, std::uint32_t lo, std::uint32_t hi) { value = std::clamp(value, lo, hi); }
void clamp_u64(std::uint64_t& value, std::uint64_t lo, std::uint64_t hi) { value = std::clamp(value, lo, hi); }

// A NaN is in no range, and once in the record it would be written to the pages
// as null, which their reader refuses for these keys: every later save from a
// page would fail. It falls back to the key's default instead. The infinities
// clamp like any other out-of-range value.
void clamp_f64(double& value, double lo, double hi, double fallback) {
  // std::clamp would return a NaN unchanged, because every ordered comparison with it is false.
  if (std::isnan(value)) {
    value = fallback;
    return;
  }
  value = std::clamp(value, lo, hi);
}

}  // namespace

// Bounds are inclusive: an opacityPct of 5 becomes 20 and one of 100 stays. Of the strings, only
// activePetId and language are checked; the others, such as roamMode, pass as they are.
void sanitize_settings(PetSettings& s) {
  const PetSettings defaults;
  clamp_u32(s.opacityPct, 20, 100);
  clamp_u32(s.brightness, 20, 200);
  clamp_u32(s.contrast, 20, 200);
  clamp_u32(s.bubbleFontSizePx, 10, 24);
  clamp_u32(s.bubbleMaxWidthPx, 200, 480);
  clamp_u32(s.moyudunIntervalMin, 30, 120);
  clamp_u64(s.idleThresholdMs, 5000, 600000);
  clamp_u64(s.idleActionFrequencyMs, 5000, 600000);
  // The type is unsigned, so zero is already the lower bound and only the upper one needs
  // enforcing.
  s.saturation = std::min<std::uint32_t>(s.saturation, 200);
  clamp_u32(s.moyudunDurationMin, 1, 15);
  clamp_u32(s.lineFrequencyMin, 1, 60);
  clamp_f64(s.scale, 0.5, 3.0, defaults.scale);
  clamp_f64(s.walkingSpeedPx, 2.0, 16.0, defaults.walkingSpeedPx);
  if (s.activePetId.empty()) s.activePetId = std::string(kDefaultPetId);
  // The match is exact, so "EN" or an empty string also becomes "zh-CN".
  if (s.language != "en") s.language = "zh-CN";
}

PetSettings clone_settings(const PetSettings& settings) { return settings; }

}  // namespace tovik::core
