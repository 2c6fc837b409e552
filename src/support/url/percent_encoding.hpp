// Percent-encoding and -decoding with the code point sets web addresses use.
#pragma once

#include <string>
#include <string_view>

namespace tovik::support::url {

// Each set includes the C0 controls and every byte above 0x7E, so a UTF-8
// sequence is encoded byte by byte, which is the same as encoding its code point.
enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
  kFormUrlencoded,
};

bool in_encode_set(unsigned char byte, EncodeSet set) noexcept;

// Appends `byte` to `out`, as "%XX" (upper-case hex) when the set holds it.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);

// Appends every byte of `input`; with `space_as_plus` a blank becomes "+".
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set,
                            bool space_as_plus = false);

std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);

// "%XX" with two hex digits becomes that byte; anything else stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace tovik::support::url
