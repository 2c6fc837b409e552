// The pet content handlers bound into the table, through the headless shell.
#include "pets/pet_command_bindings.hpp"

#include <gtest/gtest.h>

#include <future>

#include "support/command_harness.hpp"

namespace tovik::pets {
namespace {

namespace json = support::json;

class PetContentBindingsTest : public ::testing::Test, protected testing::CommandHarness {
 protected:
  void SetUp() override { ASSERT_TRUE(bind_pet_content_commands(dispatcher, files)); }
};

TEST_F(PetContentBindingsTest, IntimacyCommands) {
  EXPECT_EQ(call("pet", "get_intimacy").error(),
            "invalid args `petId` for command `get_intimacy`: command get_intimacy missing required key petId");
  EXPECT_EQ(call("pet", "set_intimacy_score").error(),
            "invalid args `petId` for command `set_intimacy_score`: command set_intimacy_score missing required key petId");
  EXPECT_EQ(call("pet", "set_intimacy_score", {{"petId", "viza"}, {"score", "9"}}).error(),
            "invalid args `score` for command `set_intimacy_score`: invalid type: string \"9\", expected f64");
  EXPECT_EQ(*call("settings", "set_intimacy_score", {{"petId", "viza"}, {"score", 42}}), nullptr);
  EXPECT_EQ(*call("menu", "get_intimacy", {{"petId", "viza"}}),
            (json::Value{{"petId", "viza"}, {"score", 42.0}, {"stars", 1}}));
}

TEST_F(PetContentBindingsTest, TwoAddIntimacyCallsTogetherBothCount) {
  std::promise<Result<json::Value>> first, second;
  const json::Value args = {{"petId", "viza"}, {"kind", "doubleClick"}};
  dispatcher.dispatch_command({"add_intimacy", args, "pet"}, [&](Result<json::Value> r) { first.set_value(r); });
  dispatcher.dispatch_command({"add_intimacy", args, "pet"}, [&](Result<json::Value> r) { second.set_value(r); });
  const auto a = first.get_future().get();
  const auto b = second.get_future().get();
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  std::vector<double> scores = {(*a)["score"].get<double>(), (*b)["score"].get<double>()};
  std::sort(scores.begin(), scores.end());
  EXPECT_EQ(scores, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ((*call("pet", "get_intimacy", {{"petId", "viza"}}))["score"], 2.0);
  EXPECT_EQ(call("pet", "add_intimacy", {{"petId", "viza"}, {"kind", "poke"}}).error(), "unknown intimacy kind: poke");
}

TEST_F(PetContentBindingsTest, CatalogueAndIdentities) {
  auto pets = *call("settings", "get_all_pets");
  ASSERT_GE(pets.size(), 5u);
  EXPECT_EQ(pets[0]["id"], "zestimor");
  EXPECT_EQ(pets[0]["imported"], false);
  EXPECT_EQ(call("settings", "get_pet_manifest", {{"id", "Bad"}}).error(), "invalid pet id: Bad");
  EXPECT_TRUE(call("settings", "get_identities")->is_array());
}

}  // namespace
}  // namespace tovik::pets
