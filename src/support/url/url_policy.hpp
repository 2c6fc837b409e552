// The one list of web addresses the program opens, downloads from, follows
// redirects to and accepts as the origin of a local request.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "support/result.hpp"
#include "support/url.hpp"

namespace tovik::support::url {

inline constexpr std::string_view kTooManyRedirects = "too many redirects";
inline constexpr std::string_view kRedirectNotAllowed = "redirect target not in allowlist";
// A request follows at most this many redirects.
inline constexpr std::size_t kMaxRedirects = 2;

// http or https on a loopback host ("localhost", "127.0.0.1", "[::1]") at any
// port, or https on one of the maker's hosts with or without "www.". The host is
// compared as the parser wrote it; nothing is resolved. Allocates nothing.
bool is_allowed_url(const support::Url& url) noexcept;

// The redirect policy of every client that talks to the maker's service.
// `target` is the redirect's location resolved against the URL that answered;
// `requested` the URLs of this chain so far, the original request first.
// Success means follow; otherwise the error is "too many redirects" or
// "redirect target not in allowlist".
Status check_redirect_target(const support::Url& target, std::span<const support::Url> requested);

}  // namespace tovik::support::url
