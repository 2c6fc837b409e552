// The account token at rest: protected for the current user and written as
// standard Base64, so settings.toml never holds it in the clear.
#pragma once

#include <string>
#include <string_view>

#include "platform/data_protector.hpp"
#include "support/result.hpp"

namespace tovik::core {

// The empty token stays empty; any other is protected, then Base64-encoded.
Result<std::string> protect_account_token(std::string_view token, platform::DataProtector& protection);

// Reverses protect_account_token. A value that is not Base64, that is not in
// the protected form or that does not open into UTF-8 text is taken as the
// token itself (a plain token from an older or hand-edited file). A protected
// value that cannot be opened any more gives the empty token: signed out.
std::string open_account_token(std::string_view stored, platform::DataProtector& protection);

}  // namespace tovik::core
