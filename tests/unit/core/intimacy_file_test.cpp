/*
 * Checks the TOML text form of the intimacy map, in which each pet id is a table holding score,
 * dayCounts and lastDay. Writing gives a fixed order and refuses ids that cannot be text. Reading
 * fills in missing keys and skips unknown ones, but one value of a wrong type makes it refuse the
 * whole document.
 */
#include "core/intimacy_file.hpp"

#include <gtest/gtest.h>

namespace tovik::core {
namespace {

TEST(IntimacyFile, WritesScoreDayCountsLastDayInOrderAndPetsSorted) {
  IntimacyMap scores{
      {"zestimor", {.score = 5, .dayCounts = {{"line", 5}, {"hover", 0.5}}, .lastDay = "2024-03-09"}},
      {"a.b", {.score = 12.25}},
  };
  // An id with a dot has to be quoted, since a bare [a.b] would mean a table b inside a table a.
  // Whole scores keep their .0 so that they stay floats, and empty values are written out too.
  EXPECT_EQ(intimacy_to_toml(scores).value(),
            "[\"a.b\"]\n"
            "score = 12.25\n"
            "dayCounts = {}\n"
            "lastDay = \"\"\n"
            "\n"
            "[zestimor]\n"
            "score = 5.0\n"
            "dayCounts = { hover = 0.5, line = 5.0 }\n"
            "lastDay = \"2024-03-09\"\n");
  EXPECT_EQ(intimacy_to_toml({}).value(), "");
}

TEST(IntimacyFile, RoundTripsOddIdsAndKinds) {
  // Each of these ids would break the document or change its meaning if it were written bare, and
  // lastDay carries control characters that need escapes.
  IntimacyMap scores{
      {"", {.score = 1}},
      {"with \"quotes\" and \\", {.score = 2, .dayCounts = {{"a b", 1}, {"", 2}}}},
      {"猫", {.score = 3, .lastDay = "x\ny\t\x01"}},
      {"[pets]", {.score = 0.1}},
      {"line\nbreak = 1", {.score = 4}},
  };
  auto text = intimacy_to_toml(scores);
  ASSERT_TRUE(text);
  auto back = parse_intimacy_toml(*text);
  ASSERT_TRUE(back) << back.error() << "\n" << *text;
  EXPECT_EQ(*back, scores);

  // The byte 0xff cannot occur in UTF-8, and TOML must be UTF-8, so writing fails.
  EXPECT_FALSE(intimacy_to_toml({{"\xff", {}}}));
}

TEST(IntimacyFile, ReadsMissingKeysIntegersAndIgnoresOthers) {
  auto scores = parse_intimacy_toml(
      "[cat]\nscore = 12\nextra = \"x\"\n[cat.dayCounts]\nline = 2\nhover = 1.5\n"
      "[dog]\n"
      "[fox]\nlastDay = \"2024-01-01\"\n");
  ASSERT_TRUE(scores) << scores.error();
  // Integers are accepted for floats, a dayCounts sub-table reads like an inline one, and a table
  // without keys still gives a record of defaults.
  EXPECT_EQ(*scores, (IntimacyMap{
                         {"cat", {.score = 12, .dayCounts = {{"line", 2}, {"hover", 1.5}}}},
                         {"dog", {}},
                         {"fox", {.lastDay = "2024-01-01"}},
                     }));
  // The older layout read as the current one: one record "pets" with score 0.
  auto legacy = parse_intimacy_toml("[pets.cat]\nscore = 10\n[pets.dog]\nscore = 2\n");
  ASSERT_TRUE(legacy) << legacy.error();
  // Here cat and dog are only unknown keys of the record "pets", skipped like extra above, so
  // their scores are not taken over.
  EXPECT_EQ(*legacy, (IntimacyMap{{"pets", {}}}));
}

TEST(IntimacyFile, WrongTypesMakeTheWholeDocumentUnreadable) {
  struct Case {
    const char* text;
    const char* message_start;
  };
  const Case cases[] = {
      {"cat = 5\n", "invalid type: integer `5`, expected struct PetIntimacy"},
      {"cat = \"x\"\n", "invalid type: string \"x\", expected struct PetIntimacy"},
      {"[cat]\nscore = \"high\"\n", "invalid type: string \"high\", expected f64"},
      {"[cat]\ndayCounts = 3\n", "invalid type: integer `3`, expected a map"},
      {"[cat]\ndayCounts = { line = \"a\" }\n", "invalid type: string \"a\", expected f64"},
      {"[cat]\nlastDay = 2024-01-01\n", "invalid type: date `2024-01-01`, expected a string"},
      {"[ok]\nscore = 1\n[cat]\nscore = true\n", "invalid type: boolean `true`, expected f64"},
  };
  for (const Case& c : cases) {
    auto result = parse_intimacy_toml(c.text);
    ASSERT_FALSE(result) << c.text;
    // Only the start is compared, which leaves room for further details after it.
    EXPECT_TRUE(result.error().starts_with(c.message_start)) << result.error();
  }
  EXPECT_FALSE(parse_intimacy_toml("[cat\nscore = 1"));
  // TOML forbids giving a key twice, so neither score wins.
  EXPECT_FALSE(parse_intimacy_toml("[cat]\nscore = 1\nscore = 2\n"));
}

}  // namespace
}  // namespace tovik::core
