/*
 * Checks the JSON forms of PetSettings: the full one that is read and written, and the one for
 * pages, which replaces the account token with a yes or no. Reading starts from the defaults, so
 * missing keys are fine, and it accepts an object or an array in field order. It checks types and
 * integer ranges only, and leaves values and unusual names as they are.
 */
#include "core/settings_json.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tovik::core {
namespace {

namespace json = support::json;

// The input must be valid JSON; tests of refusals then see the settings reader's errors alone.
json::Value parse(std::string_view text) { return json::parse(text).value(); }

// Fills fields whose handling could go wrong unnoticed: map keys that sort differently by byte, a
// repeated line, nested profiles and a token that must not leak.
PetSettings sample() {
  PetSettings s = default_settings();
  s.petNames = {{"cat", "Kitty"}, {"Zed", "Z"}, {"ünï", "u"}};
  s.clickActionPools["cat"] = {"waving", "jump"};
  s.petAvatars["cat"] = "data:image/png;base64,AAAA";
  core::PetProfile profile;
  profile.quote = core::LocalizedText{"你好", "hello"};
  profile.tags = {"a"};
  s.petProfiles["cat"] = profile;
  s.customLines = {"x", "x"};
  s.petX = 12.5;
  // This is the largest 64-bit unsigned value. A detour through a signed integer or a double would
  // change it and break the round trip.
  s.idleThresholdMs = 18446744073709551615ull;
  s.accountToken = "secret";
  s.accountName = "someone";
  return s;
}

TEST(SettingsJson, RoundTripsEveryKey) {
  const PetSettings original = sample();
  auto object = serialize_settings_json(original).value();
  // The count covers all settings keys, so adding a setting means changing it here, in the page
  // test and in the positional test.
  EXPECT_EQ(object.size(), 51u);
  EXPECT_EQ(deserialize_settings_json(object).value(), original);
}

TEST(SettingsJson, WritesKeysInAscendingByteOrder) {
  const std::string text = json::to_compact(serialize_settings_json(sample()).value());
  // "Zed" sorts before "cat", "ünï" after both; top-level keys likewise.
  EXPECT_NE(text.find(R"("petNames":{"Zed":"Z","cat":"Kitty","ünï":"u"})"), std::string::npos);
  EXPECT_LT(text.find("\"accountName\""), text.find("\"accountToken\""));
  EXPECT_LT(text.find("\"accountToken\""), text.find("\"activePetId\""));
  // Searching backwards from position 0 can only match at the very start, so this checks that
  // accountName is the first key.
  EXPECT_EQ(text.rfind("{\"accountName\"", 0), 0u);
  EXPECT_NE(text.find("\"quote\":{\"en\":\"hello\",\"zh\":\"你好\"},\"story\":null,\"tags\":[\"a\"],\"tagsEn\":[]"),
            std::string::npos);
}

TEST(SettingsJson, WritesUnsetAndNonFiniteFloatsAsNull) {
  PetSettings s = default_settings();
  s.scale = std::nan("");
  s.petY = INFINITY;
  auto object = serialize_settings_json(s).value();
  // JSON has no NaN or infinity, so those become null, just like petX, which was never set.
  EXPECT_TRUE(object["petX"].is_null());
  EXPECT_TRUE(object["petY"].is_null());
  EXPECT_TRUE(object["scale"].is_null());
}

TEST(SettingsJson, PagesSeeOnlyWhetherATokenIsHeld) {
  PetSettings s = sample();
  auto signed_in = settings_to_frontend_json(s);
  EXPECT_EQ(signed_in.size(), 51u);
  EXPECT_EQ(signed_in["accountToken"], true);
  EXPECT_EQ(signed_in["accountName"], "someone");
  // Searches the whole text, so the token may not turn up under another key either.
  EXPECT_EQ(json::to_compact(signed_in).find("secret"), std::string::npos);
  s.accountToken.clear();
  EXPECT_EQ(settings_to_frontend_json(s)["accountToken"], false);

  // Sent back unchanged, the object reads without error and carries no token.
  auto back = deserialize_settings_json(signed_in).value();
  // The page sends back true in place of the token, and a token that is not a string reads as
  // empty. Settings that came through a page thus hold no token, even for a signed-in user.
  EXPECT_EQ(back.accountToken, "");
  EXPECT_EQ(back.accountName, "someone");
}

TEST(SettingsJson, ReadsEmptyFormsAsTheDefaults) {
  EXPECT_EQ(deserialize_settings_json(parse("{}")).value(), default_settings());
  // An empty array is the positional form with no element given.
  EXPECT_EQ(deserialize_settings_json(parse("[]")).value(), default_settings());
}

TEST(SettingsJson, ReadsKindsWithoutClampingOrNormalising) {
  auto s = deserialize_settings_json(parse(R"({"opacityPct": 5, "bubbleFontSizePx": 1000, "activePetId": "",
      "language": "fr", "scale": 2, "petX": 12, "petY": null, "idleThresholdMs": 18446744073709551615,
      "accountToken": "as-string", "OpacityPct": "ignored", "opacity_pct": [], "extra": {"x": 1},
      "clickActionPools": {"cat": []}, "petProfiles": {"cat": {}}, "customLines": []})"))
               .value();
  // Values such as 5 percent, an empty pet id or an unlisted language come back exactly as given,
  // so any limits have to be applied after reading.
  EXPECT_EQ(s.opacityPct, 5u);
  EXPECT_EQ(s.bubbleFontSizePx, 1000u);
  EXPECT_EQ(s.activePetId, "");
  EXPECT_EQ(s.language, "fr");
  // Whole numbers are accepted for float fields.
  EXPECT_EQ(s.scale, 2.0);
  EXPECT_EQ(s.petX, 12.0);
  EXPECT_FALSE(s.petY.has_value());
  EXPECT_EQ(s.idleThresholdMs, 18446744073709551615ull);
  EXPECT_EQ(s.accountToken, "as-string");
  // An empty list is kept as an entry of its own, which is not the same as having no entry for the
  // pet.
  EXPECT_EQ(s.clickActionPools.at("cat"), StringList{});
  EXPECT_EQ(s.petProfiles.at("cat"), core::PetProfile{});
  // The token is the exception to the strict types: other kinds of value read as empty and do not
  // refuse the settings.
  for (const char* token : {"42", "null", "{\"a\": 1}", "[1]", "false"}) {
    auto read = deserialize_settings_json(parse(std::string("{\"accountToken\": ") + token + "}"));
    ASSERT_TRUE(read.has_value()) << token;
    EXPECT_EQ(read->accountToken, "") << token;
  }
}

TEST(SettingsJson, RefusesWithTheReadersTexts) {
  struct Case {
    const char* input;
    const char* message;
  };
  // Null is refused for scale, while petX and petY take it as unset. Integer fields refuse 85.0
  // although it is whole, and 4294967296 is one more than u32 can hold. The array form is for
  // records only, so a map field refuses a sequence.
  const Case cases[] = {
      {R"({"accountName": null})", "invalid type: null, expected a string"},
      {R"({"bubbleStyle": null})", "invalid type: null, expected a string"},
      {R"({"scale": null})", "invalid type: null, expected f64"},
      {R"({"petX": "12"})", "invalid type: string \"12\", expected f64"},
      {R"({"opacityPct": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"opacityPct": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"opacityPct": 85.0})", "invalid type: floating point `85.0`, expected u32"},
      {R"({"idleThresholdMs": -5})", "invalid value: integer `-5`, expected u64"},
      {R"({"autoStart": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"customLines": ["a", 3]})", "invalid type: integer `3`, expected a string"},
      {R"({"customLines": "a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"petNames": []})", "invalid type: sequence, expected a map"},
      {R"({"petNames": {"cat": 1}})", "invalid type: integer `1`, expected a string"},
      {R"({"clickActionPools": {"cat": "wave"}})", "invalid type: string \"wave\", expected a sequence"},
      {R"({"petProfiles": {"cat": null}})", "invalid type: null, expected struct PetProfile"},
      {R"({"petProfiles": {"cat": "x"}})", "invalid type: string \"x\", expected struct PetProfile"},
      {R"({"petProfiles": {"cat": {"quote": 5}}})", "invalid type: integer `5`, expected struct LocalizedText"},
      {R"({"petProfiles": {"cat": {"quote": ["a", "b", "c"]}}})", "invalid length 3, expected fewer elements in array"},
      // The first key in byte order decides: autoStart sorts before bubbleFontSizePx.
      {R"({"bubbleFontSizePx": "14", "autoStart": 1})", "invalid type: integer `1`, expected a boolean"},
      {"null", "invalid type: null, expected struct PetSettings"},
      {"42", "invalid type: integer `42`, expected struct PetSettings"},
      {R"("settings")", "invalid type: string \"settings\", expected struct PetSettings"},
  };
  for (const auto& c : cases) {
    auto read = deserialize_settings_json(parse(c.input));
    ASSERT_FALSE(read.has_value()) << c.input;
    EXPECT_EQ(read.error(), c.message) << c.input;
  }
}

TEST(SettingsJson, ReadsThePositionalForm) {
  // The first three fields are petName, petNames and activePetId; the rest keep their defaults.
  auto three = deserialize_settings_json(parse(R"(["Mimi", {"cat": "Kitty"}, "cat"])")).value();
  PetSettings expected = default_settings();
  expected.petName = "Mimi";
  expected.petNames = {{"cat", "Kitty"}};
  expected.activePetId = "cat";
  EXPECT_EQ(three, expected);

  // All 51 in record order, then one too many.
  json::Value full = json::Value::array();
  const auto object = serialize_settings_json(default_settings()).value();
  // The object is sorted by key, so each value is looked up through kSettingsFields, whose order
  // is the positional one.
  for (const auto& field : kSettingsFields) full.push_back(object.at(std::string(field.key)));
  EXPECT_EQ(deserialize_settings_json(full).value(), default_settings());
  full.push_back(1);
  // One element past the 51 fields is refused, not ignored, unlike an unknown key in an object.
  EXPECT_EQ(deserialize_settings_json(full).error(), "invalid length 52, expected fewer elements in array");
  // A bad element among the first ones is reported before the length.
  full[0] = 5;
  EXPECT_EQ(deserialize_settings_json(full).error(), "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace tovik::core
