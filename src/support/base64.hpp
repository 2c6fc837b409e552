// Standard Base64 (RFC 4648 alphabet "+/", "=" padding) with a strict decoder.
//
// Written by hand rather than over libcrypto's EVP coders: those skip white
// space, ignore the unused bits of the last symbol and report no position, while
// the pages are told exactly which byte at which offset was refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tovik::support {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Accepts only the canonical form: whole groups of four, "=" padding exactly
// where the data ends short of a group, no white space, unused bits zero. The
// error is the decoder's own description, which callers prefix with their step:
//   "Invalid symbol {byte}, offset {offset}."
//   "Invalid input length: {length}"
//   "Invalid last symbol {byte}, offset {offset}."
//   "Invalid padding"
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tovik::support
