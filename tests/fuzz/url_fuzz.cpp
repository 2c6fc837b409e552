// The URL parser: an address, and one against a fixed base; what parses must
// serialise and parse again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto base = tovik::support::Url::parse("https://user:pw@example.com:8080/a/b/c?q=1#f");
  for (const tovik::support::Url* against : {static_cast<const tovik::support::Url*>(nullptr), &*base}) {
    auto url = tovik::support::Url::parse(text, against);
    if (!url) continue;
    const std::string href = url->href();
    auto again = tovik::support::Url::parse(href);
    if (!again || again->href() != href) std::abort();
  }
  return 0;
}
