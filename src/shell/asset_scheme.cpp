// Answers for the asset scheme.
#include "shell/asset_scheme.hpp"

#include <array>

#include "support/base64.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tovik::shell {

namespace {

// Answers a request for a bundled asset with its bytes, content type and security policy. For the
// index page, serve_asset also puts the startup scripts inline and has policy_with_scripts add a
// hash of each, without which a policy that forbids inline scripts would block them. Page and
// policy must be built from the same script texts, since a single changed byte breaks the match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kMimeTypes{{
    {"html", "text/html"},        {"htm", "text/html"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"},
    {"png", "image/png"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"webp", "image/webp"},       {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},      {"webm", "video/webm"},
    {"mp4", "video/mp4"},         {"woff2", "font/woff2"},
    {"wasm", "application/wasm"}, {"txt", "text/plain"},
}};

}  // namespace

// Header names compare without regard to ASCII case, and the first match wins. The pointer leads
// into this response and holds only while its headers stay unchanged; null means there is no such
// header.
const std::string* AssetResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (support::ascii_iequals(k, name)) return &v;
  }
  return nullptr;
}

std::string_view mime_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  // The folders are cut off first, so the dot in "v1.2/readme" is not taken for the start of an
  // extension.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string ext = support::ascii_lowercase(name.substr(dot + 1));
    for (const auto& [e, type] : kMimeTypes) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

std::string script_safe_json(const support::json::Value& value) {
  const std::string text = support::json::to_compact(value);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

// The hash covers exactly the text between the script tags, so no blank or newline may be added
// there.
std::string script_hash_source(std::string_view script) {
  const auto digest = support::sha256(script);
  return "'sha256-" + support::base64_encode(digest) + "'";
}

std::string policy_with_scripts(std::string_view policy, std::span<const std::string> scripts) {
  std::string out(policy);
  // With no scripts the policy goes out exactly as given.
  if (scripts.empty()) return out;
  std::string hashes;
  for (const auto& s : scripts) hashes += " " + script_hash_source(s);
  constexpr std::string_view kDirective = "script-src";
  std::size_t at = 0;
  while ((at = out.find(kDirective, at)) != std::string::npos) {
    // Only a whole directive name: at the start or after "; ".
    if (at == 0 || out[at - 1] == ' ' || out[at - 1] == ';') {
      // The hashes join the sources already listed: "script-src 'self'; img-src *" gets them right
      // after 'self', before the semicolon.
      std::size_t end = out.find(';', at);
      out.insert(end == std::string::npos ? out.size() : end, hashes);
      return out;
    }
    at += kDirective.size();
  }
  // No such directive was found, so one is added: "default-src 'self'" gains a semicolon, a blank
  // and the new directive, while an empty policy becomes the directive alone.
  if (!out.empty() && out.back() != ';') out += ";";
  out += (out.empty() ? "" : " ") + std::string(kDirective) + hashes + ";";
  return out;
}

AssetResponse serve_asset(const config::AssetMap& assets, std::string_view request, std::string_view policy,
                          std::span<const std::string> startup_scripts) {
  // Query and fragment play no part in finding the asset; without either, the whole request is the
  // path.
  std::string_view path = request.substr(0, request.find_first_of("?#"));
  AssetResponse response;
  auto asset = assets.resolve(path);
  if (!asset) {
    // A failed lookup returns early, with the error as plain text and no policy header.
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}};
    response.body = asset.error();
    return response;
  }
  response.key = asset->key;
  response.body = std::move(asset->bytes);
  // Stays empty for everything but the index page, so other assets get the policy unchanged.
  std::span<const std::string> injected;
  if (response.key == config::kIndexKey) {
    injected = startup_scripts;
    std::string tags;
    for (const auto& s : startup_scripts) tags += "<script>" + s + "</script>";
    auto head = response.body.find("<head>");
    // The 6 is the length of "<head>", so the scripts come first inside the head, in their given
    // order. A page without that exact tag gets them at its very start.
    response.body.insert(head == std::string::npos ? 0 : head + 6, tags);
  }
  response.headers = {
      {"Content-Type", std::string(mime_type_for(response.key))},
      {"Content-Security-Policy", policy_with_scripts(policy, injected)},
  };
  return response;
}

}  // namespace tovik::shell
