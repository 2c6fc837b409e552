/*
 * Checks the settings record in memory: the limits sanitize_settings enforces, the table of field
 * keys, and the independence of a cloned record. The range checks are rows of a table run through
 * one loop, where a row changes a default record, has it sanitized and judges the outcome. The
 * other tests call the library directly. No test leaves state behind for another, so their order
 * does not matter.
 */
#include "core/settings_model.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include <gtest/gtest.h>

namespace tovik::core {
namespace {

// `set` changes a default record, `holds` judges it after sanitizing, and `name` is printed when a
// check fails. The rows' lambdas take `auto&`, which becomes a const reference in `holds`, so
// judging cannot alter the record.
struct SanitizeCase {
  const char* name;
  std::function<void(PetSettings&)> set;
  std::function<bool(const PetSettings&)> holds;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SanitizeSettings, PutsEveryKeyIntoItsRange) {
  // Both limits are inclusive: opacity 0 rises to 20 and 150 drops to 100, while 20 and 100 stay.
  // Saturation may go down to 0, unlike brightness and contrast. Infinities clamp to the nearer
  // limit; NaN has none and takes the default. Language is matched exactly, so EN and en-US both
  // fall back to zh-CN.
  const std::vector<SanitizeCase> cases = {
      {"opacity 0 -> 20", [](auto& s) { s.opacityPct = 0; }, [](auto& s) { return s.opacityPct == 20; }},
      {"opacity 150 -> 100", [](auto& s) { s.opacityPct = 150; }, [](auto& s) { return s.opacityPct == 100; }},
      {"opacity 20 stays", [](auto& s) { s.opacityPct = 20; }, [](auto& s) { return s.opacityPct == 20; }},
      {"opacity 100 stays", [](auto& s) { s.opacityPct = 100; }, [](auto& s) { return s.opacityPct == 100; }},
      {"brightness 0 -> 20", [](auto& s) { s.brightness = 0; }, [](auto& s) { return s.brightness == 20; }},
      {"brightness 999 -> 200", [](auto& s) { s.brightness = 999; }, [](auto& s) { return s.brightness == 200; }},
      {"contrast 1 -> 20", [](auto& s) { s.contrast = 1; }, [](auto& s) { return s.contrast == 20; }},
      {"saturation 0 stays", [](auto& s) { s.saturation = 0; }, [](auto& s) { return s.saturation == 0; }},
      {"saturation 250 -> 200", [](auto& s) { s.saturation = 250; }, [](auto& s) { return s.saturation == 200; }},
      {"font 9 -> 10", [](auto& s) { s.bubbleFontSizePx = 9; }, [](auto& s) { return s.bubbleFontSizePx == 10; }},
      {"font 25 -> 24", [](auto& s) { s.bubbleFontSizePx = 25; }, [](auto& s) { return s.bubbleFontSizePx == 24; }},
      {"width 100 -> 200", [](auto& s) { s.bubbleMaxWidthPx = 100; }, [](auto& s) { return s.bubbleMaxWidthPx == 200; }},
      {"width 500 -> 480", [](auto& s) { s.bubbleMaxWidthPx = 500; }, [](auto& s) { return s.bubbleMaxWidthPx == 480; }},
      {"scale 0.1 -> 0.5", [](auto& s) { s.scale = 0.1; }, [](auto& s) { return s.scale == 0.5; }},
      {"scale 5 -> 3", [](auto& s) { s.scale = 5.0; }, [](auto& s) { return s.scale == 3.0; }},
      {"scale +inf -> 3", [](auto& s) { s.scale = kInf; }, [](auto& s) { return s.scale == 3.0; }},
      {"scale -inf -> 0.5", [](auto& s) { s.scale = -kInf; }, [](auto& s) { return s.scale == 0.5; }},
      {"scale NaN -> default", [](auto& s) { s.scale = std::nan(""); }, [](auto& s) { return s.scale == 1.0; }},
      {"speed 1 -> 2", [](auto& s) { s.walkingSpeedPx = 1.0; }, [](auto& s) { return s.walkingSpeedPx == 2.0; }},
      {"speed 20 -> 16", [](auto& s) { s.walkingSpeedPx = 20.0; }, [](auto& s) { return s.walkingSpeedPx == 16.0; }},
      {"speed NaN -> default", [](auto& s) { s.walkingSpeedPx = -std::nan(""); },
       [](auto& s) { return s.walkingSpeedPx == 4.0; }},
      {"idle threshold 0 -> 5000", [](auto& s) { s.idleThresholdMs = 0; }, [](auto& s) { return s.idleThresholdMs == 5000; }},
      {"idle threshold 1e6 -> 600000", [](auto& s) { s.idleThresholdMs = 1000000; },
       [](auto& s) { return s.idleThresholdMs == 600000; }},
      {"idle frequency max u64 -> 600000", [](auto& s) { s.idleActionFrequencyMs = UINT64_MAX; },
       [](auto& s) { return s.idleActionFrequencyMs == 600000; }},
      {"duration 0 -> 1", [](auto& s) { s.moyudunDurationMin = 0; }, [](auto& s) { return s.moyudunDurationMin == 1; }},
      {"duration 16 -> 15", [](auto& s) { s.moyudunDurationMin = 16; }, [](auto& s) { return s.moyudunDurationMin == 15; }},
      {"line frequency 0 -> 1", [](auto& s) { s.lineFrequencyMin = 0; }, [](auto& s) { return s.lineFrequencyMin == 1; }},
      {"line frequency 61 -> 60", [](auto& s) { s.lineFrequencyMin = 61; }, [](auto& s) { return s.lineFrequencyMin == 60; }},
      {"interval 10 -> 30", [](auto& s) { s.moyudunIntervalMin = 10; }, [](auto& s) { return s.moyudunIntervalMin == 30; }},
      {"interval 200 -> 120", [](auto& s) { s.moyudunIntervalMin = 200; }, [](auto& s) { return s.moyudunIntervalMin == 120; }},
      {"empty pet id -> zestimor", [](auto& s) { s.activePetId = ""; }, [](auto& s) { return s.activePetId == "zestimor"; }},
      {"blank pet id stays", [](auto& s) { s.activePetId = " "; }, [](auto& s) { return s.activePetId == " "; }},
      {"language en stays", [](auto& s) { s.language = "en"; }, [](auto& s) { return s.language == "en"; }},
      {"language zh-CN stays", [](auto& s) { s.language = "zh-CN"; }, [](auto& s) { return s.language == "zh-CN"; }},
      {"language EN -> zh-CN", [](auto& s) { s.language = "EN"; }, [](auto& s) { return s.language == "zh-CN"; }},
      {"language en-US -> zh-CN", [](auto& s) { s.language = "en-US"; }, [](auto& s) { return s.language == "zh-CN"; }},
      {"language empty -> zh-CN", [](auto& s) { s.language = ""; }, [](auto& s) { return s.language == "zh-CN"; }},
      {"positions pass through", [](auto& s) { s.petX = -1e9; s.petY = kInf; },
       [](auto& s) { return s.petX == -1e9 && s.petY == kInf; }},
  };
  for (const auto& c : cases) {
    // A new record for each row keeps one row's value from leaking into the next.
    PetSettings settings = default_settings();
    c.set(settings);
    sanitize_settings(settings);
    EXPECT_TRUE(c.holds(settings)) << c.name;
    // A second pass must change nothing: 150 became 100, and 100 has to stay 100. NaN never equals
    // itself, so a scale still NaN would fail the comparison for that reason alone; the `holds`
    // check above judges that row.
    PetSettings again = settings;
    sanitize_settings(again);
    EXPECT_TRUE(again == settings || std::isnan(settings.scale)) << c.name << ": not idempotent";
  }
}

TEST(SanitizeSettings, LeavesTheDefaultsAlone) {
  PetSettings settings = default_settings();
  sanitize_settings(settings);
  // Passes only while the defaults lie inside their own ranges, so changing a default or a limit
  // can break it.
  EXPECT_EQ(settings, default_settings());
}

TEST(SettingsFields, NameEveryKeyOnceInRecordOrder) {
  // A set drops duplicates: among 51 entries, one repeated key would leave 50.
  std::set<std::string_view> keys;
  for (const auto& field : kSettingsFields) keys.insert(field.key);
  EXPECT_EQ(keys.size(), 51u);
  EXPECT_EQ(kSettingsFields.front().key, "petName");
  // Pins petX as the 44th entry, so a key inserted or removed ahead of it fails here even if both
  // ends stay put.
  EXPECT_EQ(kSettingsFields[43].key, "petX");
  EXPECT_EQ(kSettingsFields.back().key, "accountName");
  EXPECT_NE(find_settings_field("activePetId"), nullptr);
  // Lookup is by exact spelling; neither another case nor snake_case finds the field.
  EXPECT_EQ(find_settings_field("ActivePetId"), nullptr);
  EXPECT_EQ(find_settings_field("active_pet_id"), nullptr);
}

TEST(CloneSettings, SharesNothing) {
  PetSettings original = default_settings();
  original.petProfiles["cat"].tags = {"a"};
  PetSettings copy = clone_settings(original);
  // With shared storage this push would also reach the original, whose count would then be 2
  // instead of 1.
  copy.petProfiles["cat"].tags.push_back("b");
  EXPECT_EQ(original.petProfiles["cat"].tags.size(), 1u);
}

}  // namespace
}  // namespace tovik::core
