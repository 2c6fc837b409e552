// A pet's profile (and its text pairs) in the pages' JSON.
#pragma once

#include "core/pet_profile.hpp"
#include "support/json.hpp"

namespace tovik::core {

namespace json = support::json;

// An object by keys or an array of up to four (quote, story, tags, tagsEn);
// quote and story take null as absent. Refusals as the JSON readers word them.
Result<PetProfile> read_pet_profile_json(const json::Value& value);

// An object by keys or an array of up to two (zh, en); a missing half is empty.
Result<LocalizedText> read_localized_text_json(const json::Value& value);

// {"quote", "story", "tags", "tagsEn"}, an absent text pair being null.
json::Value pet_profile_to_json(const PetProfile& profile);
json::Value localized_text_to_json(const LocalizedText& text);

}  // namespace tovik::core
