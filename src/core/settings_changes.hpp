// The changes that update_settings applies, one per kind of caller. Each only
// edits the copy it is handed; update_settings sanitises and saves it.
#pragma once

#include <optional>
#include <string>

#include "core/settings_store.hpp"

namespace tovik::core {

// A page's whole record, keeping the stored account token and name: the pages
// never hold the token, so what they send back never signs anyone in or out.
SettingsChange page_settings_change(PetSettings from_page);

// The token when one is given; the name when it is not empty.
SettingsChange sign_in_change(std::optional<std::string> token, std::string name);

// Both account keys emptied.
SettingsChange sign_out_change();

SettingsChange boss_key_change(bool enabled);

SettingsChange pet_visible_change(bool visible);

// The pet shown becomes the imported one.
SettingsChange pet_import_change(std::string pet_id);

// Drops the pet's names, avatar, profile and click pool; when it was the one
// shown, the default pet takes its place.
SettingsChange pet_removal_change(std::string pet_id);

}  // namespace tovik::core
