// The window commands, the geometry cache, close requests and the login entry.
#include "commands/web_windows.hpp"

#include <gtest/gtest.h>

#include "commands/settings_effects.hpp"
#include "core/settings_store.hpp"
#include "support/command_harness.hpp"

namespace tovik::commands {
namespace {

namespace json = support::json;

// Drives the window commands and the shell's adapters for settings and input, then compares the
// simulated windows with the shared state. A visibility change touches the window, the flag in the
// state, the saved settings and the pages, and the tests check how far it gets when a step fails.
// Geometry is cached for the pet and its menu by the commands, and for the pet by window events as
// well. Faults are armed just before the call they should hit.
class WebWindowsTest : public ::testing::Test, protected testing::CommandHarness {
 protected:
  // The saved choice, as opposed to state->petVisible, which follows the window; the two differ
  // after a failed save.
  bool saved_pet_visible() { return core::snapshot_settings(state->settings).petVisible; }
};

TEST_F(WebWindowsTest, OpenCommandsShowTheirWindow) {
  ASSERT_FALSE(visible("settings"));
  EXPECT_EQ(*call("pet", "open_settings"), nullptr);
  EXPECT_TRUE(visible("settings"));
  EXPECT_TRUE(*window("settings")->is_focused());
  // A minimised window must be restored as well as shown, otherwise the command would succeed with
  // nothing for the user to see.
  ASSERT_TRUE(window("share")->minimize());
  EXPECT_EQ(*call("settings", "open_share"), nullptr);
  EXPECT_TRUE(visible("share"));
  EXPECT_FALSE(*window("share")->is_minimized());
}

TEST_F(WebWindowsTest, ClosingSettingsShareOrLoginHidesThem) {
  for (const char* label : {"settings", "share", "login"}) {
    ASSERT_TRUE(show_window_by_label(shell, label)) << label;
    // For these three labels the close request is turned into a hide, so the lookup below must
    // still find the window.
    ASSERT_TRUE(window(label)->close()) << label;
    ASSERT_NE(window(label), nullptr) << label << " still exists";
    EXPECT_FALSE(visible(label)) << label;
  }
  // Shown again with its page as it was: no reload.
  const int loads = window("settings")->page_loads();
  EXPECT_EQ(*call("pet", "open_settings"), nullptr);
  EXPECT_TRUE(visible("settings"));
  EXPECT_EQ(window("settings")->page_loads(), loads);
  // The others close for good, and their commands then find nothing.
  ASSERT_TRUE(window("pet-menu")->close());
  // Here the close goes through: the window leaves the shell, and the lookup gives null.
  EXPECT_EQ(window("pet-menu"), nullptr);
  EXPECT_EQ(call("pet", "menu_z_order", {{"open", true}}).error(), "menu window not found");
  EXPECT_EQ(call("pet", "set_window_geometry",
                 {{"label", "pet-menu"}, {"x", 1}, {"y", 1}, {"width", 10}, {"height", 10}})
                .error(),
            "window not found: pet-menu");
}

TEST_F(WebWindowsTest, LoginEntryIsTakenOnce) {
  // A null entry is stored as empty text, so the login page reads "" and not an error.
  EXPECT_EQ(*call("settings", "open_login", {{"entry", nullptr}}), nullptr);
  EXPECT_EQ(*call("login", "get_login_entry"), "");
  // Drops the events of the first open, so that the single login-open below belongs to the "guide"
  // call.
  pages.clear();
  EXPECT_EQ(*call("pet", "open_login", {{"entry", "guide"}}), nullptr);
  EXPECT_TRUE(visible("login"));
  EXPECT_EQ(pages.event_names_for("login"), (std::vector<std::string>{"login-open"}));
  // Reading the entry also empties it: the first call gets "guide", the next one "". A reloaded
  // page therefore does not act on the same entry twice.
  EXPECT_EQ(*call("login", "get_login_entry"), "guide");
  EXPECT_EQ(*call("login", "get_login_entry"), "");
  // After the user closed it, the same page comes back and learns of it.
  ASSERT_TRUE(window("login")->close());
  EXPECT_EQ(*call("settings", "open_login"), nullptr);
  EXPECT_TRUE(visible("login"));
  // Both the writer and the reader of the entry must report the broken lock as an error instead of
  // answering with an empty entry.
  state->loginEntry.poison();
  EXPECT_EQ(call("settings", "open_login", {{"entry", "x"}}).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(call("login", "get_login_entry").error(), "poisoned lock: another task failed inside");
}

TEST_F(WebWindowsTest, GeometryMovesResizesAndCaches) {
  // Setup cached the pet window already.
  EXPECT_EQ(state->petHwnd.load(), window("pet")->native_handle());
  EXPECT_EQ(state->scale_factor(), 1.0);
  // The negative x is deliberate: positions are signed, because a desktop can extend to the left
  // of its origin.
  EXPECT_EQ(*call("pet", "set_window_geometry", {{"label", "pet"}, {"x", -40}, {"y", 600}, {"width", 320}, {"height", 320}}),
            nullptr);
  EXPECT_EQ(*window("pet")->outer_position(), (shell::PhysicalPosition{-40, 600}));
  EXPECT_EQ(state->petRect.x.load(), -40);
  EXPECT_EQ(state->petRect.y.load(), 600);
  EXPECT_EQ(state->petRect.width.load(), 320);
  // The label decides which cached rectangle is written: "pet-menu" goes to menuRect, and petRect
  // keeps -40.
  EXPECT_EQ(*call("pet", "set_window_geometry", {{"label", "pet-menu"}, {"x", 5}, {"y", 6}, {"width", 300}, {"height", 500}}),
            nullptr);
  EXPECT_EQ(*window("pet-menu")->inner_size(), (shell::PhysicalSize{300, 500}));
  EXPECT_EQ(state->menuRect.x.load(), 5);
  EXPECT_EQ(state->menuRect.height.load(), 500);
  // Other windows move and resize without touching the cache.
  EXPECT_EQ(*call("pet", "set_window_geometry",
                  {{"label", "pet-onboarding"}, {"x", 100}, {"y", 100}, {"width", 400}, {"height", 700}}),
            nullptr);
  EXPECT_EQ(*window("pet-onboarding")->outer_position(), (shell::PhysicalPosition{100, 100}));
  EXPECT_EQ(state->menuRect.x.load(), 5);
  EXPECT_EQ(state->petRect.x.load(), -40);
  // The window events keep the pet's cache current.
  ASSERT_TRUE(window("pet")->set_position({7, 8}));
  EXPECT_EQ(state->petRect.x.load(), 7);
  // The scale factor is cached in the same way, from the change event of the pet window.
  ASSERT_TRUE(shell.change_scale_factor("pet", 1.5));
  EXPECT_EQ(state->scale_factor(), 1.5);
}

TEST_F(WebWindowsTest, MenuZOrderPutsThePetBelowTheOpenMenu) {
  ASSERT_TRUE(window("pet-menu")->show());
  EXPECT_EQ(*call("pet-menu", "menu_z_order", {{"open", true}}), nullptr);
  const auto menu = window("pet-menu")->native_handle();
  EXPECT_EQ(state->menuHwnd.load(), menu);
  // The window next after the menu in the desktop's order is the one directly below it, which has
  // to be the pet.
  EXPECT_EQ(platform.desktop.next_window(menu), window("pet")->native_handle());
  EXPECT_EQ(*call("pet-menu", "menu_z_order", {{"open", false}}), nullptr);
  // Closing the menu clears the recorded handle; an empty handle is how the state says that no
  // menu is open.
  EXPECT_FALSE(state->menuHwnd.load());
  // Before the pet handle is known the menu is recorded and nothing moves.
  state->petHwnd.store({});
  EXPECT_EQ(*call("pet-menu", "menu_z_order", {{"open", true}}), nullptr);
  EXPECT_EQ(state->menuHwnd.load(), menu);
}

TEST_F(WebWindowsTest, PetVisibilityIsSavedAndTold) {
  pages.clear();
  // The answer is the new visibility, not the old one: the pet was visible, so the first toggle
  // gives false.
  EXPECT_EQ(*call("pet", "toggle_pet_visibility"), false);
  EXPECT_FALSE(visible("pet"));
  EXPECT_FALSE(state->petVisible.load());
  EXPECT_FALSE(saved_pet_visible());
  // The pages hear of the saved change, so a stale copy sent back later cannot undo it.
  auto events = pages.events_for("settings");
  // Exactly one event per change, and its payload carries the settings with the new value.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "settings-changed");
  EXPECT_EQ(events[0].payload["petVisible"], false);
  EXPECT_EQ(*call("pet", "toggle_pet_visibility"), true);
  EXPECT_TRUE(visible("pet"));
  EXPECT_TRUE(saved_pet_visible());
  EXPECT_EQ(*call("pet", "hide_pet"), nullptr);
  EXPECT_EQ(*call("pet", "show_pet"), nullptr);
  EXPECT_TRUE(visible("pet"));
}

TEST_F(WebWindowsTest, PetVisibilityFailures) {
  // A save that fails: the pet is hidden all the same, the flag follows, the text is the save's.
  files.fail_next(platform::sim::FileOp::rename, "settings", platform::IoError::from_os(EACCES));
  pages.clear();
  EXPECT_EQ(call("pet", "hide_pet").error(), "Permission denied (os error 13)");
  EXPECT_FALSE(visible("pet"));
  EXPECT_FALSE(state->petVisible.load());
  // The saved choice stays true although the window is hidden, and no event goes out, because the
  // pages are told only of a change that was saved.
  EXPECT_TRUE(saved_pet_visible());
  EXPECT_TRUE(pages.events_for("settings").empty());
  // A refused show changes nothing else.
  sim_faults().fail(platform::sim::Fault::show_window, "Access is denied. (os error 5)", 1);
  auto refused = call("pet", "show_pet");
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(state->petVisible.load());
  // Without the pet window.
  ASSERT_TRUE(window("pet")->close());
  EXPECT_EQ(call("settings", "show_pet").error(), "pet window not found");
  EXPECT_EQ(call("settings", "toggle_pet_visibility").error(), "pet window not found");
}

TEST_F(WebWindowsTest, BossKeySaveTellsThePages) {
  pages.clear();
  ShellBossKeySettings boss_settings(shell, *state);
  // Saving through the adapter stores the choice and tells the pages in one step.
  ASSERT_TRUE(boss_settings.save_boss_key_enabled(false));
  EXPECT_FALSE(core::snapshot_settings(state->settings).bossKeyEnabled);
  auto events = pages.events_for("settings");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "settings-changed");
  EXPECT_EQ(events[0].payload["bossKeyEnabled"], false);
  // A page that now sends its copy back keeps the user's choice.
  ASSERT_TRUE(call("settings", "set_settings", {{"settings", events[0].payload}}));
  EXPECT_FALSE(core::snapshot_settings(state->settings).bossKeyEnabled);
  files.fail_next(platform::sim::FileOp::rename, "settings", platform::IoError::from_os(EACCES));
  pages.clear();
  // The free function follows the same rule as the adapter: a failed save returns the error's text
  // and sends no event.
  EXPECT_EQ(save_boss_key_enabled(shell, *state, true).error(), "Permission denied (os error 13)");
  EXPECT_TRUE(pages.events_for("settings").empty());
  EXPECT_TRUE(boss_settings.pet_visible());
}

TEST_F(WebWindowsTest, InputEffectsReachWindowsByLabel) {
  ShellInputEffects input(shell, *state);
  ASSERT_TRUE(input.show_window("pet-onboarding"));
  EXPECT_TRUE(visible("pet-onboarding"));
  ASSERT_TRUE(input.hide_window("pet-onboarding"));
  EXPECT_FALSE(visible("pet-onboarding"));
  // An unknown label is an error, so a wrong name does not pass as a window that is already
  // hidden.
  EXPECT_EQ(input.hide_window("nope").error(), "window not found: nope");
  bool ran = false;
  // The action goes to the main loop, which the test serves itself; without run_pending it could
  // stay queued. It refers to a local variable, so it has to run before the test ends.
  ASSERT_TRUE(input.run_on_main_thread([&] { ran = true; }));
  shell.loop().run_pending();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tovik::commands
