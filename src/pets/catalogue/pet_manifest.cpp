// The manifest's shared rules: display names and the written form.
#include "pets/catalogue/pet_manifest.hpp"

#include "support/text.hpp"

namespace tovik::pets {

namespace json = support::json;

// The result points at the string inside `object`, so it holds only while that value lives and is
// not changed. Null covers a non-object, a missing key, a non-string and a blank text alike.
const std::string* counting_string(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  const auto& text = it->get_ref<const std::string&>();
  return support::has_non_white_space(text) ? &text : nullptr;
}

DisplayNames manifest_display_names(const json::Value& manifest, std::string_view fallback) {
  auto first_of = [&](std::initializer_list<std::string_view> keys) -> std::string {
    for (std::string_view key : keys) {
      if (const std::string* text = counting_string(manifest, key)) return *text;
    }
    return std::string(fallback);
  };
  // A blank value is passed over like a missing one: {"name": "Mimi", "name_en": " "} gives "Mimi"
  // for both names.
  return DisplayNames{
      .nameZh = first_of({"name", "displayName"}),
      .nameEn = first_of({"nameEn", "name_en", "name", "displayName"}),
  };
}

std::string manifest_text(const json::Value& manifest) { return json::to_pretty(manifest); }

}  // namespace tovik::pets
