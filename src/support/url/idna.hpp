// Domain names to their ASCII form (UTS #46 non-transitional processing).
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovik::support::url {

// `domain` is well-formed UTF-8. Hyphen positions and DNS lengths are not checked
// (browsers accept such names); the bidi and joiner rules are. Fails with
// "invalid domain name" when a label is refused and "empty host" when nothing is
// left of the name after mapping.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tovik::support::url
