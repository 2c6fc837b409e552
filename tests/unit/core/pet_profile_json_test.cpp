/*
 * Checks how a pet profile is read from JSON and written back. Profile and localized text can both
 * be given as an object or as an array in field order. Reading is lenient about what is missing
 * and strict about types.
 */
#include "core/pet_profile_json.hpp"

#include <gtest/gtest.h>

namespace tovik::core {
namespace {

namespace json = support::json;

// The text itself must be valid JSON, so an error in the result comes from the profile reader and
// not from the parser.
Result<PetProfile> read(std::string_view text) { return read_pet_profile_json(json::parse(text).value()); }

TEST(PetProfileJson, ReadsObjectsAndPositionalForms) {
  EXPECT_EQ(read("{}").value(), PetProfile{});
  auto quote_zh = read(R"({"quote": {"zh": "只有中文", "other": 1}})").value();
  // A language that is not given becomes an empty string, and the unknown key is skipped although
  // it holds a number.
  EXPECT_EQ(quote_zh.quote, (LocalizedText{"只有中文", ""}));
  EXPECT_FALSE(quote_zh.story.has_value());
  EXPECT_FALSE(read(R"({"quote": null})").value().quote.has_value());
  EXPECT_EQ(read(R"({"quote": ["one"]})").value().quote, (LocalizedText{"one", ""}));

  // The order is quote, story, tags, tagsEn; elements left off the end keep their defaults.
  auto positional = read(R"([null, {"en": "story"}, ["tag"]])").value();
  EXPECT_FALSE(positional.quote.has_value());
  EXPECT_EQ(positional.story, (LocalizedText{"", "story"}));
  EXPECT_EQ(positional.tags, std::vector<std::string>{"tag"});
  EXPECT_TRUE(positional.tagsEn.empty());
}

TEST(PetProfileJson, RefusesWithTheReadersTexts) {
  struct Case {
    const char* input;
    const char* message;
  };
  // Null stands for an absent quote or story, but not for a list or for a language inside a text.
  const Case cases[] = {
      {R"({"quote": ["a", "b", "c"]})", "invalid length 3, expected fewer elements in array"},
      {R"({"tags": null})", "invalid type: null, expected a sequence"},
      {R"({"tags": [5]})", "invalid type: integer `5`, expected a string"},
      {R"({"story": "plain"})", "invalid type: string \"plain\", expected struct LocalizedText"},
      {R"({"quote": {"zh": null}})", "invalid type: null, expected a string"},
      {R"([null, null, [], [], 1])", "invalid length 5, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct PetProfile"},
  };
  for (const auto& c : cases) {
    auto result = read(c.input);
    ASSERT_FALSE(result.has_value()) << c.input;
    EXPECT_EQ(result.error(), c.message) << c.input;
  }
}

TEST(PetProfileJson, WritesAllFourKeysWithAbsentTextsAsNull) {
  PetProfile profile;
  // A quote with two empty texts is still present, so it is written as an object and not as null.
  profile.quote = LocalizedText{"", ""};
  EXPECT_EQ(json::to_compact(pet_profile_to_json(profile)),
            R"({"quote":{"en":"","zh":""},"story":null,"tags":[],"tagsEn":[]})");
}

}  // namespace
}  // namespace tovik::core
