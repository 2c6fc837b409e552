/*
 * Deletes an imported pet's folder, then clears what the settings and the intimacy store keep
 * under its id, and finally sends the updated settings to the pages. The id is tested against the
 * id rule and the built-in ids before a path is made from it. The steps run in a fixed order and
 * the first failure ends the call, so the event goes out only after both stores have been updated.
 */
#include "pets/catalogue/pet_removal.hpp"

#include <fmt/format.h>

#include "core/settings_changes.hpp"
#include "core/settings_json.hpp"
#include "core/intimacy_store.hpp"
#include "pets/packages/package_import.hpp"
#include "pets/catalogue/pet_id.hpp"

namespace tovik::pets {

Status remove_imported_pet(core::AppState& state, core::EventEmitter& events, std::string_view pet_id) {
  // The id becomes a folder name below: nothing on disk is looked at before it passes the rule.
  if (!is_valid_pet_id(pet_id)) return fail(fmt::format("invalid pet id: {}", pet_id));
  if (is_builtin_pet_id(pet_id)) return fail(fmt::format("builtin pet cannot be deleted: {}", pet_id));

  platform::FileServices& files = *state.settings.services.files;
  const std::filesystem::path folder = imported_pets_dir(state.baseDir) / std::string(pet_id);
  auto meta = files.metadata(folder);
  if (!meta || !meta->is_directory()) return fail(fmt::format("imported pet not found: {}", pet_id));
  // The folder goes first, so a failed deletion leaves the pet's settings and intimacy record
  // untouched.
  if (auto removed = files.remove_all(folder); !removed) {
    return fail(fmt::format("delete {}: {}", pet_id, removed.error().text()));
  }

  auto settings = core::update_settings(state.settings, core::pet_removal_change(std::string(pet_id)));
  if (!settings) return fail(std::move(settings.error()));
  if (auto forgotten = core::remove_intimacy(state.intimacy, pet_id); !forgotten) return fail(std::move(forgotten.error()));
  (void)events.emit(core::kSettingsChangedEvent, core::settings_to_frontend_json(*settings));
  return {};
}

}  // namespace tovik::pets
