/*
 * Drives the settings commands the way a page does: JSON from get_settings is edited, parsed into
 * PetSettings and passed to set_settings, or reset_settings is called. The tests then compare the
 * settings in memory, the file on disk and one ordered log of side effects. A command saves first
 * and touches the running program only after the save succeeded, and it takes the account from the
 * store instead of from the page. The last test applies the change functions straight to a
 * PetSettings, with no store or file.
 */
#include "core/settings_commands.hpp"

#include <gtest/gtest.h>

#include "core/settings_changes.hpp"
#include "core/settings_json.hpp"
#include "core/settings_toml.hpp"
#include "support/test_app_state.hpp"

namespace tovik::core {
namespace {

// Records every effect the commands ask for, in order.
struct RecordingEffects final : PetWindowControl, BossModeControl, AutostartControl, TrayControl, EventEmitter {
  Status apply_pet_always_on_top(bool on_top) override {
    calls.push_back(std::string("always-on-top ") + (on_top ? "on" : "off"));
    return {};
  }
  void apply_boss_mode(bool active) override {
    calls.push_back(std::string("boss ") + (active ? "on" : "off"));
    // Keeps the live flag in step with the request, so a test can read bossActive afterwards. The
    // pointer is null until SetUp assigns it.
    if (state) state->bossActive = active;
  }
  // Reads bossEnabled at the moment of the call. A logged "off" therefore also proves that the
  // command updated the live flag before it asked for the sync.
  void sync_boss_hotkey() override { calls.push_back(std::string("boss hotkey ") + (state && state->bossEnabled ? "on" : "off")); }
  Status set_autostart(bool enabled) override {
    calls.push_back(std::string("autostart ") + (enabled ? "on" : "off"));
    return fail("registry: injected failure");  // ignored by the commands
  }
  Status refresh_tray_menu() override {
    calls.push_back("tray menu");
    return {};
  }
  Status refresh_tray_appearance() override {
    calls.push_back("tray appearance");
    return {};
  }
  Status emit(std::string_view event, const json::Value& payload) override {
    calls.push_back(std::string("emit ") + std::string(event));
    payloads.push_back(payload);
    return fail("emit: no pages");  // ignored by the commands
  }

  // Borrowed from the fixture's state_, which is declared before effects_ and so is destroyed
  // after it.
  AppState* state = nullptr;
  std::vector<std::string> calls;
  std::vector<json::Value> payloads;
};

class SettingsCommandsTest : public ::testing::Test, protected testing::SettingsFixture {
 protected:
  void SetUp() override {
    state_ = testing::make_test_app_state(*this);
    effects_.state = state_.get();
  }
  SettingsCommandContext context() { return {*state_, effects_, effects_, effects_, effects_, effects_}; }
  PetSettings from_page(const json::Value& object) { return deserialize_settings_json(object).value(); }
  // Reads the file back with the fixture's own protection, so a token stored protected comes out
  // as plain text for comparison.
  PetSettings on_disk() {
    return deserialize_settings_toml(test_support::read_file(settings_path()), protection).value();
  }

