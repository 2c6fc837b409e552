// The tray as the running program builds it: the run routine with the
// program's own parts, nothing of the tray replaced, on the simulated desktop;
// the icon read from the shell's record of the tray.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "commands/tray.hpp"
#include "commands/tray_icons.hpp"
#include "support/program_instance.hpp"
#include "support/wait_until.hpp"

namespace tovik::app {
namespace {

using namespace std::chrono_literals;

using test_support::wait_until;

class TrayProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.own_parts = true;
    ASSERT_TRUE(app.start());
    // The hook answers once its thread reads messages; a move far off every window shows when that is so.
    auto& globals = app.program_parts().input().desktop_input().globals();
    ASSERT_TRUE(wait_until([&] {
      desktop.inject_mouse({.action = platform::sim::MouseInput::Action::move, .at = {5000, 5000}});
      return globals.lastHookTick.load() != 0;
    }));
  }
  void TearDown() override { EXPECT_EQ(app.quit(), 0); }

  // Which of the two pictures the tray shows.
  std::string icon() {
    auto tray = app.runtime().shell.tray(commands::kTrayId);
    if (!tray || !tray->icon) return "none";
    if (tray->icon->pixels == pixels_of(commands::app_icon_png())) return "application icon";
    if (tray->icon->pixels == pixels_of(commands::tray_disguise_png())) return "disguise";
    return "another picture";
  }
  std::string tooltip() { return app.runtime().shell.tray(commands::kTrayId)->tooltip; }
  static std::vector<std::uint8_t> pixels_of(std::span<const std::uint8_t> png) {
    return shell::decode_png(png).value().pixels;
  }
  // What Ctrl+Q runs once a road took the press. The roads themselves are the
  // keyboard tests' (on a manual clock); here they would race a loaded machine.
  void boss_key() { app.program_parts().input().desktop_input().trigger_boss_key_locally(); }

  test_support::TempDir root;
  platform::sim::SimDesktop desktop{{.key_file = root / "user-key"}};
  testing::ProgramInstance app{desktop, root, "a"};
};

TEST_F(TrayProgramTest, TheApplicationIconAtStartTheDisguiseInBossModeAndTheIconAgainAfter) {
  EXPECT_EQ(icon(), "application icon");
  EXPECT_EQ(tooltip(), "Tovik Felba");

  // trayDisguiseEnabled is on by default: the boss key turns the icon into the document.
  boss_key();
  ASSERT_TRUE(wait_until([&] { return icon() == "disguise"; })) << icon();
  EXPECT_TRUE(app.runtime().state->bossActive.load());
  EXPECT_EQ(tooltip(), "Tovik Felba");

  // The tray's own Disarm item leaves boss mode; the application icon comes back.
  ASSERT_TRUE(app.runtime().shell.click_tray_item(commands::kTrayId, commands::kTrayDisarm));
  ASSERT_TRUE(wait_until([&] { return !app.runtime().state->bossActive.load(); }));
  EXPECT_EQ(icon(), "application icon");
  EXPECT_EQ(tooltip(), "Tovik Felba");
}

}  // namespace
}  // namespace tovik::app
