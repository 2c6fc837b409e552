// The pet id rule.
#include "pets/catalogue/pet_id.hpp"

#include <algorithm>

namespace tovik::pets {

bool is_valid_pet_id(std::string_view id) {
  // The length test must come first: front() and back() below are undefined on an empty view.
  // Bytes equal characters here, since the allowed ones are all ASCII.
  if (id.size() < 2 || id.size() > 72) return false;
  if (id.front() == '-' || id.back() == '-') return false;
  return std::ranges::all_of(id, [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  });
}

bool is_builtin_pet_id(std::string_view id) {
  return std::ranges::find(kBuiltinPetIds, id) != kBuiltinPetIds.end();
}

}  // namespace tovik::pets
