// The change instances of the settings update.
#include "core/settings_changes.hpp"

namespace tovik::core {

// Builds the closures that edit a settings record in place, each owning its captured values so
// that it can outlive the caller's arguments. Most touch a few keys; this one replaces the whole
// record except the account pair.
SettingsChange page_settings_change(PetSettings from_page) {
  return [from_page = std::move(from_page)](PetSettings& settings) {
    PetSettings next = clone_settings(from_page);
    // The account is moved out of the stored record before the assignment below overwrites it.
    next.accountToken = std::move(settings.accountToken);
    next.accountName = std::move(settings.accountName);
    settings = std::move(next);
  };
}

// The two arguments differ on empty input: an empty token that is given replaces the stored one,
// while an empty name leaves the stored name alone.
SettingsChange sign_in_change(std::optional<std::string> token, std::string name) {
  return [token = std::move(token), name = std::move(name)](PetSettings& settings) {
    if (token) settings.accountToken = *token;
    if (!name.empty()) settings.accountName = name;
  };
}

SettingsChange sign_out_change() {
  return [](PetSettings& settings) {
    settings.accountToken.clear();
    settings.accountName.clear();
  };
}

SettingsChange boss_key_change(bool enabled) {
  return [enabled](PetSettings& settings) { settings.bossKeyEnabled = enabled; };
}

SettingsChange pet_visible_change(bool visible) {
  return [visible](PetSettings& settings) { settings.petVisible = visible; };
}

SettingsChange pet_import_change(std::string pet_id) {
  return [pet_id = std::move(pet_id)](PetSettings& settings) { settings.activePetId = pet_id; };
}

SettingsChange pet_removal_change(std::string pet_id) {
  return [pet_id = std::move(pet_id)](PetSettings& settings) {
    // Erasing an id that a map lacks does nothing.
    settings.petNames.erase(pet_id);
    settings.petAvatars.erase(pet_id);
    settings.petProfiles.erase(pet_id);
    settings.clickActionPools.erase(pet_id);
    if (settings.activePetId == pet_id) settings.activePetId = std::string(kDefaultPetId);
  };
}

}  // namespace tovik::core
