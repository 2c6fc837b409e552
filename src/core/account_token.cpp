// Account token protection at rest.
#include "core/account_token.hpp"

#include "support/base64.hpp"
#include "support/text.hpp"

namespace tovik::core {

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<std::string> protect_account_token(std::string_view token, platform::DataProtector& protection) {
  if (token.empty()) return std::string();
  auto sealed = protection.protect(as_bytes(token));
  if (!sealed) return fail(std::move(sealed.error()));
  return support::base64_encode(*sealed);
}

std::string open_account_token(std::string_view stored, platform::DataProtector& protection) {
  if (stored.empty()) return std::string();
  const auto sealed = support::base64_decode(stored);
  if (!sealed) return std::string(stored);
  auto plain = protection.unprotect(*sealed);
  // A token sealed here that no longer opens (the keyring or key is gone) is no
  // token at all: the user is signed out rather than sent with a blob as the token.
  if (!plain) return protection.holds_protected_form(*sealed) ? std::string() : std::string(stored);
  std::string text(plain->begin(), plain->end());
  if (!support::is_valid_utf8(text)) return std::string(stored);
  return text;
}

}  // namespace tovik::core
