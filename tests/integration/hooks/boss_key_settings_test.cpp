// The boss key's settings values over the real settings store.
#include "hooks/boss_key_settings.hpp"

#include <gtest/gtest.h>

#include "support/test_app_state.hpp"

namespace tovik::hooks {
namespace {

TEST(StoreBossKeySettings, SavesThroughTheLockedUpdateAndReportsAFailedSave) {
  testing::SettingsFixture fixture;
  auto state = testing::make_test_app_state(fixture);
  StoreBossKeySettings settings(state->settings);
  EXPECT_TRUE(settings.pet_visible());
  ASSERT_TRUE(settings.save_boss_key_enabled(false));
  EXPECT_FALSE(core::snapshot_settings(state->settings).bossKeyEnabled);
  EXPECT_TRUE(state->bossEnabled.load()) << "the live copy is the caller's to change";

  // Every write to the settings file now fails, with the code and message of a full disk.
  fixture.files.fail_always(platform::sim::FileOp::write, "settings", {.code = 28, .message = "No space left on device"});
  // Asks for true while false is stored, so the final check can tell a refused save from one that
  // reached memory.
  auto failed = settings.save_boss_key_enabled(true);
  ASSERT_FALSE(failed);
  // Looks for the system's message inside the error, so text around it does not matter.
  EXPECT_NE(failed.error().find("No space left on device (os error 28)"), std::string::npos) << failed.error();
  EXPECT_FALSE(core::snapshot_settings(state->settings).bossKeyEnabled);
}

}  // namespace
}  // namespace tovik::hooks
