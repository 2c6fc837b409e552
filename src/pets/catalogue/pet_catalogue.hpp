// The pets the program knows: the five built-in pets of a fixed table, whose art
// lies under <assets>/pets/<id>, and the imported pets, one folder each under
// <base>/data/pets/<id> described by its pet.json. Nothing is kept between
// calls: every call lists and reads the folders anew, so a pet imported or
// removed a moment ago shows up or drops out at the next call.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

// One pet as the pages see it.
struct PetEntry {
  std::string id;
  std::string nameZh;
  std::string nameEn;
  std::string species;
  std::string escapeAnimation;  // "" when the pet has none
  std::uint32_t escapeDurationMs = 0;
  bool removable = false;
  std::string avatarKind;  // "fixed" or "first-frame"
  bool dance = false;
  bool imported = false;

  bool operator==(const PetEntry&) const = default;
};

// A row of the built-in table: the entry without `imported`.
struct BuiltinPet {
  std::string_view id;
  std::string_view nameZh;
  std::string_view nameEn;
  std::string_view species;
  std::string_view escapeAnimation;
  std::uint32_t escapeDurationMs;
  bool removable;
  std::string_view avatarKind;
  bool dance;
};

inline constexpr std::array<BuiltinPet, 5> kBuiltinPetTable = {{
    {"zestimor", "泽斯莫", "Tovik", "animal", "dig-hole", 3000, false, "fixed", false},
    {"viza", "三花猫ViZa", "ViZa (Calico)", "animal", "dig-hole", 3000, false, "fixed", false},
    {"capybara", "zu", "Doviru", "animal", "dig-hole", 3000, false, "first-frame", true},
    {"xiaojue", "小觉", "Little Zen", "humanoid", "ufo-abduct", 2500, true, "fixed", false},
    {"nene", "Nene", "Nene", "animal", "dig-hole", 3000, true, "first-frame", false},
}};

// `get_all_pets`: the five built-in entries in table order, then every imported
// pet folder in the order the folder listing gives. Never fails: a missing pets
// folder, a folder whose name is no pet id or a built-in id, and a folder
// without a readable, parsable pet.json are left out silently.
std::vector<PetEntry> get_all_pets(const std::filesystem::path& base_dir,
                                   platform::FileServices& files = platform::default_file_services());

// `get_builtin_pets`: the fixed table.
const std::array<BuiltinPet, 5>& get_builtin_pets();

// The entry of one imported pet folder built from its parsed pet.json
// (any JSON value; one that is not an object gives every default).
PetEntry imported_pet_entry(std::string_view folder_name, const support::json::Value& manifest,
                            bool has_avatar);

// `get_pet_manifest`: "invalid pet id: {}" for an id that fails the rule; the
// per-user pet.json when it is a file that reads and parses, else the assets
// copy through read_asset_pet_manifest, whose error is the one returned.
Result<support::json::Value> get_pet_manifest(
    const std::filesystem::path& base_dir, const std::filesystem::path& assets_dir, std::string_view id,
    platform::FileServices& files = platform::default_file_services());

// <assets>/pets/<id>/pet.json, or "read {}: {}" / "parse {}: {}" naming that path.
Result<support::json::Value> read_asset_pet_manifest(
    const std::filesystem::path& assets_dir, std::string_view id,
    platform::FileServices& files = platform::default_file_services());

// The pages' forms: every key of the entry, in field order; the built-in rows
// without `imported`.
support::json::OrderedValue pet_entry_to_json(const PetEntry& entry);
support::json::OrderedValue pet_entries_to_json(const std::vector<PetEntry>& entries);
support::json::OrderedValue builtin_pets_to_json();

}  // namespace tovik::pets
