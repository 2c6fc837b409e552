/*
 * Decides by exact scheme and host whether an address may be opened, and whether a redirect may be
 * followed: check_redirect_target looks at the chain's length, then hands the target to
 * is_allowed_url.
 */
#include "support/url/url_policy.hpp"

#include "build_settings.hpp"

namespace tovik::support::url {
namespace {

bool is_service_host(std::string_view host) noexcept {
  if (host.starts_with("www.")) host.remove_prefix(4);
  return host == build::kPrimaryHost || host == build::kSecondaryHost;
}

}  // namespace

bool is_allowed_url(const support::Url& url) noexcept {
  const std::string_view scheme = url.scheme();
  const bool https = scheme == "https";
  if (!https && scheme != "http") return false;
  const auto host = url.host_text();
  if (!host) return false;
  if (*host == "localhost" || *host == "127.0.0.1" || *host == "[::1]") return true;
  return https && is_service_host(*host);
}

// `requested` counts the original request too, so sizes 1 and 2 pass and 3 fails.
Status check_redirect_target(const support::Url& target, std::span<const support::Url> requested) {
  // The count comes first: a third redirect fails even when it points somewhere allowed.
  if (requested.size() > kMaxRedirects) return fail(std::string(kTooManyRedirects));
  if (!is_allowed_url(target)) return fail(std::string(kRedirectNotAllowed));
  return {};
}

}  // namespace tovik::support::url
