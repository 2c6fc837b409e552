/*
 * Checks base64_encode and base64_decode against fixed pairs, generated byte runs, one large mask
 * and a list of texts that must be refused. The encoder returns a plain string, while the decoder
 * returns either bytes or an error text. The tests therefore settle which one is held before they
 * read it, and the refusal test compares the error text exactly, so the wording is part of the
 * contract.
 */
#include "support/base64.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::support {
namespace {

// Copies by range, not through a C string, so zero bytes survive the comparison with the
// std::string fields below.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct Pair {
  std::string bytes, text;
};
// Lengths 0 to 6 cover the three possible tails. The bytes fb ff split into 62, 63 and 60, giving
// "+/8=", so both non-alphanumeric symbols are exercised. The zero bytes need an explicit length
// of 3, since a bare literal would stop at its first zero and become empty.
const Pair kPairs[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xfb\xff", "+/8="},
    {"\xff\xfe\xfd", "//79"},
    {std::string("\0\0\0", 3), "AAAA"},
};

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
  for (const Pair& p : kPairs) {
    EXPECT_EQ(base64_encode(p.bytes), p.text);
    auto decoded = base64_decode(p.text);
    ASSERT_TRUE(decoded.has_value()) << p.text << ": " << decoded.error();
    EXPECT_EQ(as_text(*decoded), p.bytes) << p.text;
  }
}

TEST(Base64, RoundTripsEveryByteAtEveryTailLength) {
  // Since 7 is odd, i * 7 runs through all 256 byte values before repeating, so lengths from 256
  // up contain every value, and 256, 257 and 258 leave tails of 1, 2 and 0 bytes.
  for (std::size_t length = 0; length <= 260; ++length) {
    std::vector<std::uint8_t> bytes(length);
    // The subtraction wraps in size_t once i reaches 37, and the cast keeps the low eight bits:
    // 255 - 259 becomes 252.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(255 - i * 7);
    const std::string text = base64_encode(bytes);
    // Each started group of three bytes takes four characters: length 4 gives 6 / 3 * 4 = 8.
    ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, bytes) << length;
  }
}

TEST(Base64, HitMaskOf3072BytesIs4096Characters) {
  std::vector<std::uint8_t> mask(3072, 0);
  // Setting one byte in three makes each group 01 00 00, or "AQAA". As 3072 divides by 3, the 4096
  // characters contain no padding.
  for (std::size_t i = 0; i < mask.size(); i += 3) mask[i] = 1;
  const std::string text = base64_encode(mask);
  EXPECT_EQ(text.size(), 4096u);
  EXPECT_EQ(base64_decode(text).value(), mask);
}

TEST(Base64, RefusesAnythingButTheCanonicalFormWithTheDecodersText) {
  struct Case {
    std::string text, error;
  };
  // The order of checks shows in the texts: a misplaced '=' is reported at the first one, even
  // when the stray symbol comes later. For unused bits, 'h' is 33, or 100001, and a one-byte tail
  // leaves its low four bits over, so only 'g' (100000) is canonical for "f". The literal
  // "\xc3\xa9" is split from "AA" because the hex escape would otherwise swallow the letters.
  const Case cases[] = {
      // White space and foreign symbols, with the byte's value and offset.
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9vYg==\r\n", "Invalid symbol 61, offset 6."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {" Zm9v", "Invalid symbol 32, offset 0."},
      {"Zm9v\tZm9v", "Invalid symbol 9, offset 4."},
      {"Zm9v-_==", "Invalid symbol 45, offset 4."},
      {"\xc3\xa9" "AA", "Invalid symbol 195, offset 0."},
      {"Zm9vYg\x80=", "Invalid symbol 128, offset 6."},
      // Padding in the wrong place.
      {"====", "Invalid symbol 61, offset 0."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zg===", "Invalid symbol 61, offset 2."},
      {"Zm9vY===", "Invalid symbol 61, offset 5."},
      // Missing or short padding.
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9vYmE", "Invalid padding"},
      {"Zm9vYg", "Invalid padding"},
      // One symbol too many for whole bytes.
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      // Unused bits of the last symbol set.
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vYmF=", "Invalid last symbol 70, offset 6."},
  };
  for (const Case& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tovik::support
