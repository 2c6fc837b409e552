// The pet content commands whose handlers exist, bound into the dispatcher:
// the catalogue, the manifests, the speech identities, intimacy and the
// dances. The package import and removal add theirs here as they are wired.
#pragma once

#include "commands/dispatcher.hpp"
#include "platform/file_services.hpp"

namespace tovik::pets {

// get_all_pets, get_pet_manifest, get_intimacy, set_intimacy_score,
// add_intimacy, get_identities, get_identity_lines, list_dances,
// read_dance_data_url, sync_dance_library.
Status bind_pet_content_commands(commands::Dispatcher& dispatcher,
                                 platform::FileServices& files = platform::default_file_services());

}  // namespace tovik::pets
