// The pet id rule and the five built-in ids. The catalogue, the identities, the
// package import and removal and the local API's pet routes all test ids here,
// so that an id is only ever used as a folder name after passing this rule.
#pragma once

#include <array>
#include <string_view>

namespace tovik::pets {

inline constexpr std::string_view kDefaultPetId = "zestimor";

// The built-in ids in the order of the built-in table.
inline constexpr std::array<std::string_view, 5> kBuiltinPetIds = {"zestimor", "viza", "capybara",
                                                                   "xiaojue", "nene"};

// 2 to 72 bytes of a-z, 0-9 and "-", neither starting nor ending with "-".
bool is_valid_pet_id(std::string_view id);

// Exactly one of the five built-in ids, compared byte for byte.
bool is_builtin_pet_id(std::string_view id);

}  // namespace tovik::pets
