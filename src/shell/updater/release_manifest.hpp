// The release manifest the update endpoints serve, and the ordering of versions.
//
//   {"version": "1.0.8", "notes": "...", "pub_date": "2026-01-05T10:00:00Z",
//    "platforms": {"windows-x86_64": {"url": "https://...",
//                                     "signature": "<minisign signature file, base64>"}}}
//
// "notes" and "pub_date" may be missing; members not named here are ignored.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tovik::shell {

// A semantic version ("1.2.3", "1.2.3-beta.2", "v1.2.3+build"); build metadata
// takes no part in the ordering.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::string text;  // as written, without a leading "v"

  static Result<Version> parse(std::string_view text);
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

struct ReleasePlatform {
  std::string url;
  std::string signature;  // the minisign signature file's text (decoded from base64)
};

struct ReleaseManifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, ReleasePlatform> platforms;
};

inline constexpr std::string_view kUpdatePlatform = "windows-x86_64";

Result<ReleaseManifest> parse_release_manifest(std::string_view json_text);

}  // namespace tovik::shell
