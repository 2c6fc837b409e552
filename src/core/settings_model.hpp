// The user's settings: one plain record of 51 keys, the same camelCase names in
// settings.toml and in the pages' JSON, with their defaults and the sanitiser
// every stored or saved record passes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/pet_profile.hpp"

namespace tovik::core {

inline constexpr std::string_view kDefaultPetId = "zestimor";

using StringMap = std::map<std::string, std::string>;
using StringList = std::vector<std::string>;
using StringListMap = std::map<std::string, StringList>;
using PetProfileMap = std::map<std::string, core::PetProfile>;

// Field names are the settings keys themselves, so that a key in a file, a page
// and the code reads the same everywhere.
struct PetSettings {
  std::string petName = "泽斯莫";
  StringMap petNames;
  std::string activePetId = std::string(kDefaultPetId);
  double scale = 1.0;
  std::uint32_t opacityPct = 85;
  std::uint32_t brightness = 100;
  std::uint32_t saturation = 100;
  std::uint32_t contrast = 100;
  std::string bubbleStyle = "soft";
  std::uint32_t bubbleFontSizePx = 14;
  std::uint32_t bubbleMaxWidthPx = 292;
  std::string roamMode = "fixed";
  double walkingSpeedPx = 4.0;
  bool idleSelfPlay = true;
  std::uint64_t idleThresholdMs = 45000;
  std::uint64_t idleActionFrequencyMs = 120000;
  std::string idleAction = "random";
  std::string clickActionMode = "random";
  std::string clickAction = "waving";
  StringListMap clickActionPools;
  bool moyudunAutoEnabled = true;
  std::uint32_t moyudunIntervalMin = 45;
  std::uint32_t moyudunDurationMin = 1;
  bool bossKeyEnabled = true;
  bool trayDisguiseEnabled = true;
  std::string language = "zh-CN";
  bool autoStart = false;
  bool alwaysOnTop = true;
  bool clickThroughEnabled = true;
  bool reducedMotion = false;
  bool starBadgeVisible = true;
  bool linesEnabled = true;
  bool gestureLinesEnabled = true;
  bool sceneLinesEnabled = true;
  bool timedLinesEnabled = true;
  std::uint32_t lineFrequencyMin = 2;
  std::string mouthMode = "coasting";
  std::string identity = "worker";
  StringList customLines;
  StringList lineBlacklist;
  bool autoUpdateChecks = true;
  bool petVisible = true;
  bool onboardingSeen = false;
  std::optional<double> petX;
  std::optional<double> petY;
  StringMap petAvatars;
  PetProfileMap petProfiles;
  StringList hiddenBundledPetIds;
  bool danceSound = false;
  std::string accountToken;
  std::string accountName;

  // Field-wise; NaN floats compare unequal, as floats do.
  bool operator==(const PetSettings&) const = default;
};

// One settings key: its name and the member it names. The readers and writers of
// both forms walk this table, so the key set and its order live in one place.
using SettingsMember =
    std::variant<std::string PetSettings::*, bool PetSettings::*, std::uint32_t PetSettings::*,
                 std::uint64_t PetSettings::*, double PetSettings::*,
                 std::optional<double> PetSettings::*, StringMap PetSettings::*,
                 StringListMap PetSettings::*, StringList PetSettings::*,
                 PetProfileMap PetSettings::*>;

struct SettingsField {
  std::string_view key;
  SettingsMember member;
};

inline constexpr std::size_t kSettingsKeyCount = 51;

// In record order: the order of settings.toml and of the positional page form.
extern const std::array<SettingsField, kSettingsKeyCount> kSettingsFields;

// The key whose stored form differs from the one held (protected on disk, a
// boolean for the pages) and which every reader takes from any value.
inline constexpr std::string_view kAccountTokenKey = "accountToken";

// The field of `key`, or nullptr when the key is not a settings key (exact,
// case-sensitive match).
const SettingsField* find_settings_field(std::string_view key);

PetSettings default_settings();

// Puts every value into its range; idempotent, never fails.
void sanitize_settings(PetSettings& settings);

PetSettings clone_settings(const PetSettings& settings);

}  // namespace tovik::core
