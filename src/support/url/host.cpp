// Written by hand from the web's URL rules: no packaged library parses hosts the
// way browsers do (every IPv4 shorthand, opaque hosts, domain checks).
#include "support/url/host.hpp"

#include <cstdio>

#include "support/url/idna.hpp"
#include "support/text.hpp"
#include "support/url/percent_encoding.hpp"

namespace tovik::support::url {
namespace {

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Stricter than the opaque-host set: a domain is tested after percent-decoding, so a "%" still
// present is refused, while parse_opaque_host lets one through.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part of an IPv4 address. Values are kept saturated just past 2^32 so that
// absurdly long numbers still fail the range test instead of wrapping.
Result<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return fail("invalid ipv4 address");
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    // A bare "0x" leaves no digits, skips the loop and yields 0.
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // The size test keeps a lone "0" decimal. "010" is read as octal 8, and "08" fails because 8
    // is not below the radix.
    input.remove_prefix(1);
    radix = 8;
  }
  // One step from the cap is at most about 2^36, far from overflowing 64 bits, and the capped
  // value exceeds every limit parse_ipv4 tests against.
  constexpr std::uint64_t kCap = (std::uint64_t{1} << 32) + 1;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = radix == 16 ? hex_digit(c) : (is_digit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= radix) return fail("invalid ipv4 address");
    value = value * std::uint64_t(radix) + std::uint64_t(digit);
    if (value > kCap) value = kCap;
  }
  return value;
}

Result<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
      return fail("forbidden host code point");
    }
  }
  return percent_encode(input, EncodeSet::kC0Control);
}

}  // namespace

bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
  }
  // Adds the hex forms such as "0x7f"; an empty label fails here and gives false.
  return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::uint64_t numbers[4];
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t end = input.find('.', start);
    std::string_view part =
        input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Tested before the part is stored, so a fifth part cannot write past `numbers`.
    if (count == 4) return fail("invalid ipv4 address");
    auto number = parse_ipv4_number(part);
    if (!number) return fail(number.error());
    numbers[count++] = *number;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail("invalid ipv4 address");
  }
  std::uint64_t last = numbers[count - 1];
  // The last part covers all bytes the earlier ones leave. "127.1" has count 2, so the last may be
  // up to 2^24 - 1, and the address becomes (127 << 24) + 1, which is 127.0.0.1.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return fail("invalid ipv4 address");
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (address >> 24) & 0xFF,
                        (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
  return std::string(buf, std::size_t(n));
}

// `piece` is the index of the next piece to write, and `compress` the index just after the "::",
// or -1 while none was seen. Pieces are first stored left to right; those after the "::" are moved
// to the end once the input is used up.
Result<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? input[i] : -1; };
  auto bad = [] { return fail("invalid ipv6 address"); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    // The "::" itself takes up one piece, which stays zero.
    compress = ++piece;
  }
  while (at(p) != -1) {
    // Keeps every write to `address` below index 8.
    if (piece == 8) return bad();
    if (at(p) == ':') {
      // A second "::" would make the lengths of both zero runs ambiguous.
      if (compress != -1) return bad();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_digit(char(at(p))) >= 0) {
      value = value * 16 + unsigned(hex_digit(char(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return bad();
      // The digits were read as hex, so step back and read them again as decimal.
      p -= std::size_t(length);
      if (piece > 6) return bad();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return bad();
          }
        }
        if (at(p) == -1 || !is_digit(char(at(p)))) return bad();
        while (at(p) != -1 && is_digit(char(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return bad();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return bad();
          ++p;
        }
        // Two decimals share a piece: 192 then 168 gives 192 * 256 + 168, or 0xC0A8. `piece`
        // therefore moves on only after the second and fourth.
        address[piece] = std::uint16_t(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", is an error; in "1::" the second colon is still there
      // for the next round to take as the compression.
      if (at(p) == -1) return bad();
    } else if (at(p) != -1) {
      return bad();
    }
    address[piece] = std::uint16_t(value);
    ++piece;
  }
  if (compress != -1) {
    // Counts the pieces written after the "::". For "::1", `compress` is 1 and `piece` is 2, so
    // one swap exchanges index 1 with index 7. Going from the back keeps their order, and the
    // zeros swapped in fill the gap.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of at least two zero pieces is the one compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison, with `best` starting at 1, passes over single zeros and keeps the
    // earlier of two equal runs.
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // After an earlier piece one colon is already written, so one more completes the "::".
      out += i == 0 ? "::" : ":";
      // The loop's own increment steps over the last zero of the run.
      i += best - 1;
      continue;
    }
    int n = std::snprintf(buf, sizeof buf, "%x", unsigned(address[i]));
    out.append(buf, std::size_t(n));
    if (i != 7) out += ':';
  }
  return out;
}

Result<std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("invalid ipv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (opaque) return parse_opaque_host(input);

  std::string domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return fail(ascii.error());
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return fail("forbidden host code point");
    }
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return fail(address.error());
    return serialize_ipv4(*address);
  }
  return std::move(*ascii);
}

}  // namespace tovik::support::url
