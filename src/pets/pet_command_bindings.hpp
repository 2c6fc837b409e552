// The pet content commands whose handlers exist, bound into the dispatcher:
// the catalogue, the manifests, the speech identities and intimacy. The
// package import, removal and the dances add theirs to this binder as they land.
#pragma once

#include "commands/dispatcher.hpp"
#include "platform/file_services.hpp"

namespace tovik::pets {

// get_all_pets, get_pet_manifest, get_intimacy, set_intimacy_score,
// add_intimacy, get_identities, get_identity_lines.
Status bind_pet_content_commands(commands::Dispatcher& dispatcher,
                                 platform::FileServices& files = platform::default_file_services());

}  // namespace tovik::pets
