// settings.toml: the settings as a TOML document and back. The writer is our
// own so that the key order and the table layout stay fixed and every key and
// string is quoted and escaped, whatever a page put into a map key.
#pragma once

#include <string>
#include <string_view>

#include "platform/data_protector.hpp"
#include "core/settings_model.hpp"
#include "support/result.hpp"

namespace tovik::core {

// The document: the root keys in record order (petX/petY only when set), then
// the tables petNames, clickActionPools, petAvatars and petProfiles. The
// account token is written protected. Fails only when a text is not UTF-8 or
// the protection fails; nothing is written then.
Result<std::string> serialize_settings_toml(const PetSettings& settings, platform::DataProtector& protection);

// Reads a document: a missing key takes its default, a key outside the set is
// skipped, a value of the wrong kind fails the whole read. Not sanitised.
Result<PetSettings> deserialize_settings_toml(std::string_view text, platform::DataProtector& protection);

}  // namespace tovik::core
