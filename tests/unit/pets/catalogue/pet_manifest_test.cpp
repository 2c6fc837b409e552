/*
 * Checks the two display names taken from a pet manifest and the manifest's text form. For the
 * names, a manifest of the wrong shape is normal input: it falls back to the given id and is not
 * an error.
 */
#include "pets/catalogue/pet_manifest.hpp"

#include <gtest/gtest.h>

namespace tovik::pets {
namespace {

namespace json = support::json;

DisplayNames names(std::string_view manifest, std::string_view fallback = "folder-id") {
  return manifest_display_names(json::parse(manifest).value(), fallback);
}

// The first name is name, then displayName, then the fallback id; the second is nameEn, then
// name_en, then the first name already chosen, which is why 小团 beats Mochi there too. Values that
// are not strings or hold only whitespace, U+3000 and U+2028 included, are skipped, but a kept
// value is not trimmed.
TEST(ManifestDisplayNames, FallbackChain) {
  struct Case {
    const char* manifest;
    DisplayNames expected;
  };
  const Case cases[] = {
      {R"({"displayName": "Mochi"})", {"Mochi", "Mochi"}},
      {R"({"name": "小团", "displayName": "Mochi"})", {"小团", "小团"}},
      {R"({"name": "小团", "name_en": "Tuan", "nameEn": "Dumpling"})", {"小团", "Dumpling"}},
      {R"({"name": "小团", "name_en": "Tuan"})", {"小团", "Tuan"}},
      {R"({"name": "   ", "displayName": "Mochi"})", {"Mochi", "Mochi"}},
      {R"({"name": "   ", "nameEn": " Bo "})", {"folder-id", " Bo "}},
      {R"({"name": " lead and trail "})", {" lead and trail ", " lead and trail "}},
      {R"({"name": "\u3000\u00a0\t", "nameEn": "\u2028"})", {"folder-id", "folder-id"}},
      {R"({"name": 5, "displayName": ["x"]})", {"folder-id", "folder-id"}},
      {R"({})", {"folder-id", "folder-id"}},
      {R"([])", {"folder-id", "folder-id"}},
      {R"("Mochi")", {"folder-id", "folder-id"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.manifest), c.expected) << c.manifest;
}

// Byte order puts Walk before walk, as W is 0x57 and w is 0x77. Empty objects stay on one line, 猫
// is not escaped and no newline ends the text.
TEST(ManifestText, PrettyWithKeysInByteOrder) {
  auto manifest = json::parse(
      R"({"sheet": {"rows": 1, "columns": 2}, "animations": {"walk": {"loop": true, "row": 0,
          "frames": 1, "frameDurationsMs": [120]}, "Walk": {}}, "id": "猫", "frame": {}})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest_text(*manifest),
            "{\n"
            "  \"animations\": {\n"
            "    \"Walk\": {},\n"
            "    \"walk\": {\n"
            "      \"frameDurationsMs\": [\n"
            "        120\n"
            "      ],\n"
            "      \"frames\": 1,\n"
            "      \"loop\": true,\n"
            "      \"row\": 0\n"
            "    }\n"
            "  },\n"
            "  \"frame\": {},\n"
            "  \"id\": \"猫\",\n"
            "  \"sheet\": {\n"
            "    \"columns\": 2,\n"
            "    \"rows\": 1\n"
            "  }\n"
            "}");
}

}  // namespace
}  // namespace tovik::pets
