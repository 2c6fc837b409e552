/*
 * Converts between a query or form-body string and an ordered list of name/value pairs. Parsing
 * never rejects input and keeps duplicates, but a round trip can change the text: "a&&b=1" comes
 * back as "a=&b=1".
 */
#include "support/url/form_urlencoded.hpp"

#include <algorithm>

#include "support/text.hpp"
#include "support/url/percent_encoding.hpp"

namespace tovik::support::url {
namespace {

std::string decode_part(std::string_view part) {
  std::string text(part);
  // Runs before the percent-decoding, so an escaped "%2B" still ends up as a literal "+".
  std::replace(text.begin(), text.end(), '+', ' ');
  return utf8_lossy(percent_decode(text));
}

}  // namespace

std::vector<QueryPair> parse_form_urlencoded(std::string_view input) {
  std::vector<QueryPair> pairs;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view piece = input.substr(start, end - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      // Without "=", `eq + 1` would wrap to 0 and repeat the name as the value, so the value is
      // set empty instead.
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(decode_part(name), decode_part(value));
    }
    start = end + 1;
  }
  return pairs;
}

std::string serialize_form_urlencoded(const std::vector<QueryPair>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Works as a separator test because even a pair of empty strings writes its "=".
    if (!out.empty()) out += '&';
    append_percent_encoded(out, name, EncodeSet::kFormUrlencoded, true);
    out += '=';
    append_percent_encoded(out, value, EncodeSet::kFormUrlencoded, true);
  }
  return out;
}

}  // namespace tovik::support::url
