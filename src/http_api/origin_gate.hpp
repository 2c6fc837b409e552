// Which web pages may call the local HTTP API: the program's own pages, by the
// origins the shell serves them from, and origins on the URL allow-list.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace tovik::http_api {

// The scheme under which the shell serves the program's embedded pages.
inline constexpr std::string_view kShellPageScheme = "tovik";

// The origins of the program's own pages, compared whole and ASCII
// case-insensitively, never parsed: the shell's scheme in its three forms and
// the pages' development server. The first three change with kShellPageScheme.
inline constexpr std::array<std::string_view, 5> kTrustedPageOrigins = {
    "tovik://localhost",
    "http://tovik.localhost",
    "https://tovik.localhost",
    "http://127.0.0.1:15473",
    "http://localhost:15473",
};

// Whether a request with this Origin value is answered: a trusted page origin
// (fixed, or one of `page_origins`, those known only at run time such as the
// browser transport's loopback address, compared like the fixed ones), or one that parses as a URL with an empty or "/" path and passes the
// URL allow-list. So "null", an empty value and an origin with a path fail.
bool origin_passes(std::string_view origin, std::span<const std::string> page_origins = {});

}  // namespace tovik::http_api
