// Reading the release manifest and ordering versions.
#include "shell/updater/release_manifest.hpp"

#include <charconv>

#include "support/base64.hpp"
#include "support/json.hpp"

namespace tovik::shell {

namespace {

// Turns version strings and the manifest's JSON text into typed values, and ranks versions by
// semantic-version precedence. parse_release_manifest passes the "version" member to
// Version::parse, which sends the three core numbers through numeric_part; operator<=> ranks two
// parsed versions field by field and leaves pre-release identifiers to compare_identifier. Both
// parsers stop at the first problem and return an error text, so a caller never sees a half-filled
// value. No state is kept between calls.
bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Leading zeros are refused as semantic versioning demands: "0" passes, "01" fails. `what` names
// the part in the error text.
Result<std::uint64_t> numeric_part(std::string_view s, std::string_view what) {
  std::uint64_t v = 0;
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return fail(std::string(what) + " is not a number");
  // The text is known to be all digits here, so a failure can only mean overflow:
  // 18446744073709551616 is one more than 64 bits hold.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return fail(std::string(what) + " is too large");
  return v;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Length decides before content, so "9" ranks below "10", which plain text order would
    // reverse. Nothing is converted, so a long number cannot overflow.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below one with letters: 1.0.0-2 comes before 1.0.0-beta.
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  // `text` is cut down below, so the error messages quote this copy of the full input.
  const std::string original(text);
  auto bad = [&](std::string_view why) {
    return fail("version \"" + original + "\": " + std::string(why));
  };
  if (text.starts_with('v')) text.remove_prefix(1);
  Version v;
  // Taken after the "v" is dropped but before the build metadata is cut: "v1.2.3+build" keeps
  // "1.2.3+build".
  v.text = std::string(text);
  // This must come before the search for a dash, since build metadata may hold dashes: "1.0.0+a-b"
  // has no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    // The first dash splits; later ones stay in the identifier, so "1.0.0-rc-1" yields "rc-1".
    core = text.substr(0, dash);
    std::string_view pre = text.substr(dash + 1);
    while (true) {
      auto dot = pre.find('.');
      std::string_view id = pre.substr(0, dot);
      // An empty identifier is an error, which catches "1.0.0-", "1.0.0-a..b" and a trailing dot.
      if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                            std::string_view::npos) {
        return bad("bad pre-release");
      }
      v.pre_release.emplace_back(id);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return bad("expected three numbers");
    auto n = numeric_part(core.substr(0, dot), "a part");
    if (!n) return bad(n.error());
    *parts[i] = *n;
    core = i < 2 ? core.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // The shared identifiers are equal here, so the longer list wins: beta ranks below beta.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

Result<ReleaseManifest> parse_release_manifest(std::string_view json_text) {
  auto doc = support::json::parse(json_text);
  if (!doc) return fail("release manifest: " + doc.error());
  if (!doc->is_object()) return fail("release manifest: not a JSON object");
  ReleaseManifest m;
  // A null member counts as missing. A required member therefore succeeds only with a string
  // inside, which the double dereference of version_text relies on.
  auto text_member = [&](const char* key, bool required) -> Result<std::optional<std::string>> {
    auto it = doc->find(key);
    if (it == doc->end() || it->is_null()) {
      if (required) return fail(std::string("release manifest: missing ") + key);
      return std::optional<std::string>();
    }
    if (!it->is_string()) return fail(std::string("release manifest: ") + key + " is not a string");
    return std::optional<std::string>(it->get<std::string>());
  };
  auto version_text = text_member("version", true);
  if (!version_text) return std::unexpected(version_text.error());
  auto version = Version::parse(**version_text);
  if (!version) return fail("release manifest: " + version.error());
  m.version = std::move(*version);
  auto notes = text_member("notes", false);
  if (!notes) return std::unexpected(notes.error());
  m.notes = std::move(*notes);
  auto date = text_member("pub_date", false);
  if (!date) return std::unexpected(date.error());
  m.pub_date = std::move(*date);

  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) {
    return fail("release manifest: platforms is not an object");
  }
  for (const auto& [name, entry] : platforms->items()) {
    const std::string where = "release manifest: platforms." + name;
    // One malformed entry fails the whole manifest, even when it belongs to another platform.
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() ||
        !entry.contains("signature") || !entry["signature"].is_string()) {
      return fail(where + ": expected url and signature strings");
    }
    auto sig = support::base64_decode(entry["signature"].get<std::string>());
    if (!sig) return fail(where + ".signature: not base64: " + sig.error());
    m.platforms[name] = ReleasePlatform{entry["url"].get<std::string>(), std::string(sig->begin(), sig->end())};
  }
  return m;
}

}  // namespace tovik::shell
