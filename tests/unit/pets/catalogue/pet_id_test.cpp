/*
 * Checks the rule for pet ids, two to 72 lowercase letters, digits and hyphens with no hyphen at
 * either end, and the fixed set of built-in ids.
 */
#include "pets/catalogue/pet_id.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik::pets {
namespace {

TEST(PetId, RuleAtItsEdges) {
  struct Case {
    std::string id;
    bool valid;
  };
  // The last case passes its length because a plain C string would end at the zero byte and leave
  // ca, which is a valid id.
  const Case cases[] = {
      {"ab", true},
      {"a", false},
      {"", false},
      {std::string(72, 'z'), true},
      {std::string(73, 'z'), false},
      {"my-pet-2", true},
      {"-cat", false},
      {"cat-", false},
      {"c--t", true},
      {"My-Pet", false},
      {"Zestimor", false},
      {"cat_1", false},
      {"cat.1", false},
      {".staging-1-2", false},
      {"ca t", false},
      {"caté", false},
      {std::string("ca\0t", 4), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_pet_id(c.id), c.valid) << c.id;
}

TEST(PetId, BuiltinIdsAreTheFiveOfTheTable) {
  for (const char* id : {"zestimor", "viza", "capybara", "xiaojue", "nene"}) {
    EXPECT_TRUE(is_builtin_pet_id(id)) << id;
    EXPECT_TRUE(is_valid_pet_id(id)) << id;
  }
  // A longer name, a shorter one and another letter case must all miss: the match is on the whole
  // id.
  for (const char* id : {"coco", "Viza", "viza ", "zestimor2", "", "nen"}) {
    EXPECT_FALSE(is_builtin_pet_id(id)) << id;
  }
}

}  // namespace
}  // namespace tovik::pets
