// Reading a pet's profile (and its text pairs) from a TOML value of settings.toml.
#pragma once

#include <toml++/toml.h>

#include "core/pet_profile.hpp"
#include "support/toml_reader.hpp"

namespace tovik::core {

// A table (fields by name, others skipped) or an array (quote, story, tags,
// tagsEn by position, further elements ignored); anything else is refused with
// "struct PetProfile".
support::TomlRead<PetProfile> read_pet_profile_toml(const toml::node& node);

// A table {zh, en} or an array [zh, en]; a missing half is empty.
support::TomlRead<LocalizedText> read_localized_text_toml(const toml::node& node);

}  // namespace tovik::core
