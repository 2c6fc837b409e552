// Opening links in the user's default browser: only addresses the allow-list
// accepts, handed to the platform's launcher in their normalised form as one
// argument, never through a command line.
#pragma once

#include <string>
#include <string_view>

#include "platform/launcher.hpp"
#include "support/result.hpp"

namespace tovik::commands {

// "invalid url: {}", "url not allowed: {}" (the text as passed) or the launcher's error.
Status open_external_url(platform::Launcher& launcher, std::string_view url);

// The root page of the maker's web site on its primary host.
std::string official_site_url();
Status open_official_site(platform::Launcher& launcher);

}  // namespace tovik::commands
