// Strict standard Base64; see base64.hpp for why it is hand-written.
#include "support/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace tovik::support {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr auto kDecode = make_decode_table();

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

std::string encode_bytes(const unsigned char* data, std::size_t size) {
  std::string out;
  out.resize((size + 2) / 3 * 4);
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) |
                            std::uint32_t{data[i + 2]};
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = kAlphabet[(n >> 6) & 63];
    *o++ = kAlphabet[n & 63];
  }
  const std::size_t rest = size - i;
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{data[i]} << 16;
    if (rest == 2) n |= std::uint32_t{data[i + 1]} << 8;
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(n >> 6) & 63] : kPad;
    *o++ = kPad;
  }
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode_bytes(bytes.data(), bytes.size());
}

std::string base64_encode(std::string_view bytes) {
  return encode_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The faults are looked for in a fixed order so that one input always gets the
// same description: a stray last byte of a text one symbol too long, then the
// groups before the last one, then the last group's padding, and finally the
// unused bits of its last symbol.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::vector<std::uint8_t> out;
  if (size == 0) return out;

  const std::size_t rem = size % 4;
  if (rem == 1 && in[size - 1] != kPad && kDecode[in[size - 1]] == kInvalid) {
    return fail(invalid_symbol(size - 1, in[size - 1]));
  }

  // Every group but the last is plain data; the last one may carry padding.
  const std::size_t body = rem == 0 ? size - 4 : size - rem;
  out.reserve(body / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t v = kDecode[in[i + k]];
      if (v == kInvalid) return fail(invalid_symbol(i + k, in[i + k]));
      n = (n << 6) | v;
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }

  std::array<std::uint8_t, 4> symbols{};
  std::size_t symbol_count = 0;
  std::size_t pad_count = 0;
  std::size_t first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = body; i < size; ++i) {
    const unsigned char b = in[i];
    if (b == kPad) {
      // Padding can only follow at least two symbols of the group.
      if (i - body < 2) return fail(invalid_symbol(i, b));
      if (pad_count == 0) first_pad = i;
      ++pad_count;
      continue;
    }
    if (pad_count > 0) return fail(invalid_symbol(first_pad, kPad));
    const std::uint8_t v = kDecode[b];
    if (v == kInvalid) return fail(invalid_symbol(i, b));
    symbols[symbol_count++] = v;
    last_symbol = b;
  }

  if (symbol_count < 2) return fail(fmt::format("Invalid input length: {}", body + symbol_count));
  if ((symbol_count + pad_count) % 4 != 0) return fail("Invalid padding");

  const std::size_t tail_bytes = symbol_count * 6 / 8;
  const std::uint32_t n = (std::uint32_t{symbols[0]} << 26) | (std::uint32_t{symbols[1]} << 20) |
                          (std::uint32_t{symbols[2]} << 14) | (std::uint32_t{symbols[3]} << 8);
  const std::uint32_t unused = ~std::uint32_t{0} >> (tail_bytes * 8);
  if ((n & unused) != 0) {
    return fail(fmt::format("Invalid last symbol {}, offset {}.", last_symbol,
                            body + symbol_count - 1));
  }
  for (std::size_t k = 0; k < tail_bytes; ++k) {
    out.push_back(static_cast<std::uint8_t>(n >> (24 - 8 * k)));
  }
  return out;
}

}  // namespace tovik::support
