// Listing speech identities and serving their lines.
#include "pets/catalogue/speech_identities.hpp"

#include <fmt/format.h>

#include "pets/catalogue/json_file.hpp"
#include "pets/catalogue/pet_id.hpp"

namespace tovik::pets {

namespace json = support::json;

namespace {

// A string member, or none when missing or of another kind.
const std::string* string_member(const json::Value& document, std::string_view key) {
  // A document of another kind, such as an array, yields no members, so its identity is still
  // listed, with the id as its name. Unlike counting_string, a blank string is accepted here.
  if (!document.is_object()) return nullptr;
  auto it = document.find(key);
  if (it == document.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

void scan_identities(const std::filesystem::path& root, bool builtin, std::vector<IdentityEntry>& out,
                     platform::FileServices& files) {
  auto names = files.list_directory(root);
  // A root that cannot be listed adds nothing, and what `out` already holds stays.
  if (!names) return;
  for (const std::string& name : *names) {
    if (!is_valid_pet_id(name)) continue;
    const std::filesystem::path folder = root / name;
    auto meta = files.metadata(folder);
    if (!meta || !meta->is_directory()) continue;
    auto document = read_json_file(folder / "identity.json", files);
    if (!document) continue;
    // Both pointers refer into `document`, so it must outlive the copies made for the entry below.
    const std::string* display = string_member(*document, "name");
    const std::string* english = string_member(*document, "name_en");
    out.push_back(IdentityEntry{
        .id = name,
        .name = display ? *display : name,
        .nameEn = english ? *english : std::string(),
        .builtin = builtin,
    });
  }
}

std::vector<IdentityEntry> get_identities(const std::filesystem::path& base_dir,
                                          const std::filesystem::path& assets_dir,
                                          platform::FileServices& files) {
  std::vector<IdentityEntry> entries;
  // The two scans append to the same vector, so their order is the order of the result. A missing
  // root does not keep the other from being listed.
  scan_identities(assets_dir / "identities", true, entries, files);
  scan_identities(base_dir / "identities", false, entries, files);
  return entries;
}

Result<json::Value> find_identity_lines(const std::filesystem::path& base_dir,
                                        const std::filesystem::path& assets_dir, std::string_view id,
                                        platform::FileServices& files) {
  // Tested before either path is built, because the id becomes a folder name in both.
  if (!is_valid_pet_id(id)) return fail(fmt::format("invalid identity id: {}", id));
  const std::filesystem::path own = base_dir / "identities" / std::string(id) / "lines.json";
  // Being there is enough to choose the user's copy: its read or parse error is returned as it
  // stands. get_pet_manifest differs, going on to the assets copy when the per-user file is
  // broken.
  if (files.metadata(own)) return read_json_file(own, files);
  return read_json_file(assets_dir / "identities" / std::string(id) / "lines.json", files);
}

Result<json::Value> get_identity_lines(const std::filesystem::path& base_dir,
                                       const std::filesystem::path& assets_dir, std::string_view id,
                                       platform::FileServices& files) {
  auto lines = find_identity_lines(base_dir, assets_dir, id, files);
  // For the default id a second lookup would only repeat the first, so its error is returned
  // directly. Every other failure goes on to the fallback, an invalid id included: "Bad Id" is
  // answered with the lines of "worker".
  if (lines || id == kDefaultIdentityId) return lines;
  // This lookup also prefers the user's copy, so a user's own lines.json for "worker" serves the
  // other ids that failed too.
  return find_identity_lines(base_dir, assets_dir, kDefaultIdentityId, files);
}

json::OrderedValue identity_entry_to_json(const IdentityEntry& entry) {
  json::OrderedValue out = json::OrderedValue::object();
  // Insertion order is kept, so these assignments fix the key order of the output.
  out["id"] = entry.id;
  out["name"] = entry.name;
  out["nameEn"] = entry.nameEn;
  out["builtin"] = entry.builtin;
  return out;
}

json::OrderedValue identity_entries_to_json(const std::vector<IdentityEntry>& entries) {
  // An explicit array, so that no identities gives [] and not null.
  json::OrderedValue out = json::OrderedValue::array();
  for (const IdentityEntry& entry : entries) out.push_back(identity_entry_to_json(entry));
  return out;
}

}  // namespace tovik::pets
