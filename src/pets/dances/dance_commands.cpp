// Binding the dance operations to the application state.
#include "pets/dances/dance_commands.hpp"

#include "pets/catalogue/pet_catalogue.hpp"

namespace tovik::pets {

// Binds the dance operations to the application state: the wrappers take the base and assets
// folders from AppState and pass them to the overloads that work on plain paths, with the default
// file services. The list of pets to synchronise is built anew from the catalogue table on each
// call and holds views, not copies, of the ids.
std::vector<std::string_view> dance_sync_pet_ids() {
  std::vector<std::string_view> ids;
  for (const BuiltinPet& pet : kBuiltinPetTable) {
    if (pet.dance) ids.push_back(pet.id);
  }
  return ids;
}

std::vector<DanceEntry> list_dances(const core::AppState& state, std::string_view pet) {
  return list_dances(state.baseDir, state.assetsDir, pet);
}

Result<std::string> read_dance_data_url(const core::AppState& state, std::string_view pet,
                                        std::string_view file) {
  return read_dance_data_url(state.baseDir, state.assetsDir, pet, file);
}

std::optional<std::filesystem::path> resolve_dance_file(const core::AppState& state, std::string_view pet,
                                                        std::string_view file) {
  return resolve_dance_file(state.baseDir, state.assetsDir, pet, file);
}

Result<DanceSyncResult> sync_dance_library(const core::AppState& state) {
  // Kept in a local because the sync takes the ids as a span, which must stay valid for the whole
  // call.
  const std::vector<std::string_view> pets = dance_sync_pet_ids();
  return sync_flagged_dance_libraries(state.baseDir, pets, default_dance_sync_options());
}

}  // namespace tovik::pets
