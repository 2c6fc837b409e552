// SipHash, the keyed 64-bit hash, with the number of compression and
// finalisation rounds as parameters: SipHash-1-3 derives stable ids from text,
// SipHash-2-4 is the variant with published reference vectors.
//
// Computed by libcrypto's SipHash MAC with a 64-bit output. libcrypto fails
// here only when it cannot allocate (or was built without SipHash, which the
// unit tests would show); that is reported as std::bad_alloc, like every other
// allocation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovik::support {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

struct SipRounds {
  unsigned compression = 1;
  unsigned finalization = 3;
};

inline constexpr SipRounds kSip13{1, 3};
inline constexpr SipRounds kSip24{2, 4};

// Message words and the key are read little-endian, as the algorithm defines.
std::uint64_t siphash(SipRounds rounds, SipKey key, std::span<const std::uint8_t> bytes);
std::uint64_t siphash(SipRounds rounds, SipKey key, std::string_view bytes);

// The stable fingerprint of a text: SipHash-1-3 under the all-zero key over the
// text's bytes followed by the single byte 0xFF (the terminator keeps "ab"+"c"
// and "a"+"bc" apart when texts are hashed in sequence). Ids derived from it
// must stay the same across versions, so neither the key nor the terminator
// may change.
std::uint64_t text_fingerprint(std::string_view text);

// text_fingerprint as 16 lower-case hexadecimal digits, zero-padded.
std::string text_fingerprint_hex(std::string_view text);

}  // namespace tovik::support
