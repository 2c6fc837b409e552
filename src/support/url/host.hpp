// Host parsing and serialisation for web addresses: domains, IPv4, IPv6 and the
// opaque hosts of schemes the browser does not know.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovik::support::url {

// Parses a host as written between "//" and the port or path, and returns its
// serialised form: a lower-case ASCII domain, four dotted decimals, a compressed
// IPv6 address in brackets, or (when `opaque`) the text with controls and
// non-ASCII percent-encoded.
Result<std::string> parse_host(std::string_view input, bool opaque);

// IPv4 in every form browsers accept: one to four parts, each decimal, octal
// ("0" prefix) or hex ("0x" prefix), the last filling the remaining bytes.
Result<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;
Result<Ipv6Address> parse_ipv6(std::string_view input);
// Lower-case hex pieces with the first longest run of two or more zero pieces
// written as "::"; no brackets.
std::string serialize_ipv6(const Ipv6Address& address);

// True when the last label (ignoring one trailing dot) is a number, which makes
// the whole host an IPv4 address or an error.
bool ends_in_a_number(std::string_view input);

}  // namespace tovik::support::url
