/*
 * Checks the settings file format in both directions: a record is written as TOML, with its
 * account token sealed by a simulated data protector, and read back with the same protector. The
 * fixture's write and read helpers carry most tests, which compare whole records, search the text
 * for exact fragments, or match error messages word for word. Each test gets its own fixture,
 * hence its own temporary directory, key path and fault switches. Reading fills missing keys with
 * defaults and does not clamp values.
 */
#include "core/settings_toml.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/sim/sim_data_protector.hpp"
#include "support/temp_dir.hpp"

namespace tovik::core {
namespace {

// Binary mode keeps line endings as stored, which a byte-for-byte comparison needs. A file that
// cannot be opened yields an empty string, so the caller's comparison fails instead of this
// helper.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(TOVIK_FIXTURES_DIR) + "/settings/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class SettingsTomlTest : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT returns void and cannot stand in a function returning a string.
  // After a failure the test goes on with an empty document. The error is read only when the check
  // fails, as gtest evaluates the streamed message only then.
  std::string write(const PetSettings& settings) {
    auto text = serialize_settings_toml(settings, protection_);
    EXPECT_TRUE(text.has_value()) << text.error();
    return text.value_or("");
  }
  Result<PetSettings> read(std::string_view text) { return deserialize_settings_toml(text, protection_); }

