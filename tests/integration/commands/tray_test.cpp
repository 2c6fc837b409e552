// The tray's menu, icon and tooltip, and what its items do, in both languages.
#include "commands/tray.hpp"

#include <gtest/gtest.h>

#include "core/settings_changes.hpp"
#include "support/command_harness.hpp"

namespace tovik::commands {
namespace {

namespace json = support::json;

class TrayTest : public ::testing::Test, protected testing::CommandHarness {
 protected:
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& item : tray().menu) out.push_back(item.text);
    return out;
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& item : tray().menu) out.push_back(item.id);
    return out;
  }
  void set_language(const char* language) {
    json::Value page = core::get_settings(*state);
    page["language"] = language;
    ASSERT_TRUE(call("settings", "set_settings", {{"settings", page}}).has_value());
  }
  void set_boss(bool active) {
    // What the input code's boss mode does with the tray.
    state->bossActive.store(active);
    refresh_tray_appearance(shell, *state);
    refresh_tray_menu(shell, *state);
  }
  void click(std::string_view item) { ASSERT_TRUE(shell.click_tray_item(kTrayId, item)); }
  bool shows_disguise() {
    auto icon = tray().icon;
    return icon && icon->width == 256;
  }
  bool shows_app_icon() {
    auto icon = tray().icon;
    return icon && icon->width == 512;
  }
};

TEST_F(TrayTest, MenuInTheUsersLanguage) {
  EXPECT_EQ(labels(), (std::vector<std::string>{"打开设置", "显示精灵", "隐藏精灵", "退出"}));
  EXPECT_EQ(ids(), (std::vector<std::string>{"tray.settings", "tray.show", "tray.hide", "tray.quit"}));
  EXPECT_FALSE(tray().menu_on_left_click);
  EXPECT_EQ(tray().tooltip, "Tovik Felba");
  EXPECT_TRUE(shows_app_icon());
  for (const auto& item : tray().menu) {
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.accelerator.has_value());
  }
  set_language("en");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Open Settings", "Show Pet", "Hide Pet", "Quit"}));
  set_language("fr");  // normalised to zh-CN by the settings model
  EXPECT_EQ(labels()[0], "打开设置");
}

TEST_F(TrayTest, BossModeAddsDisarmAndChangesTheLook) {
  set_boss(true);
  EXPECT_EQ(labels(), (std::vector<std::string>{"打开设置", "显示精灵", "隐藏精灵", "解除警报", "退出"}));
  // The disguise is on by default: the document picture and the plain product name.
  EXPECT_TRUE(shows_disguise());
  EXPECT_EQ(tray().tooltip, "Tovik Felba");
  // Disguise off while boss mode lasts: the normal icon and the boss tooltip at once.
  json::Value page = core::get_settings(*state);
  page["trayDisguiseEnabled"] = false;
  ASSERT_TRUE(call("settings", "set_settings", {{"settings", page}}).has_value());
  EXPECT_TRUE(shows_app_icon());
  EXPECT_EQ(tray().tooltip, "已隐藏（老板键）");
  set_language("en");
  EXPECT_EQ(tray().tooltip, "Hidden (boss key)");
  EXPECT_EQ(labels()[3], "Disarm Alert");
  set_boss(false);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Open Settings", "Show Pet", "Hide Pet", "Quit"}));
  EXPECT_EQ(tray().tooltip, "Tovik Felba");
  EXPECT_TRUE(shows_app_icon());
}

TEST_F(TrayTest, ItemsDoWhatTheySay) {
  for (const char* language : {"zh-CN", "en"}) {
    SCOPED_TRACE(language);
    set_language(language);
    click("tray.settings");
    EXPECT_TRUE(visible("settings"));
    ASSERT_TRUE(window("settings")->hide());
    pages.clear();
    click("tray.hide");
    EXPECT_FALSE(visible("pet"));
    EXPECT_FALSE(core::snapshot_settings(state->settings).petVisible);
    // The pages are told, so a stale copy cannot bring the pet back.
    EXPECT_EQ(pages.event_names_for("settings"), (std::vector<std::string>{"settings-changed"}));
    click("tray.show");
    EXPECT_TRUE(visible("pet"));
    EXPECT_TRUE(core::snapshot_settings(state->settings).petVisible);
  }
  // Show while boss mode lasts leaves it on.
  set_boss(true);
  click("tray.show");
  EXPECT_TRUE(state->bossActive.load());
  EXPECT_EQ(labels()[3], "Disarm Alert");
  click("tray.disarm");
  EXPECT_EQ(boss_switches, (std::vector<bool>{false}));
  // Unknown ids do nothing; quit ends the loop with 0.
  EXPECT_TRUE(shell.click_tray_item(kTrayId, "tray.other"));
  EXPECT_FALSE(shell.loop().exit_requested());
  click("tray.quit");
  EXPECT_EQ(shell.loop().exit_code(), 0);
}

TEST_F(TrayTest, OneIconOnly) {
  EXPECT_EQ(create_tray(shell, *state, nullptr).error(), "create tray icon: id main-tray is taken");
}

}  // namespace
}  // namespace tovik::commands
