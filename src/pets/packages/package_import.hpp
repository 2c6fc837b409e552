// Turns a pet package into an imported pet: the package is checked, the pet
// gets a valid id that no built-in pet has, a duplicate is refused or replaced,
// its display names are made distinct from every other pet's, its folder is
// built in a staging folder with a 128 x 128 avatar and moved into place in
// one rename, and it becomes the pet shown.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/settings_commands.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

// The one code the import answers without a cause: the same sprite sheet is
// already imported under the id and replacing it was not asked for.
inline constexpr std::string_view kDuplicatePet = "DUPLICATE_PET";
inline constexpr unsigned kFirstSuffix = 2;
inline constexpr unsigned kLastSuffix = 99;

struct ImportResult {
  std::string petId;
  std::string nameZh;
  std::string nameEn;

  bool operator==(const ImportResult&) const = default;
};

// <base>/data/pets
std::filesystem::path imported_pets_dir(const std::filesystem::path& base_dir);

// The id itself when it passes the pet id rule, else "pet-" and the 16 hex
// digits of its text fingerprint, so the same package always maps to one id.
std::string sanitize_pet_id(std::string_view id);

// `name`, or the first of name-2 ... name-99 that is not taken.
Result<std::string> unique_display_name(const std::string& name, const std::set<std::string>& taken);

// The command `import_pet_package`. Files go through the settings store's file
// services and its clock; diagnostics to its diagnostic sink. On success
// "settings-changed" has gone to every page (a failure to emit is ignored).
Result<ImportResult> import_pet_package(core::AppState& state, core::EventEmitter& events,
                                        std::string_view path, bool overwrite);

// {petId, nameZh, nameEn}
support::json::OrderedValue import_result_to_json(const ImportResult& result);

}  // namespace tovik::pets