  std::shared_ptr<AppState> state_;
  RecordingEffects effects_;
};

TEST_F(SettingsCommandsTest, SendingBackWhatThePageGotKeepsTheAccount) {
  ASSERT_TRUE(update_settings(state_->settings, sign_in_change("tok-1", "someone")));
  const json::Value page = get_settings(*state_);
  // The page is told only that a token exists. What it sends back therefore cannot restore the
  // token, and set_settings has to take it from the stored settings.
  EXPECT_EQ(page["accountToken"], true);

  ASSERT_TRUE(set_settings(context(), from_page(page)));
  EXPECT_EQ(snapshot_settings(state_->settings).accountToken, "tok-1");
  EXPECT_EQ(snapshot_settings(state_->settings).accountName, "someone");
  EXPECT_EQ(on_disk().accountToken, "tok-1");
  EXPECT_EQ(test_support::read_file(settings_path()).find("tok-1"), std::string::npos) << "never in the clear";
  // Nothing changed: only the appearance refresh and the event.
  EXPECT_EQ(effects_.calls, (std::vector<std::string>{"tray appearance", "emit settings-changed"}));
  EXPECT_EQ(effects_.payloads.back()["accountToken"], true);

  // A page that forged an account gets the stored one all the same.
  json::Value forged = page;
  // A string in place of the boolean still parses, so it is set_settings that must discard it.
  forged["accountToken"] = "forged";
  forged["accountName"] = "intruder";
  ASSERT_TRUE(set_settings(context(), from_page(forged)));
  EXPECT_EQ(snapshot_settings(state_->settings).accountToken, "tok-1");
  EXPECT_EQ(snapshot_settings(state_->settings).accountName, "someone");
}

TEST_F(SettingsCommandsTest, SanitisesWhatThePageSends) {
  json::Value page = get_settings(*state_);
  page["opacityPct"] = 0;
  ASSERT_TRUE(set_settings(context(), from_page(page)));
  EXPECT_EQ(snapshot_settings(state_->settings).opacityPct, 20u);
  EXPECT_EQ(on_disk().opacityPct, 20u);
  // The event carries the sanitised value, so pages see 20 and not the 0 that was sent.
  EXPECT_EQ(effects_.payloads.back()["opacityPct"], 20);
}

TEST_F(SettingsCommandsTest, CarriesChangesOverToTheRunningProgram) {
  // Boss mode is on at the start, so switching its key off must also end it: "boss off" follows
  // "boss hotkey off" in the log.
  state_->bossActive = true;
  json::Value page = get_settings(*state_);
  page["alwaysOnTop"] = false;
  page["bossKeyEnabled"] = false;
  page["autoStart"] = true;
  page["language"] = "en";
  page["clickThroughEnabled"] = false;
  page["petVisible"] = false;
  ASSERT_TRUE(set_settings(context(), from_page(page)));
  EXPECT_EQ(effects_.calls, (std::vector<std::string>{"always-on-top off", "boss hotkey off", "boss off", "autostart on", "tray menu",
                                                      "tray appearance", "emit settings-changed"}));
  EXPECT_FALSE(state_->clickThroughEnabled.load());
  EXPECT_FALSE(state_->bossEnabled.load());
  // Cleared by the recorder's apply_boss_mode(false), which shows that the command went through
  // the interface.
  EXPECT_FALSE(state_->bossActive.load());
  EXPECT_FALSE(state_->petVisible.load()) << "the window is shown or hidden only by its own commands";
  EXPECT_FALSE(snapshot_settings(state_->settings).petVisible);
}

TEST_F(SettingsCommandsTest, AFailedSaveHasNoEffectAndNoEvent) {
  const json::Value before = get_settings(*state_);
  json::Value page = before;
  page["autoStart"] = true;
  // Fails the save at its first step on the settings file, before there is anything to write to.
  // If an effect ran ahead of the save, autostart would show up in the log.
  files.fail_next(platform::sim::FileOp::create_for_writing, "settings", platform::IoError::from_os(ENOSPC));
  auto refused = set_settings(context(), from_page(page));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "No space left on device (os error 28)");
  EXPECT_TRUE(effects_.calls.empty());
  // Compares the whole page object, so a change to any value that the page can see would be
  // noticed.
  EXPECT_EQ(get_settings(*state_), before);
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
}

TEST_F(SettingsCommandsTest, ResetKeepsTheAccountAndUndoesTheRest) {
  // Seeds the store directly and not through a command, so the recorder's log is still empty when
  // the reset runs.
  ASSERT_TRUE(update_settings(state_->settings, [](PetSettings& s) {
    s.accountToken = "tok";
    s.accountName = "me";
    s.autoStart = true;
    s.activePetId = "imported-cat";
    s.petNames["imported-cat"] = "Cat";
    s.hiddenBundledPetIds = {"dog"};
  }));
  ASSERT_TRUE(reset_settings(context()));
  PetSettings expected = default_settings();
  expected.accountToken = "tok";
  expected.accountName = "me";
  EXPECT_EQ(snapshot_settings(state_->settings), expected);
  // Only values that differed from the defaults cause an effect. autoStart goes from true back to
  // false, while always-on-top and the boss key were never changed and stay out of the list.
  EXPECT_EQ(effects_.calls,
            (std::vector<std::string>{"autostart off", "tray menu", "tray appearance", "emit settings-changed"}));
}

TEST(SettingsChanges, RemovingThePetShownFallsBackToTheDefaultPet) {
  PetSettings s = default_settings();
  s.activePetId = "cat";
  // The second pet shows that only the removed pet's entry goes.
  s.petNames = {{"cat", "C"}, {"dog", "D"}};
  s.petAvatars["cat"] = "data:";
  s.petProfiles["cat"] = {};
  s.clickActionPools["cat"] = {"x"};
  pet_removal_change("cat")(s);
  // The removed pet was the active one, so the id moves to the default pet and does not point at a
  // pet that is gone.
  EXPECT_EQ(s.activePetId, "zestimor");
  EXPECT_EQ(s.petNames, (StringMap{{"dog", "D"}}));
  EXPECT_TRUE(s.petAvatars.empty() && s.petProfiles.empty() && s.clickActionPools.empty());

  sign_in_change(std::nullopt, "")(s);
  EXPECT_EQ(s.accountToken, "");
  sign_in_change("t", "")(s);
  // A nullopt token means "leave the stored one": "t" survives while the name becomes "name".
  sign_in_change(std::nullopt, "name")(s);
  EXPECT_EQ(s.accountToken, "t");
  EXPECT_EQ(s.accountName, "name");
  sign_out_change()(s);
  EXPECT_TRUE(s.accountToken.empty() && s.accountName.empty());
}

}  // namespace
}  // namespace tovik::core
