// TEMPORARY until the URL parser and the allow-list land: resolution through
// libcurl's URL API and a loopback-only list.
#include "auth/redirect_policy.hpp"

#include <memory>
#include <string>

#include <curl/curl.h>

#include "build_settings.hpp"

namespace tovik::auth {

support::RedirectPolicy service_redirect_policy() {
  return [](std::string_view location, std::span<const std::string> chain) -> Result<std::string> {
    if (chain.size() >= 3) return fail("too many redirects");
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (curl_url_set(url.get(), CURLUPART_URL, chain.back().c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) {
      return fail("redirect target not in allowlist");
    }
    char* scheme = nullptr;
    char* host = nullptr;
    char* full = nullptr;
    curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
    curl_url_get(url.get(), CURLUPART_URL, &full, 0);
    const std::string s = scheme ? scheme : "", h = host ? host : "", f = full ? full : "";
    curl_free(scheme);
    curl_free(host);
    curl_free(full);
    const bool loopback = h == "localhost" || h == "127.0.0.1" || h == "[::1]";
    const bool service = h == build::kPrimaryHost || h == build::kSecondaryHost ||
                         h == "www." + std::string(build::kPrimaryHost) ||
                         h == "www." + std::string(build::kSecondaryHost);
    if ((loopback && (s == "http" || s == "https")) || (service && s == "https")) return f;
    return fail("redirect target not in allowlist");
  };
}

}  // namespace tovik::auth
