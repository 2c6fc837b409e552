// External links.
#include "commands/external_links.hpp"

#include <fmt/format.h>

#include "support/url/url_policy.hpp"
#include "build_settings.hpp"
#include "support/url.hpp"

namespace tovik::commands {

// Parses the address, tests the parsed URL against the allow-list and only then gives it to the
// launcher; the official site takes the same path, so its host has to pass the allow-list too.
Status open_external_url(platform::Launcher& launcher, std::string_view url) {
  auto parsed = support::Url::parse(url);
  if (!parsed) return fail(fmt::format("invalid url: {}", parsed.error()));
  if (!support::url::is_allowed_url(*parsed)) return fail(fmt::format("url not allowed: {}", url));
  // Opens the href of the URL that was tested, not the caller's text, so the two cannot differ.
  return launcher.open_url(parsed->href());
}

std::string official_site_url() { return fmt::format("https://{}/", build::kPrimaryHost); }

Status open_official_site(platform::Launcher& launcher) { return open_external_url(launcher, official_site_url()); }

}  // namespace tovik::commands
