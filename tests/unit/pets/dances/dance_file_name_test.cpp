/*
 * Checks which names a dance file may have, with three predicates: valid for the form, reserved
 * for one name kept back, and usable for valid names that are not reserved.
 */
#include "pets/dances/dance_file_name.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik::pets {
namespace {

TEST(DanceFileName, FollowsTheRule) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a zero byte. A plain literal would end at clip and be
  // refused for lacking the extension, so the zero byte would go untested.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"dance-01.webm", true},
      {"CLIP.WEBM", true},
      {"x.WebM", true},
      {"a" + std::string(122, 'b') + ".webm", true},  // 128 bytes
      {"a" + std::string(123, 'b') + ".webm", false},  // 129 bytes
      {"", false},
      {".webm", false},
      {".hidden.webm", false},
      {"..webm", false},
      {"clip.mp4", false},
      {"clip.webm.tmp", false},
      {"lines.json", false},
      {"sub/clip.webm", false},
      {"../clip.webm", false},
      {"sub\\clip.webm", false},
      {"..\\..\\clip.webm", false},
      {"a\0/../../x.webm"s, false},
      {"clip\0.webm"s, false},
      {"舞蹈.webm", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_dance_file_name(c.name), c.valid) << '"' << c.name << '"';
  }
}

// The reserved name has a correct form, so only the usable check turns it down.
TEST(DanceFileName, ReservedNameInAnyCase) {
  for (const char* name : {"dance-07.webm", "Dance-07.WEBM", "DANCE-07.webm"}) {
    EXPECT_TRUE(is_valid_dance_file_name(name)) << name;
    EXPECT_TRUE(is_reserved_dance_file_name(name)) << name;
    EXPECT_FALSE(is_usable_dance_file_name(name)) << name;
  }
  EXPECT_FALSE(is_reserved_dance_file_name("dance-07.webm.tmp"));
  EXPECT_TRUE(is_usable_dance_file_name("dance-08.webm"));
}

}  // namespace
}  // namespace tovik::pets
