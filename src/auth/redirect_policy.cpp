#include "auth/redirect_policy.hpp"

#include <string>
#include <vector>

#include "auth/url_policy.hpp"
#include "support/url.hpp"

namespace tovik::auth {

support::RedirectPolicy service_redirect_policy() {
  return [](std::string_view location, std::span<const std::string> chain) -> Result<std::string> {
    std::vector<support::Url> requested;
    requested.reserve(chain.size());
    for (const std::string& text : chain) {
      auto url = support::Url::parse(text);
      if (!url) return fail(std::string(kRedirectNotAllowed));
      requested.push_back(std::move(*url));
    }
    // A relative Location counts from the URL that answered with it.
    auto target = support::Url::parse(location, &requested.back());
    if (!target) {
      if (requested.size() > kMaxRedirects) return fail(std::string(kTooManyRedirects));
      return fail(std::string(kRedirectNotAllowed));
    }
    if (auto verdict = check_redirect_target(*target, requested); !verdict) return fail(std::move(verdict.error()));
    // The serialisation the policy judged is exactly what the next hop requests.
    return target->href_without_fragment();
  };
}

}  // namespace tovik::auth
