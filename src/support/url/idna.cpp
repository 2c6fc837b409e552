// IDNA through ICU's UTS #46 implementation. ICU and not libidn2: libidn2 applies
// the stricter IDNA2008 tables, which refuse names (symbols, emoji, leading
// hyphens) that browsers open.
#include "support/url/idna.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>

#include "support/text.hpp"

namespace tovik::support::url {
namespace {

const UIDNA* uts46() {
  // Opened once; ICU documents the object as immutable and safe to share
  // between threads.
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                      UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// The errors that the checks browsers switch off (CheckHyphens, VerifyDnsLength)
// would raise; everything else refuses the name.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                         UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// For ASCII input without a Punycode label the mapping is plain lower-casing;
// this keeps ICU out of the common path.
bool needs_full_processing(std::string_view domain) {
  if (std::any_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return true;
  }
  std::size_t start = 0;
  while (start <= domain.size()) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    std::string_view label = domain.substr(start, end - start);
    if (ascii_iequals(label.substr(0, 4), "xn--")) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (!needs_full_processing(domain)) {
    result = ascii_lowercase(domain);
  } else {
    if (domain.size() > (1u << 24)) return fail("invalid domain name");
    const UIDNA* idna = uts46();
    if (idna == nullptr) return fail("idna unavailable");
    // Mapping can grow a name (each label gains "xn--" and Punycode); retry once
    // with the size ICU asks for.
    result.resize(domain.size() * 4 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()),
                                              result.data(), int32_t(result.size()), &info,
                                              &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        result.resize(std::size_t(length) + 1);
        continue;
      }
      if (U_FAILURE(status)) return fail("invalid domain name");
      if ((info.errors & ~kIgnoredErrors) != 0) return fail("invalid domain name");
      result.resize(std::size_t(length));
      break;
    }
  }
  if (result.empty()) return fail("empty host");
  return result;
}

}  // namespace tovik::support::url
