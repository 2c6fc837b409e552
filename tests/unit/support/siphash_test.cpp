#include "support/siphash.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::support {
namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// The reference vectors of the algorithm's authors: key 00 01 .. 0f, message
// 00 01 .. (n-1).
TEST(SipHash, MatchesTheReferenceVectorsWithTwoAndFourRounds) {
  const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},
      {1, 0x74f839c593dc67fdULL},
      {15, 0xa129ca6149be45e5ULL},
      {63, 0x958a324ceb064572ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(siphash(kSip24, key, counting_bytes(c.length)), c.hash) << c.length;
  }
}

// SipHash-1-3 under the zero key, over 00 01 .. (n-1): every tail length and
// several whole words.
TEST(SipHash, OneAndThreeRoundsUnderTheZeroKey) {
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},
      {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL},
      {63, 0x385d3e39e5f37359ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(siphash(kSip13, SipKey{}, counting_bytes(c.length)), c.hash) << c.length;
  }
}

TEST(SipHash, TextFingerprintIsStableAndZeroPadded) {
  struct Case {
    std::string text, hex;
  };
  const Case cases[] = {
      {"ABC", "cd54a119cfdc6ead"},
      {"abc", "ef09e0f4895a251d"},
      {"id-326", "00484f692c3521e7"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_fingerprint_hex(c.text), c.hex) << c.text;
  EXPECT_EQ(text_fingerprint("ABC"), 0xcd54a119cfdc6eadULL);
  // The terminator is part of the input: the text alone hashes differently.
  EXPECT_NE(text_fingerprint("ABC"), siphash(kSip13, SipKey{}, std::string_view("ABC")));
}

}  // namespace
}  // namespace tovik::support
