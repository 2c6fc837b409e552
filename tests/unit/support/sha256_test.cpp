/*
 * Checks SHA-256 digests and their hex form, with input given at once or in pieces through update,
 * where finish returns the digest and leaves the hasher ready for the next message.
 */
#include "support/sha256.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::support {
namespace {

TEST(Sha256, DigestsKnownInputsAsLowerCaseHex) {
  struct Case {
    std::string input, hex;
  };
  // The third input has 56 bytes: with at least 9 bytes of padding it no longer fits one 64-byte
  // block and needs a second.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input;
    const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(sha256_hex(bytes), c.hex) << c.input;
  }
}

TEST(Sha256, StreamingInPiecesEqualsOneShotAndRestartsAfterFinish) {
  const std::string million(1'000'000, 'a');
  Sha256 hasher;
  // 4093 is no multiple of 64, so partial blocks must carry over between calls; substr shortens
  // the last piece.
  for (std::size_t i = 0; i < million.size(); i += 4093) {
    hasher.update(std::string_view(million).substr(i, 4093));
  }
  // An empty view, whose pointer is null, must not change the digest.
  hasher.update(std::string_view());
  EXPECT_EQ(to_hex(hasher.finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  hasher.update("abc");
  // The move has to carry along the pending "abc".
  Sha256 moved = std::move(hasher);
  EXPECT_EQ(moved.finish(), sha256("abc"));
}

TEST(Sha256, HexKeepsLeadingZeros) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
  EXPECT_EQ(to_hex(std::span<const std::uint8_t>()), "");
}

}  // namespace
}  // namespace tovik::support
