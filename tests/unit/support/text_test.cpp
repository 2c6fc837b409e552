#include "support/text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::support {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Each case: bytes, the lossy text, and how many code points / UTF-16 units
// the lossy text has.
struct LossyCase {
  std::string bytes, lossy;
  std::size_t code_points, utf16_units;
};
const LossyCase kLossyCases[] = {
    {"", "", 0, 0},
    {"plain", "plain", 5, 5},
    {"a\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xE2\x82\xAC\xF0\x9F\x98\x80", 3, 4},
    // Unicode's own example of maximal subparts.
    {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d", 10, 10},
    {"\xC0\xAF", kFffd + kFffd, 2, 2},                        // overlong "/"
    {"\xE0\x80\xAF", kFffd + kFffd + kFffd, 3, 3},            // overlong, three bytes
    {"\xED\xA0\x80", kFffd + kFffd + kFffd, 3, 3},            // encoded surrogate
    {"\xF4\x90\x80\x80", repeat(kFffd, 4), 4, 4},             // past U+10FFFF
    {"\xF0\x9F\x98", kFffd, 1, 1},                            // cut short at the end
    {"\xE2\x82" "A", kFffd + "A", 2, 2},                      // cut short before ASCII
    {"\xFF\xFE\xF5\xC1", repeat(kFffd, 4), 4, 4},             // never a lead byte
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", 1, 2},           // U+10FFFF itself
    {"\xED\x9F\xBF", "\xED\x9F\xBF", 1, 1},                   // U+D7FF, just below surrogates
};

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  for (const LossyCase& c : kLossyCases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.lossy) << c.bytes;
    EXPECT_EQ(count_code_points(c.bytes), c.code_points) << c.bytes;
    EXPECT_EQ(count_utf16_units(c.bytes), c.utf16_units) << c.bytes;
  }
}

TEST(Utf8, ValidationRefusesAStrayByteAfterValidText) {
  EXPECT_TRUE(is_valid_utf8("na\xC3\xAFve \xE4\xB8\xAD\xE6\x96\x87"));
  EXPECT_FALSE(is_valid_utf8("na\xC3\xAFve \xE4\xB8\xAD\xE6\x96"));
  EXPECT_FALSE(is_valid_utf8(std::string("ok\x80", 3)));
}

TEST(WhiteSpace, IsTheWholeUnicodePropertyAndNothingMore) {
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,
                             0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                             0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_white_space(c)) << std::hex << unsigned(c);
  const char32_t others[] = {0x00,   0x08,   0x0E,   0x1C,   0x1F,   0x21,   0x84,  0x86,
                             0x180E, 0x1FFF, 0x200B, 0x2027, 0x202A, 0x2030, 0x205E, 0x2060,
                             0x2FFF, 0x3001, 0xFEFF, 'a'};
  for (char32_t c : others) EXPECT_FALSE(is_white_space(c)) << std::hex << unsigned(c);
}

TEST(WhiteSpace, TrimsBothEndsOnly) {
  struct Case {
    std::string text, trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  12 34  ", "12 34"},
      {"\xE3\x80\x80" "code\xC2\xA0\xE2\x80\xA9", "code"},       // U+3000, U+00A0, U+2029
      {"\xC2\x85x\xE1\x9A\x80", "x"},                             // U+0085, U+1680
      {"\xE2\x80\x8B" "x\xEF\xBB\xBF", "\xE2\x80\x8B" "x\xEF\xBB\xBF"},  // U+200B, U+FEFF stay
      {" \xFF ", "\xFF"},                                          // a bad byte is text
      {"\xE2\x80\x8A\xE2\x80\xAFmid dle\xE2\x81\x9F", "mid dle"},  // U+200A, U+202F, U+205F
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(has_non_white_space(c.text), !c.trimmed.empty()) << c.text;
  }
}

TEST(WhiteSpace, SplitsOnRunsWithoutEmptyPieces) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space("GET  /api/status\xE3\x80\x80HTTP/1.1\r\n"),
            (Pieces{"GET", "/api/status", "HTTP/1.1"}));
  EXPECT_EQ(split_white_space(" \xC2\xA0 "), Pieces{});
  EXPECT_EQ(split_white_space(""), Pieces{});
  EXPECT_EQ(split_white_space("one"), Pieces{"one"});
}

TEST(Utf8, TruncatesAtCodePointBoundaries) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string cut;
  };
  const Case cases[] = {
      {"a\xE2\x82\xAC\xF0\x9F\x98\x80" "b", 3, "a\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xE2\x82\xAC\xF0\x9F\x98\x80" "b", 2, "a\xE2\x82\xAC"},
      {"abc", 0, ""},
      {"abc", 10, "abc"},
      {"\xF0\x9F\x98" "ab", 2, "\xF0\x9F\x98" "a"},  // a broken sequence counts as one
      {repeat("\xE2\x82\xAC", 1501), 1500, repeat("\xE2\x82\xAC", 1500)},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_code_points(c.text, c.max), c.cut) << c.text;
}

TEST(Utf16, ConvertsBothWaysAndReplacesUnpairedSurrogates) {
  constexpr char16_t kHigh = 0xD83D, kLow = 0xDE00;
  struct Case {
    std::u16string units;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"Tovik \u00e9\u4e2d", "Tovik \xC3\xA9\xE4\xB8\xAD"},
      {{u'a', kHigh, kLow, u'b'}, "a\xF0\x9F\x98\x80" "b"},
      {{u'a', kHigh}, "a" + kFffd},                        // cut off after the high half
      {{kLow, u'x'}, kFffd + "x"},                         // low half alone
      {{kLow, kHigh}, kFffd + kFffd},                      // halves in the wrong order
      {{kHigh, kHigh, kLow}, kFffd + "\xF0\x9F\x98\x80"},  // a pair after a lone half
      {{char16_t(0xFFFF)}, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_to_utf8_lossy(c.units), c.utf8);
    // The UTF-8 side is always valid, so converting it back gives the
    // units with every unpaired half replaced.
    EXPECT_EQ(utf16_to_utf8_lossy(utf8_to_utf16(c.utf8)), c.utf8);
  }
  EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98\x80"), (std::u16string{u'a', kHigh, kLow}));
  EXPECT_EQ(utf8_to_utf16("\xFF" "a\xED\xA0\x80"),
            (std::u16string{0xFFFD, u'a', 0xFFFD, 0xFFFD, 0xFFFD}));
}

TEST(Ascii, FoldsOnlyLatinLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"ORIGIN", "Origin", true},
      {"", "", true},
      {"Host", "Hos", false},
      {"[", "{", false},  // differ by the case bit but are not letters
      {"@", "`", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_EQ(ascii_lowercase("Card.GIF"), "card.gif");
  EXPECT_EQ(ascii_lowercase("\xC3\x84" "B[Z]"), "\xC3\x84" "b[z]");
}

}  // namespace
}  // namespace tovik::support
