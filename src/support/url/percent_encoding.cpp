// Percent-encoding sets as web browsers apply them to each part of an address.
#include "support/url/percent_encoding.hpp"

#include <array>
#include <cstdint>

namespace tovik::support::url {
namespace {

// One bit per set; a table keeps the test a single load for the hot paths.
constexpr std::uint8_t bit(EncodeSet set) { return std::uint8_t(1u << static_cast<int>(set)); }

// Each entry holds one bit per EncodeSet, so the eight enumerators fill the byte exactly. A ninth
// would be cut off by the cast in bit() and never match, so the element type has to widen first.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&](EncodeSet set, std::string_view bytes) {
    for (char c : bytes) table[static_cast<unsigned char>(c)] |= bit(set);
  };
  // Each set extends the one before it, except the two query sets and the
  // fragment set, which only extend the C0 control set.
  constexpr EncodeSet all[] = {EncodeSet::kC0Control, EncodeSet::kFragment,      EncodeSet::kQuery,
                               EncodeSet::kSpecialQuery, EncodeSet::kPath,       EncodeSet::kUserinfo,
                               EncodeSet::kComponent, EncodeSet::kFormUrlencoded};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7E) {
      for (EncodeSet s : all) table[b] |= bit(s);
    }
  }
  add(EncodeSet::kFragment, " \"<>`");
  add(EncodeSet::kQuery, " \"#<>");
  add(EncodeSet::kSpecialQuery, " \"#<>'");
  // The single quote of kSpecialQuery is not in here, so a path keeps it unencoded.
  constexpr std::string_view path = " \"#<>?`{}";
  constexpr std::string_view userinfo = "/:;=@[\\]^|";
  constexpr std::string_view component = "$%&+,";
  constexpr std::string_view form = "!'()~";
  add(EncodeSet::kPath, path);
  for (EncodeSet s : {EncodeSet::kUserinfo, EncodeSet::kComponent, EncodeSet::kFormUrlencoded}) {
    add(s, path);
    add(s, userinfo);
  }
  // Only these last two sets hold "%". Under the others, text that is already encoded passes
  // through: "%20" stays "%20" with kPath but becomes "%2520" with kComponent.
  add(EncodeSet::kComponent, component);
  add(EncodeSet::kFormUrlencoded, component);
  add(EncodeSet::kFormUrlencoded, form);
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

// Gives -1 for anything but a hex digit; percent_decode tests for that before it does arithmetic.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) noexcept { return (kTable[byte] & bit(set)) != 0; }

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (in_encode_set(byte, set)) {
    out += '%';
    // High four bits first: 0xE9 takes kHex[14], then kHex[9], and gives "%E9".
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  } else {
    out += static_cast<char>(byte);
  }
}

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set,
                            bool space_as_plus) {
  for (char c : input) {
    // Tested before the set, so a blank never reaches it as "%20". A real "+" becomes "%2B" only
    // with kComponent and kFormUrlencoded; with other sets the two look alike in the output.
    if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      append_percent_encoded(out, static_cast<unsigned char>(c), set);
    }
  }
}

std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  append_percent_encoded(out, input, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input, so a cut-off "%4" at the end is copied unchanged.
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      // Together with the loop's own step this passes the whole triplet, so decoded output is not
      // decoded again: "%2541" gives "%41".
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace tovik::support::url
