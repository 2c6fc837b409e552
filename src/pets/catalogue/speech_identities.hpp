// Speech identities: personas with their own lines, one folder each under
// <assets>/identities/<id> (built in) and <base>/identities/<id> (the user's),
// holding identity.json (the names) and lines.json (the lines, handed to the
// pages as parsed, never looked into). "worker" is the default identity and the
// fallback whenever the requested one cannot be served.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

inline constexpr std::string_view kDefaultIdentityId = "worker";

struct IdentityEntry {
  std::string id;      // the folder name
  std::string name;    // identity.json `name`, else the id
  std::string nameEn;  // identity.json `name_en`, else ""
  bool builtin = false;

  bool operator==(const IdentityEntry&) const = default;
};

// Appends the identities of one root in the order its listing gives; folders
// with a bad name or a missing, unreadable or unparsable identity.json are
// left out silently.
void scan_identities(const std::filesystem::path& root, bool builtin, std::vector<IdentityEntry>& out,
                     platform::FileServices& files = platform::default_file_services());

// `get_identities`: the assets folder's identities (builtin) first, then the
// user's; an id under both roots is listed twice. Never fails.
std::vector<IdentityEntry> get_identities(const std::filesystem::path& base_dir,
                                          const std::filesystem::path& assets_dir,
                                          platform::FileServices& files = platform::default_file_services());

// One identity's lines.json: the user's copy whenever one exists (a broken one
// is not replaced by the built-in copy), else the assets copy. Errors:
// "invalid identity id: {}", "read {}: {}", "parse {}: {}".
Result<support::json::Value> find_identity_lines(
    const std::filesystem::path& base_dir, const std::filesystem::path& assets_dir, std::string_view id,
    platform::FileServices& files = platform::default_file_services());

// `get_identity_lines`: find_identity_lines, and for any id but "worker" whose
// lines cannot be served, the lines of "worker"; only that second lookup's
// error is reported.
Result<support::json::Value> get_identity_lines(
    const std::filesystem::path& base_dir, const std::filesystem::path& assets_dir, std::string_view id,
    platform::FileServices& files = platform::default_file_services());

// {id, name, nameEn, builtin}.
support::json::OrderedValue identity_entry_to_json(const IdentityEntry& entry);
support::json::OrderedValue identity_entries_to_json(const std::vector<IdentityEntry>& entries);

}  // namespace tovik::pets
