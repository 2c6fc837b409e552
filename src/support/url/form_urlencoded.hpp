// application/x-www-form-urlencoded: the name=value&... form of queries and
// form bodies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik::support::url {

using QueryPair = std::pair<std::string, std::string>;

// Splits on "&", skips empty pieces, cuts each at its first "=", reads "+" as a
// blank and percent-decodes; ill-formed UTF-8 in the result becomes U+FFFD.
std::vector<QueryPair> parse_form_urlencoded(std::string_view input);

// The inverse: blanks as "+", everything but ASCII alphanumerics and "*-._"
// percent-encoded.
std::string serialize_form_urlencoded(const std::vector<QueryPair>& pairs);

}  // namespace tovik::support::url