  test_support::TempDir home_;
  platform::sim::Faults faults_;
  // Must stay below faults_ and home_: members are built in declaration order, and this one is
  // constructed from both.
  platform::sim::SimDataProtector protection_{faults_, home_ / "user-key"};
};

TEST_F(SettingsTomlTest, DefaultsMatchTheGoldenDocument) {
  // Compares the full text, so a change in key order, spacing or number format fails as surely as
  // a changed default.
  EXPECT_EQ(write(default_settings()), read_fixture("defaults.toml"));
}

TEST_F(SettingsTomlTest, EmptyAndCommentOnlyDocumentsGiveTheDefaults) {
  EXPECT_EQ(read("").value(), default_settings());
  EXPECT_EQ(read("# nothing here\n\n# at all\n").value(), default_settings());
  auto english = read("language = \"en\"\n").value();
  PetSettings expected = default_settings();
  expected.language = "en";
  EXPECT_EQ(english, expected);
}

PetSettings rich_settings() {
  PetSettings s = default_settings();
  // Quotes, backslash, newline and the control bytes 0x01 and 0x7f need escaping in a TOML basic
  // string; the accented letters do not.
  s.petName = "Ünïcødé \"quoted\" \\ back\nslash\ttab\x01\x7f";
  s.scale = 2.75;
  s.walkingSpeedPx = 16.0;
  s.opacityPct = 42;
  s.idleThresholdMs = 600000;
  s.petX = -120.5;
  // The sum is 0.30000000000000004 as a double, not 0.3, so it survives only if floats are written
  // with enough digits.
  s.petY = 0.1 + 0.2;
  s.customLines = {"line one", "", "with \"quotes\" and ] = [brackets]"};
  s.hiddenBundledPetIds = {"cat", "dog"};
  s.accountName = "someone";
  s.accountToken = "tok-123";
  // Map keys come from pages and are taken unchanged; none of them may break the file.
  const std::vector<std::string> hostile = {"plain-id", "a\"b", "x]y", "new\nline", "k = v",     "ünï",
                                            "",         "[petNames]", "a.b", "\\", "tab\there", "#comment"};
  for (const auto& key : hostile) {
    s.petNames[key] = "name of " + key;
    s.petAvatars[key] = "data:image/png;base64,AAAA" + key;
    s.clickActionPools[key] = {"waving", key};
    core::PetProfile profile;
    profile.tags = {key};
    profile.quote = core::LocalizedText{"引用 " + key, "quote " + key};
    // Gives a present but empty story to keys of even byte length: \"\" (0) and plain-id (8) get
    // one, a.b (3) does not. Reading must keep such a story distinct from an unset one.
    if (key.size() % 2 == 0) profile.story = core::LocalizedText{"", ""};
    s.petProfiles[key] = profile;
  }
  core::PetProfile tags_only;
  tags_only.tags = {"只有标签"};
  s.petProfiles["tags-only"] = tags_only;
  return s;
}

TEST_F(SettingsTomlTest, RoundTripsEveryKeyWithHostileMapKeysAndTexts) {
  const PetSettings original = rich_settings();
  const std::string text = write(original);
  auto back = read(text);
  ASSERT_TRUE(back.has_value()) << back.error() << "\n" << text;
  EXPECT_EQ(*back, original);
  // Written again, the document is the same but for the freshly sealed token.
  const auto without_token = [](std::string doc) {
    // Cuts from the newline before the key up to the one after its value, so the neighbouring
    // lines stay separated. The key must be present and not on the first line; otherwise find
    // gives npos and erase throws.
    const auto begin = doc.find("\naccountToken = ");
    return doc.erase(begin, doc.find('\n', begin + 1) - begin);
  };
  EXPECT_EQ(without_token(write(*back)), without_token(text));
}

TEST_F(SettingsTomlTest, LaysOutTablesAndLeavesUnsetPositionsOut) {
  PetSettings s = default_settings();
  core::PetProfile profile;
  profile.tags = {"a"};
  s.petProfiles["cat"] = profile;
  s.petNames["cat"] = "Kitty";
  const std::string text = write(s);
  EXPECT_EQ(text.find("petX"), std::string::npos);
  EXPECT_EQ(text.find("petY"), std::string::npos);
  EXPECT_NE(text.find("\n[petNames]\ncat = \"Kitty\"\n"), std::string::npos);
  // An empty list is still written, as tagsEn shows, while an unset quote or story leaves no line
  // at all.
  EXPECT_NE(text.find("\n[petProfiles.cat]\ntags = [\"a\"]\ntagsEn = []\n"), std::string::npos);
  EXPECT_EQ(text.find("[petProfiles]"), std::string::npos);
  EXPECT_EQ(text.find("quote"), std::string::npos);
  EXPECT_EQ(text.find("story"), std::string::npos);

  s.petX = 100.0;
  // The .0 keeps the value a float in TOML, where a bare 100 would be an integer.
  EXPECT_NE(write(s).find("\npetX = 100.0\n"), std::string::npos);
}

TEST_F(SettingsTomlTest, WritesNonFiniteFloatsInTomlForms) {
  PetSettings s = default_settings();
  s.scale = std::nan("");
  s.walkingSpeedPx = -INFINITY;
  s.petX = INFINITY;
  const std::string text = write(s);
  EXPECT_NE(text.find("scale = nan\n"), std::string::npos);
  EXPECT_NE(text.find("walkingSpeedPx = -inf\n"), std::string::npos);
  EXPECT_NE(text.find("petX = inf\n"), std::string::npos);
  auto back = read(text).value();
  // NaN is unequal even to itself, so this record cannot be compared as a whole.
  EXPECT_TRUE(std::isnan(back.scale));
  EXPECT_EQ(back.walkingSpeedPx, -INFINITY);
}

TEST_F(SettingsTomlTest, NeverWritesTheTokenInTheClear) {
  PetSettings s = default_settings();
  s.accountToken = "secret-token-ABC";
  const std::string text = write(s);
  EXPECT_EQ(text.find("secret-token-ABC"), std::string::npos);
  EXPECT_EQ(read(text).value().accountToken, "secret-token-ABC");

  faults_.fail(platform::sim::Fault::protect, "Access is denied. (os error 5)", 1);
  // Calls the serializer directly because write() would record the expected refusal as a failure.
  // A failed seal yields an error and no document, rather than one holding the plain token.
  auto refused = serialize_settings_toml(s, protection_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "protect data: Access is denied. (os error 5)");
}

TEST_F(SettingsTomlTest, TakesAPlainTokenAsItStandsAndAnUnopenableOneAsSignedOut) {
  // A plain token is read unchanged; one protected for another user signs out.
  EXPECT_EQ(read("accountToken = \"plain-token\"").value().accountToken, "plain-token");
  platform::sim::SimDataProtector other_user(faults_, home_ / "other-user-key");
  PetSettings s = default_settings();
  s.accountToken = "theirs";
  const std::string foreign = serialize_settings_toml(s, other_user).value();
  // A token sealed under another key reads as empty, and the rest of the document still loads.
  EXPECT_EQ(read(foreign).value().accountToken, "");
  // Base64 that is not a protected blob is a plain token, too.
  EXPECT_EQ(read("accountToken = \"dG9rZW4tMTIzNDU2Nzg5MA==\"").value().accountToken, "dG9rZW4tMTIzNDU2Nzg5MA==");
  // Values of other kinds also give an empty token, where a string key such as petName refuses the
  // whole document.
  for (const char* value : {"true", "42", "[1, 2]", "{ a = 1 }", "1979-05-27"}) {
    EXPECT_EQ(read(std::string("accountToken = ") + value).value().accountToken, "") << value;
  }
}

TEST_F(SettingsTomlTest, ReadsValuesByTheKindTheKeyWants) {
  EXPECT_EQ(read("scale = 2").value().scale, 2.0);
  // Reading checks the type, not the range: 500 fits u32 and is kept, though sanitize_settings
  // would lower it to 100.
  EXPECT_EQ(read("opacityPct = 500").value().opacityPct, 500u);
  EXPECT_EQ(read("petX = 100").value().petX, 100.0);
  EXPECT_FALSE(read("").value().petX.has_value());
  // A key in the wrong case counts as unknown and is skipped, so the default pet id remains.
  EXPECT_EQ(read("ActivePetId = \"dog\"").value().activePetId, "zestimor");
  EXPECT_EQ(read("unknown = [{ a = 1 }, { b = 2 }]\n[other.nested]\nx = 1\n").value(), default_settings());
  auto profile = read("[petProfiles.cat]\ntags = [\"a\"]\n").value().petProfiles.at("cat");
  EXPECT_EQ(profile.tags, StringList{"a"});
  EXPECT_FALSE(profile.quote.has_value());
  EXPECT_FALSE(profile.story.has_value());
  EXPECT_TRUE(profile.tagsEn.empty());
  // The positional form of a text pair.
  auto positional = read("[petProfiles.cat]\nquote = [\"q\"]\nstory = [\"s-zh\", \"s-en\"]\n").value();
  const auto& cat = positional.petProfiles.at("cat");
  // A missing second element becomes an empty text. The extra parentheses keep the macro from
  // splitting its arguments at the comma inside the braces.
  EXPECT_EQ(cat.quote, (core::LocalizedText{"q", ""}));
  EXPECT_EQ(cat.story, (core::LocalizedText{"s-zh", "s-en"}));
}

TEST_F(SettingsTomlTest, RefusesAWrongValueWithTheReadersTexts) {
  struct Case {
    const char* document;
    const char* message;
  };
  // Positions count from 1 and point at the offending value: `opacityPct = ` takes 13 characters,
  // so its value starts at column 14. Inside a list it is the element, as with the 3 at column 21.
  // The key named is the top-level one, even for a fault deep in a profile. 4294967296 is one more
  // than u32 can hold, and 85.0 is refused for an integer key although it is whole.
  const Case cases[] = {
      {"opacityPct = 85.0", "invalid type: floating point `85.0`, expected u32 for key `opacityPct` at line 1, column 14"},
      {"opacityPct = -5", "invalid value: integer `-5`, expected u32 for key `opacityPct` at line 1, column 14"},
      {"opacityPct = 4294967296", "invalid value: integer `4294967296`, expected u32 for key `opacityPct` at line 1, column 14"},
      {"idleThresholdMs = -1", "invalid value: integer `-1`, expected u64 for key `idleThresholdMs` at line 1, column 19"},
      {"petName = 5", "invalid type: integer `5`, expected a string for key `petName` at line 1, column 11"},
      {"autoStart = \"true\"", "invalid type: string \"true\", expected a boolean for key `autoStart` at line 1, column 13"},
      {"scale = \"big\"", "invalid type: string \"big\", expected f64 for key `scale` at line 1, column 9"},
      {"petX = true", "invalid type: boolean `true`, expected f64 for key `petX` at line 1, column 8"},
      {"customLines = [\"a\", 3]", "invalid type: integer `3`, expected a string for key `customLines` at line 1, column 21"},
      {"customLines = \"a\"", "invalid type: string \"a\", expected a sequence for key `customLines` at line 1, column 15"},
      {"petNames = [\"a\"]", "invalid type: sequence, expected a map for key `petNames` at line 1, column 12"},
      {"[petNames]\ncat = 1", "invalid type: integer `1`, expected a string for key `petNames` at line 2, column 7"},
      {"[clickActionPools]\ncat = \"wave\"",
       "invalid type: string \"wave\", expected a sequence for key `clickActionPools` at line 2, column 7"},
      {"[petProfiles]\ncat = 1", "invalid type: integer `1`, expected struct PetProfile for key `petProfiles` at line 2, column 7"},
      {"[petProfiles]\nx = [[], [], [], [], 5]",
       "invalid type: sequence, expected struct PetProfile for key `petProfiles` at line 2, column 5"},
      {"[petProfiles]\nx = [[\"q\"]]", "invalid type: sequence, expected struct PetProfile for key `petProfiles` at line 2, column 5"},
      {"[petProfiles.cat]\nquote = [\"a\", \"b\", \"c\"]",
       "invalid length 3, expected fewer elements in array for key `petProfiles` at line 2, column 9"},
      {"[petProfiles.cat]\nstory = \"s\"",
       "invalid type: string \"s\", expected struct LocalizedText for key `petProfiles` at line 2, column 9"},
      {"[petProfiles.cat]\ntags = [true]",
       "invalid type: boolean `true`, expected a string for key `petProfiles` at line 2, column 9"},
      {"language = 1979-05-27", "invalid type: date `1979-05-27`, expected a string for key `language` at line 1, column 12"},
  };
  for (const auto& c : cases) {
    auto result = read(c.document);
    // ASSERT ends the test here because a successful result has no error to compare below.
    ASSERT_FALSE(result.has_value()) << c.document;
    EXPECT_EQ(result.error(), c.message) << c.document;
  }
}

TEST_F(SettingsTomlTest, RefusesInvalidTomlBeforeReadingAnyKey) {
  auto repeated = read("language = \"en\"\nlanguage = \"en\"\n");
  ASSERT_FALSE(repeated.has_value());
  // TOML forbids defining a key twice, even with equal values. Only the position is matched here,
  // leaving the parser's wording free to change.
  EXPECT_NE(repeated.error().find("at line 2"), std::string::npos) << repeated.error();
  auto syntax = read("scale = = 1");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_NE(syntax.error().find("at line 1"), std::string::npos) << syntax.error();
}

}  // namespace
}  // namespace tovik::core
