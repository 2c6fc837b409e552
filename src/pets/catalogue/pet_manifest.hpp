// Rules of the pet.json manifest that the catalogue, the package import and the
// link import share. A manifest is held as a json::Value, whose objects keep
// their members in ascending byte order of the keys: "the first animation"
// always means the first in that order, never the first in the file.
#pragma once

#include <string>
#include <string_view>

#include "support/json.hpp"

namespace tovik::pets {

struct DisplayNames {
  std::string nameZh;
  std::string nameEn;

  bool operator==(const DisplayNames&) const = default;
};

// A name key counts only when it holds a string with at least one character
// that is not Unicode white space; the string is then taken whole, untrimmed.
// nameZh: name, displayName, fallback. nameEn: nameEn, name_en, name,
// displayName, fallback. A document that is not an object gives the fallback.
DisplayNames manifest_display_names(const support::json::Value& manifest, std::string_view fallback);

// The text of `key` when it counts as above.
const std::string* counting_string(const support::json::Value& object, std::string_view key);

// The manifest as the program writes it: pretty JSON, two blanks per level,
// keys of every object in ascending byte order, non-ASCII as UTF-8, integers
// as integers, no line break at the end.
std::string manifest_text(const support::json::Value& manifest);

}  // namespace tovik::pets
