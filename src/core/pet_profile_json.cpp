// JSON readers and writers of PetProfile and LocalizedText.
#include "core/pet_profile_json.hpp"

namespace tovik::core {

namespace {

// The reader holds a reference to `slot`, so the field must not outlive the profile it fills; here
// it is used up within the read_struct call.
json::Field optional_text_field(std::string_view key, std::optional<LocalizedText>& slot) {
  return json::field(key, [&slot](const json::Value& value) -> Status {
    if (value.is_null()) {
      slot.reset();
      return {};
    }
    // Read into a local first, so a refused value leaves the slot unchanged.
    auto text = read_localized_text_json(value);
    if (!text) return fail(std::move(text.error()));
    slot = std::move(*text);
    return {};
  });
}

}  // namespace

Result<LocalizedText> read_localized_text_json(const json::Value& value) {
  LocalizedText text;
  // The order of the fields is also the order of the array form: ["a", "b"] gives zh "a" and en
  // "b".
  auto read = json::read_struct(value, {.name = "LocalizedText", .positional = true},
                                {json::field("zh", text.zh), json::field("en", text.en)});
  if (!read) return fail(std::move(read.error()));
  return text;
}

Result<PetProfile> read_pet_profile_json(const json::Value& value) {
  PetProfile profile;
  // Reordering this list would change what an array from a page means, though objects would still
  // read the same.
  auto read = json::read_struct(value, {.name = "PetProfile", .positional = true},
                                {optional_text_field("quote", profile.quote), optional_text_field("story", profile.story),
                                 json::field("tags", profile.tags), json::field("tagsEn", profile.tagsEn)});
  if (!read) return fail(std::move(read.error()));
  return profile;
}

json::Value localized_text_to_json(const LocalizedText& text) {
  return json::Value{{"zh", text.zh}, {"en", text.en}};
}

json::Value pet_profile_to_json(const PetProfile& profile) {
  json::Value out = json::Value::object();
  // The key is written even without a text. The null reads back through optional_text_field as
  // absent, so a profile survives the round trip.
  out["quote"] = profile.quote ? localized_text_to_json(*profile.quote) : json::Value();
  out["story"] = profile.story ? localized_text_to_json(*profile.story) : json::Value();
  out["tags"] = profile.tags;
  out["tagsEn"] = profile.tagsEn;
  return out;
}

}  // namespace tovik::core
