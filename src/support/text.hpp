// Text helpers over UTF-8 strings: validation, lossy decoding, Unicode white
// space, counting and cutting by code points, UTF-16 conversion (the form of
// the desktop's window and file names) and ASCII case rules.
//
// Hand-written: the standard library has no Unicode support beyond the
// deprecated codecvt facets, and these few tables do not justify ICU.
//
// Invalid UTF-8 is read the way the WHATWG Encoding Standard and Unicode's
// "maximal subpart" practice read it: the longest start of a well-formed
// sequence counts as one error, and every error stands for one U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::support {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One step through UTF-8 text: the code point starting at an offset and the
// number of bytes it takes. An invalid sequence gives U+FFFD, valid == false
// and the length of its maximal subpart (at least 1).
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
// offset must lie inside text.
Utf8Step decode_utf8_at(std::string_view text, std::size_t offset);

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value; a surrogate or a value past
// U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t code_point);

// The text without White_Space at either end; white space inside stays. Bytes
// that are not valid UTF-8 count as text, never as white space.
std::string_view trim_white_space(std::string_view text);

// True when the text holds at least one character that is not White_Space.
bool has_non_white_space(std::string_view text);

// The pieces between runs of White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// Counts as the text reads after lossy decoding: each invalid sequence is one
// U+FFFD (one code point, one UTF-16 unit).
std::size_t count_code_points(std::string_view text);
std::size_t count_utf16_units(std::string_view text);

// At most max_code_points code points from the start, never splitting a
// sequence; an invalid sequence counts as one, as in count_code_points.
std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points);

// UTF-8 to UTF-16; invalid UTF-8 becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 (which on the desktop may hold unpaired surrogates) to UTF-8; each
// unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Byte-wise comparison that folds only A-Z to a-z.
bool ascii_iequals(std::string_view a, std::string_view b);

// The text with A-Z turned to a-z; every other byte unchanged.
std::string ascii_lowercase(std::string_view text);

}  // namespace tovik::support
