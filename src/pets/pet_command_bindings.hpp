// The pet content commands whose handlers exist, bound into the dispatcher:
// the catalogue, the manifests, the speech identities, intimacy and the
// dances, and the import and removal of pet packages.
#pragma once

#include "commands/dispatcher.hpp"
#include "core/settings_commands.hpp"
#include "platform/file_services.hpp"

namespace tovik::pets {

// get_builtin_pets, get_all_pets, get_pet_manifest, get_intimacy, set_intimacy_score,
// add_intimacy, get_identities, get_identity_lines, list_dances,
// read_dance_data_url, sync_dance_library.
Status bind_pet_content_commands(commands::Dispatcher& dispatcher,
                                 platform::FileServices& files = platform::default_file_services());

// import_pet_package and remove_imported_pet; both tell the pages the new
// settings through `events`, which must outlive the dispatcher and every
// command still running on its run time.
Status bind_pet_package_commands(commands::Dispatcher& dispatcher, core::EventEmitter& events);

}  // namespace tovik::pets
