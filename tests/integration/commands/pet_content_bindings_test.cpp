// The pet content handlers bound into the table, through the headless shell.
#include "pets/pet_command_bindings.hpp"

#include <gtest/gtest.h>

#include <future>

#include "support/command_harness.hpp"
#include "support/pet_package_builder.hpp"

namespace tovik::pets {
namespace {

namespace json = support::json;

// Binds the pet content and package handlers to the harness's dispatcher, then calls them as the
// pages would. Effects are checked from three sides: the command's answer, the settings held in
// the shared state, and the events the pages receive. Imports start from a package written under
// the test's base directory, and binding has to succeed before a command is called.
class PetContentBindingsTest : public ::testing::Test, protected testing::CommandHarness {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on with half of
    // the commands bound.
    ASSERT_TRUE(bind_pet_content_commands(dispatcher, files));
    ASSERT_TRUE(bind_pet_package_commands(dispatcher, effects));
  }

  // A good package of the pet "momo" (Chinese and English names 墨墨 and Momo).
  std::string momo_package() {
    // Writing the package imports nothing: "momo" is unknown to the catalogue until a test passes
    // the returned path to import_pet_package.
    json::Value manifest = test_support::good_manifest("momo");
    manifest["name"] = "墨墨";
    manifest["nameEn"] = "Momo";
    const std::filesystem::path path = base / "momo.tovik-skin";
    test_support::write_package(path, manifest, test_support::make_webp(1024, 512, [](std::uint32_t, std::uint32_t) {
                                  return test_support::Rgba{200, 40, 40, 255};
                                }));
    return path.string();
  }
  // Reads the shared settings directly, so it shows what a command stored and not what it
  // answered.
  std::string active_pet() { return core::snapshot_settings(state->settings).activePetId; }
  // Asks the catalogue through its command, so an import counts only once the pages can see it
  // too.
  bool listed(std::string_view id) {
    const json::Value pets = call("settings", "get_all_pets").value();
    for (const json::Value& pet : pets) {
      if (pet["id"] == id) return true;
    }
    return false;
  }
};

TEST_F(PetContentBindingsTest, BuiltinPets) {
  auto pets = *call("menu", "get_builtin_pets");
  ASSERT_EQ(pets.size(), 5u);
  EXPECT_EQ(pets[0]["id"], "zestimor");
  EXPECT_EQ(pets[2]["dance"], true);
  // In this list the key is absent for a builtin pet, while get_all_pets gives it as false.
  EXPECT_FALSE(pets[0].contains("imported"));
}

TEST_F(PetContentBindingsTest, IntimacyCommands) {
  EXPECT_EQ(call("pet", "get_intimacy").error(),
            "invalid args `petId` for command `get_intimacy`: command get_intimacy missing required key petId");
  EXPECT_EQ(call("pet", "set_intimacy_score").error(),
            "invalid args `petId` for command `set_intimacy_score`: command set_intimacy_score missing required key petId");
  // A number in quotes is not converted: "9" is refused, while the integer 42 below is accepted
  // and comes back as 42.0.
  EXPECT_EQ(call("pet", "set_intimacy_score", {{"petId", "viza"}, {"score", "9"}}).error(),
            "invalid args `score` for command `set_intimacy_score`: invalid type: string \"9\", expected f64");
  EXPECT_EQ(*call("settings", "set_intimacy_score", {{"petId", "viza"}, {"score", 42}}), nullptr);
  EXPECT_EQ(*call("menu", "get_intimacy", {{"petId", "viza"}}),
            (json::Value{{"petId", "viza"}, {"score", 42.0}, {"stars", 1}}));
}

TEST_F(PetContentBindingsTest, TwoAddIntimacyCallsTogetherBothCount) {
  std::promise<Result<json::Value>> first, second;
  const json::Value args = {{"petId", "viza"}, {"kind", "doubleClick"}};
  // The callbacks refer to the local promises, so both futures are awaited before an ASSERT can
  // leave the test and destroy them.
  dispatcher.dispatch_command({"add_intimacy", args, "pet"}, [&](Result<json::Value> r) { first.set_value(r); });
  // Sent before the first answer is awaited, so the two updates may overlap. If both read the
  // score 0 before either wrote, the answers would be 1 and 1 and one double click would be lost.
  dispatcher.dispatch_command({"add_intimacy", args, "pet"}, [&](Result<json::Value> r) { second.set_value(r); });
  const auto a = first.get_future().get();
  const auto b = second.get_future().get();
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  std::vector<double> scores = {(*a)["score"].get<double>(), (*b)["score"].get<double>()};
  // Either call may finish first, so only the pair of scores is fixed, not which call got which.
  std::sort(scores.begin(), scores.end());
  EXPECT_EQ(scores, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ((*call("pet", "get_intimacy", {{"petId", "viza"}}))["score"], 2.0);
  EXPECT_EQ(call("pet", "add_intimacy", {{"petId", "viza"}, {"kind", "poke"}}).error(), "unknown intimacy kind: poke");
}

TEST_F(PetContentBindingsTest, CatalogueAndIdentities) {
  auto pets = *call("settings", "get_all_pets");
  // A lower bound, since this catalogue holds imported pets next to the builtin ones.
  ASSERT_GE(pets.size(), 5u);
  EXPECT_EQ(pets[0]["id"], "zestimor");
  EXPECT_EQ(pets[0]["imported"], false);
  EXPECT_EQ(call("settings", "get_pet_manifest", {{"id", "Bad"}}).error(), "invalid pet id: Bad");
  EXPECT_TRUE(call("settings", "get_identities")->is_array());
}

TEST_F(PetContentBindingsTest, ImportAPackageThenRemoveIt) {
  const std::string path = momo_package();
  auto imported = call("settings", "import_pet_package", {{"path", path}, {"overwrite", false}});
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ(*imported, (json::Value{{"petId", "momo"}, {"nameZh", "墨墨"}, {"nameEn", "Momo"}}));
  // A successful import also makes the new pet the active one, and the pages learn of it through a
  // single settings-changed event.
  EXPECT_EQ(active_pet(), "momo");
  EXPECT_TRUE(listed("momo"));
  auto events = pages.events_for("pet");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "settings-changed");
  EXPECT_EQ(events[0].payload["activePetId"], "momo");

  // The same sheet again: refused unless replacing it is asked for.
  pages.clear();
  EXPECT_EQ(call("settings", "import_pet_package", {{"path", path}, {"overwrite", false}}).error(), "DUPLICATE_PET");
  // A refused duplicate must not announce a change, which is why the earlier events were cleared
  // first.
  EXPECT_TRUE(pages.events_for("pet").empty());
  EXPECT_EQ((*call("settings", "import_pet_package", {{"path", path}, {"overwrite", true}}))["petId"], "momo");

  pages.clear();
  EXPECT_EQ(*call("settings", "remove_imported_pet", {{"petId", "momo"}}), nullptr);
  // Removing the active pet must not leave its id in the settings: the choice falls back to the
  // builtin "zestimor".
  EXPECT_EQ(active_pet(), "zestimor");
  EXPECT_FALSE(listed("momo"));
  // The event also reaches a page other than the one that asked for the removal.
  EXPECT_EQ(pages.event_names_for("pet-menu"), std::vector<std::string>{"settings-changed"});
  // The second removal finds nothing, while a builtin pet is refused with a text of its own.
  EXPECT_EQ(call("settings", "remove_imported_pet", {{"petId", "momo"}}).error(), "imported pet not found: momo");
  EXPECT_EQ(call("settings", "remove_imported_pet", {{"petId", "zestimor"}}).error(),
            "builtin pet cannot be deleted: zestimor");
}

TEST_F(PetContentBindingsTest, PackageCommandsRefuseBadArgumentsBeforeTouchingAnything) {
  // The package is a good one, so the wrong overwrite value is the only reason for the first
  // refusal. Had the handler started the import before checking its arguments, "momo" would be
  // listed at the end.
  const std::string path = momo_package();
  EXPECT_EQ(call("settings", "import_pet_package", {{"path", path}, {"overwrite", "true"}}).error(),
            "invalid args `overwrite` for command `import_pet_package`: invalid type: string \"true\", expected a "
            "boolean");
  EXPECT_EQ(call("settings", "import_pet_package", {{"overwrite", false}}).error(),
            "invalid args `path` for command `import_pet_package`: command import_pet_package missing required key "
            "path");
  EXPECT_EQ(call("settings", "remove_imported_pet", {{"petId", 7}}).error(),
            "invalid args `petId` for command `remove_imported_pet`: invalid type: integer `7`, expected a string");
  EXPECT_FALSE(listed("momo"));
  EXPECT_TRUE(pages.events_for("pet").empty());
}

}  // namespace
}  // namespace tovik::pets
