// A pet's profile texts as the user edits them, kept per pet id in the
// settings, and the text pair both the profile and the catalogue use.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovik::core {

struct LocalizedText {
  std::string zh;
  std::string en;

  bool operator==(const LocalizedText&) const = default;
};

struct PetProfile {
  std::optional<LocalizedText> quote;
  std::optional<LocalizedText> story;
  std::vector<std::string> tags;
  std::vector<std::string> tagsEn;

  bool operator==(const PetProfile&) const = default;
};

}  // namespace tovik::core
