// The application's file-serving scheme: files from the embedded table (index.html
// for any path it does not hold), a MIME type by extension, the content security
// policy as a header, and the shell's start-up scripts injected into index.html
// with their SHA-256 hashes added to script-src.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/asset_map.hpp"
#include "support/json.hpp"

namespace tovik::shell {

struct AssetResponse {
  int status = 200;
  std::string key;  // the table entry that answered
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  const std::string* header(std::string_view name) const;
};

std::string_view mime_type_for(std::string_view path);

// Compact JSON that can stand inside an inline <script> element: every "<" is
// written as its \u escape, so no "</script>" can end the element early.
std::string script_safe_json(const support::json::Value& value);

// The "'sha256-{base64}'" source of an inline script.
std::string script_hash_source(std::string_view script);

// The policy with the scripts' hash sources appended to script-src.
std::string policy_with_scripts(std::string_view policy, std::span<const std::string> scripts);

// `request` is the path with an optional query ("/index.html?window=pet").
AssetResponse serve_asset(const config::AssetMap& assets, std::string_view request, std::string_view policy,
                          std::span<const std::string> startup_scripts);

}  // namespace tovik::shell
