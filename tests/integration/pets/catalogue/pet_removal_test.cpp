// Removing imported pets: the folder, the settings' entries, the intimacy
// record and the pages' event; built-in and unknown ids refused.
#include "pets/catalogue/pet_removal.hpp"

#include <gtest/gtest.h>

#include "pets/intimacy/intimacy_commands.hpp"
#include "pets/packages/package_import.hpp"
#include "support/event_recorder.hpp"
#include "support/pet_package_builder.hpp"
#include "support/settings_fixture.hpp"
#include "support/test_app_state.hpp"

namespace tovik::pets {
namespace {

namespace fs = std::filesystem;

// Checks what removing a pet does to the disk, the settings, the intimacy file and the event
// stream, on success, on refusal and when the save fails. SetUp imports mochi through the ordinary
// import, then gives it entries in four settings maps and a score, with viza beside it as a
// bystander. The events are cleared last, so a test sees only what its own removals send.
class PetRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path package = fixture_.base / "mochi.tovik-skin";
    test_support::write_package(package, test_support::good_manifest("mochi"),
                                test_support::webp_header_only(4, 4));
    ASSERT_TRUE(import_pet_package(*state_, events_, package.string(), false).has_value());
    ASSERT_TRUE(core::update_settings(state_->settings, [](core::PetSettings& s) {
      s.petNames["mochi"] = "Mo";
      s.petAvatars["mochi"] = "data:image/png;base64,AA==";
      s.petProfiles["mochi"] = core::PetProfile{};
      s.clickActionPools["mochi"] = {"waving"};
      s.petNames["viza"] = "Vi";
    }));
    ASSERT_TRUE(set_intimacy_score(state_->intimacy, "mochi", 120));
    ASSERT_TRUE(set_intimacy_score(state_->intimacy, "viza", 30));
    events_.clear();
  }

  testing::SettingsFixture fixture_;
  std::shared_ptr<core::AppState> state_ = testing::make_test_app_state(fixture_);
  testing::EventRecorder events_;
};

TEST_F(PetRemovalTest, RemovingTheActivePetForgetsItEverywhere) {
  // SetUp never assigns activePetId itself, so this pins the starting point that makes the later
  // switch to zestimor meaningful.
  ASSERT_EQ(core::snapshot_settings(state_->settings).activePetId, "mochi");
  ASSERT_TRUE(remove_imported_pet(*state_, events_, "mochi").has_value());

  EXPECT_FALSE(fs::exists(imported_pets_dir(fixture_.base.path()) / "mochi"));
  const core::PetSettings settings = core::snapshot_settings(state_->settings);
  EXPECT_EQ(settings.activePetId, "zestimor");
  EXPECT_FALSE(settings.petNames.contains("mochi"));
  EXPECT_FALSE(settings.petAvatars.contains("mochi"));
  EXPECT_FALSE(settings.petProfiles.contains("mochi"));
  EXPECT_FALSE(settings.clickActionPools.contains("mochi"));
  EXPECT_EQ(settings.petNames.at("viza"), "Vi");

  // Read from disk to prove that the removal was saved; finding viza shows that the file was not
  // simply emptied.
  const std::string intimacy = test_support::read_file(fixture_.base / "data" / "intimacy.toml");
  EXPECT_EQ(intimacy.find("mochi"), std::string::npos);
  EXPECT_NE(intimacy.find("viza"), std::string::npos);

  const auto sent = events_.events();
  // One event covers the whole removal, though five settings change.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "settings-changed");
  EXPECT_EQ(sent[0].payload.at("activePetId"), "zestimor");

  // Removal is not idempotent: the second call finds no pet and says so.
  EXPECT_EQ(remove_imported_pet(*state_, events_, "mochi").error(), "imported pet not found: mochi");
}

TEST_F(PetRemovalTest, RefusesBadBuiltinAndUnknownIdsWithoutTouchingAnything) {
  // Even with a folder of that name among the imported pets, the built-in id is refused and the
  // folder stays.
  fs::create_directories(imported_pets_dir(fixture_.base.path()) / "capybara");
  EXPECT_EQ(remove_imported_pet(*state_, events_, "capybara").error(), "builtin pet cannot be deleted: capybara");
  EXPECT_TRUE(fs::exists(imported_pets_dir(fixture_.base.path()) / "capybara"));
  EXPECT_EQ(remove_imported_pet(*state_, events_, "Mochi").error(), "invalid pet id: Mochi");
  // Joined to the imported pets' folder, this id would point outside it.
  EXPECT_EQ(remove_imported_pet(*state_, events_, "../data").error(), "invalid pet id: ../data");
  EXPECT_EQ(remove_imported_pet(*state_, events_, "coco").error(), "imported pet not found: coco");
  // Refusal comes before the first delete, hence no remove_all call at all.
  EXPECT_EQ(fixture_.files.calls(platform::sim::FileOp::remove_all), 0u);
  EXPECT_TRUE(events_.events().empty());
  EXPECT_EQ(core::snapshot_settings(state_->settings).activePetId, "mochi");
}

TEST_F(PetRemovalTest, FailedSettingsSaveLeavesTheSettingsAndSendsNothing) {
  // The folder is deleted before the settings are saved and is not restored when the save fails,
  // while the settings in memory keep their old values.
  fixture_.files.fail_next(platform::sim::FileOp::rename, "settings.toml", platform::IoError::from_os(EACCES));
  EXPECT_FALSE(remove_imported_pet(*state_, events_, "mochi").has_value());
  EXPECT_FALSE(fs::exists(imported_pets_dir(fixture_.base.path()) / "mochi"));
  EXPECT_EQ(core::snapshot_settings(state_->settings).activePetId, "mochi");
  EXPECT_TRUE(events_.events().empty());
}

}  // namespace
}  // namespace tovik::pets
