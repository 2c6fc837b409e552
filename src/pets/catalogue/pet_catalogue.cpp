// The pet catalogue: the built-in table and the scan of imported pet folders.
#include "pets/catalogue/pet_catalogue.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "pets/catalogue/json_file.hpp"
#include "pets/catalogue/pet_id.hpp"
#include "pets/catalogue/pet_manifest.hpp"

namespace tovik::pets {

namespace json = support::json;

namespace {

// Copies the row's string views into owned strings and sets `imported` to false, a field the table
// has no column for. Both get_all_pets and builtin_pets_to_json build their entries here.
PetEntry entry_from_row(const BuiltinPet& row) {
  return PetEntry{
      .id = std::string(row.id),
      .nameZh = std::string(row.nameZh),
      .nameEn = std::string(row.nameEn),
      .species = std::string(row.species),
      .escapeAnimation = std::string(row.escapeAnimation),
      .escapeDurationMs = row.escapeDurationMs,
      .removable = row.removable,
      .avatarKind = std::string(row.avatarKind),
      .dance = row.dance,
      .imported = false,
  };
}

// Sum of the non-negative integer frame durations. A pathological manifest
// could overflow 32 bits; the sum then stays at the largest value rather than
// wrapping to a short, wrong length.
std::uint32_t escape_duration(const json::Value& animation) {
  auto durations = animation.find("frameDurationsMs");
  // A missing or non-array value gives 0, the same length as an empty array.
  if (durations == animation.end() || !durations->is_array()) return 0;
  std::uint64_t total = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  for (const json::Value& element : *durations) {
    // An element that is negative, fractional or no number keeps this 0 and adds nothing: [100,
    // -5, 2.5, "x", 200] gives 300.
    std::uint64_t value = 0;
    if (element.is_number_unsigned()) {
      value = element.get<std::uint64_t>();
    } else if (element.is_number_integer() && element.get<std::int64_t>() >= 0) {
      value = static_cast<std::uint64_t>(element.get<std::int64_t>());
    }
    // The value is capped before the addition as well as the sum after it. Both terms are then at
    // most 4294967295, so the 64-bit addition cannot wrap. With a total of 100 and a value of
    // 18446744073709551615 the result is 4294967295; added uncapped, the two would wrap to 99.
    total = std::min(kMax, total + std::min(kMax, value));
  }
  return static_cast<std::uint32_t>(total);
}

// A failed metadata call counts as "not a directory", so get_all_pets skips the name instead of
// failing.
bool is_directory(const std::filesystem::path& path, platform::FileServices& files) {
  auto meta = files.metadata(path);
  return meta && meta->is_directory();
}

}  // namespace

PetEntry imported_pet_entry(std::string_view folder_name, const json::Value& manifest, bool has_avatar) {
  // The folder name is the fallback, so a manifest with no usable name shows the id under both
  // names.
  DisplayNames names = manifest_display_names(manifest, folder_name);
  PetEntry entry{
      .id = std::string(folder_name),
      .nameZh = std::move(names.nameZh),
      .nameEn = std::move(names.nameEn),
      .species = "animal",
      .escapeAnimation = "",
      .escapeDurationMs = 0,
      .removable = true,
      .avatarKind = has_avatar ? "fixed" : "first-frame",
      .dance = false,
      .imported = true,
  };
  // A missing, blank or non-string species leaves "animal" in place.
  if (const std::string* species = counting_string(manifest, "species")) entry.species = *species;

  if (manifest.is_object()) {
    auto animations = manifest.find("animations");
    if (animations != manifest.end() && animations->is_object()) {
      // Members of a json::Value object come in ascending byte order of their names.
      for (const auto& [name, animation] : animations->items()) {
        if (!animation.is_object()) continue;
        auto escape = animation.find("escape");
        // Only a JSON true marks the escape animation; the number 1 or the string "true" does not.
        if (escape == animation.end() || !escape->is_boolean() || !escape->get<bool>()) continue;
        entry.escapeAnimation = name;
        // A marked animation without usable frame durations still gives its name, with a length of
        // 0.
        entry.escapeDurationMs = escape_duration(animation);
        // The first match wins. With "fly" and "dig" both marked, "dig" is taken wherever the two
        // stand in the file, because it sorts first.
        break;
      }
    }
  }
  return entry;
}

std::vector<PetEntry> get_all_pets(const std::filesystem::path& base_dir, platform::FileServices& files) {
  std::vector<PetEntry> pets;
  for (const BuiltinPet& row : kBuiltinPetTable) pets.push_back(entry_from_row(row));

  const std::filesystem::path root = base_dir / "data" / "pets";
  auto names = files.list_directory(root);
  // The built-in entries are already in the list, so a folder that cannot be listed still gives
  // those five.
  if (!names) return pets;
  for (const std::string& name : *names) {
    // Staging and backup folders of the import begin with "." and so fail the
    // id rule; a folder named like a built-in pet never becomes a second pet.
    if (!is_valid_pet_id(name) || is_builtin_pet_id(name)) continue;
    const std::filesystem::path folder = root / name;
    if (!is_directory(folder, files)) continue;
    auto manifest = read_json_file(folder / "pet.json", files);
    if (!manifest) continue;
    // Having metadata for avatar.png is what picks "fixed" over "first-frame"; the image itself is
    // not opened here.
    const bool has_avatar = files.metadata(folder / "avatar.png").has_value();
    pets.push_back(imported_pet_entry(name, *manifest, has_avatar));
  }
  return pets;
}

const std::array<BuiltinPet, 5>& get_builtin_pets() { return kBuiltinPetTable; }

Result<json::Value> read_asset_pet_manifest(const std::filesystem::path& assets_dir, std::string_view id,
                                            platform::FileServices& files) {
  // The id goes into the path as given, so callers must have put it through is_valid_pet_id first,
  // as get_pet_manifest does.
  return read_json_file(assets_dir / "pets" / std::string(id) / "pet.json", files);
}

Result<json::Value> get_pet_manifest(const std::filesystem::path& base_dir,
                                     const std::filesystem::path& assets_dir, std::string_view id,
                                     platform::FileServices& files) {
  // The id becomes a folder name in both lookups, so it is tested before either path is built.
  if (!is_valid_pet_id(id)) return fail(fmt::format("invalid pet id: {}", id));
  const std::filesystem::path own = base_dir / "data" / "pets" / std::string(id) / "pet.json";
  // Built-in ids are not excluded here: a per-user "viza" folder whose pet.json reads and parses
  // takes precedence over the assets copy, although get_all_pets does not list that folder.
  if (auto meta = files.metadata(own); meta && meta->is_regular()) {
    // A broken per-user copy only sends the lookup on to the assets folder.
    if (auto document = read_json_file(own, files)) return document;
  }
  return read_asset_pet_manifest(assets_dir, id, files);
}

json::OrderedValue pet_entry_to_json(const PetEntry& entry) {
  json::OrderedValue out = json::OrderedValue::object();
  // The ordered object keeps its keys as they are inserted, so the order of these assignments is
  // the order the pages receive.
  out["id"] = entry.id;
  out["nameZh"] = entry.nameZh;
  out["nameEn"] = entry.nameEn;
  out["species"] = entry.species;
  out["escapeAnimation"] = entry.escapeAnimation;
  out["escapeDurationMs"] = entry.escapeDurationMs;
  out["removable"] = entry.removable;
  out["avatarKind"] = entry.avatarKind;
  out["dance"] = entry.dance;
  out["imported"] = entry.imported;
  return out;
}

json::OrderedValue pet_entries_to_json(const std::vector<PetEntry>& entries) {
  // Started as an explicit array so that an empty list of entries comes out as [] and not as null.
  json::OrderedValue out = json::OrderedValue::array();
  for (const PetEntry& entry : entries) out.push_back(pet_entry_to_json(entry));
  return out;
}

json::OrderedValue builtin_pets_to_json() {
  json::OrderedValue out = json::OrderedValue::array();
  for (const BuiltinPet& row : kBuiltinPetTable) {
    json::OrderedValue entry = pet_entry_to_json(entry_from_row(row));
    // The row passes through the shared form and loses one key afterwards, so a field added to
    // pet_entry_to_json also appears here.
    entry.erase("imported");
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tovik::pets
