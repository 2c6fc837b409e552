/*
 * Feeds manifest texts to the parser and checks either the items it returns or the wording of its
 * refusal. Unknown members are skipped and optional ones may be null or absent, but one bad item
 * fails the whole manifest. Callers get no partial list, only a result or an error text.
 */
#include "pets/dances/library_manifest.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tovik::pets {
namespace {

namespace json = support::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(LibraryManifest, ReadsItemsWithTheirOptionalMembers) {
  auto manifest = parse_library_manifest(R"({
    "version": 7, "extra": {"ignored": true},
    "items": [
      {"url": "https://a/x.webm", "file": "x.webm", "sha256": "AB", "durationMs": 1200,
       "lines": [{"zh": "甲", "en": "A", "note": 1}], "pet": "nene", "size": 3},
      {"url": "https://a/y.webm", "file": "y.webm", "sha256": null, "lines": null, "pet": null}
    ]})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  // The version is kept as a JSON value, so the test compares its compact text rather than a
  // number.
  EXPECT_EQ(json::to_compact(*manifest->version), "7");
  ASSERT_EQ(manifest->items.size(), 2u);
  const LibraryItem& x = manifest->items[0];
  EXPECT_EQ(x.url, "https://a/x.webm");
  EXPECT_EQ(x.file, "x.webm");
  // The checksum keeps the letter case it was written in.
  EXPECT_EQ(x.sha256, "AB");
  EXPECT_EQ(x.durationMs, 1200u);
  ASSERT_TRUE(x.lines.has_value());
  EXPECT_THAT(*x.lines, ElementsAre(DanceLine{"甲", "A"}));
  EXPECT_EQ(x.pet_id(), "nene");
  const LibraryItem& y = manifest->items[1];
  // Null and absent mean the same: three of these members are null in the text and the duration is
  // not there at all.
  EXPECT_FALSE(y.sha256 || y.lines || y.pet || y.durationMs);
  // The raw member stays empty; the fallback id is supplied by the accessor.
  EXPECT_EQ(y.pet_id(), "capybara");

  // A version that is missing and one that is null both give an empty optional, and neither is an
  // error.
  for (const char* text : {R"({"items": []})", R"({"version": null, "items": []})"}) {
    auto empty = parse_library_manifest(text);
    ASSERT_TRUE(empty.has_value()) << text;
    EXPECT_FALSE(empty->version.has_value()) << text;
  }
}

TEST(LibraryManifest, RefusalsCarryTheReadersTexts) {
  // Duplicates are refused instead of letting the last one win, so "x.webm" is not silently
  // replaced by "y.webm". Unlike unknown members, wrong types are errors at any depth, down to a
  // single line of a clip.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"version": 1})", "missing field `items`"},
      {R"({"items": [{"file": "x.webm"}]})", "missing field `url`"},
      {R"({"items": [{"url": "u"}]})", "missing field `file`"},
      {R"({"items": [{"url": "u", "file": "x.webm", "file": "y.webm"}]})", "duplicate field `file`"},
      {R"({"items": [], "items": []})", "duplicate field `items`"},
      {R"([])", "invalid type: sequence, expected struct LibraryManifest"},
      {R"({"items": [5]})", "invalid type: integer `5`, expected struct LibraryItem"},
      {R"({"items": {}})", "invalid type: map, expected a sequence"},
      {R"({"items": [{"url": "u", "file": 3}]})", "invalid type: integer `3`, expected a string"},
      {R"({"items": [{"url": "u", "file": "x.webm", "durationMs": -1}]})", "expected u64"},
      {R"({"items": [{"url": "u", "file": "x.webm", "lines": ["hi"]}]})",
       "invalid type: string \"hi\", expected struct DanceLine"},
      {R"({"items": [{"url": "u", "file": "x.webm", "lines": [{"zh": "z"}]}]})", "missing field `en`"},
      {R"({"items": []} x)", "at line 1"},
  };
  for (const auto& c : cases) {
    auto manifest = parse_library_manifest(c.text);
    ASSERT_FALSE(manifest.has_value()) << c.text;
    // Matched as a part of the message, since the text may also carry a position.
    EXPECT_THAT(manifest.error(), HasSubstr(c.error)) << c.text;
  }
}

}  // namespace
}  // namespace tovik::pets
