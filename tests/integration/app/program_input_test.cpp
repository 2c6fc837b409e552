// The desktop input of the whole program as the run routine starts it on the
// simulated desktop: input injected into the desktop reaches the pages, the
// boss key follows the settings, and the pages' input commands answer through
// the shell.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/tray.hpp"
#include "hooks/hook_event.hpp"
#include "shell/headless_transport.hpp"
#include "support/base64.hpp"
#include "support/program_instance.hpp"
#include "support/wait_until.hpp"

namespace tovik::hooks {
namespace {

namespace json = support::json;
namespace vk = platform::vk;
using platform::sim::MouseInput;
using namespace std::chrono_literals;

constexpr std::uint32_t kCtrl = platform::hotkey_mod::kControl;

using test_support::wait_until;

class ProgramInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.start());
    pages.emplace(app.runtime().shell);
    // A hook answers only once its thread reads messages; a move far off every
    // window shows when that is so.
    auto& globals = app.parts().input().desktop_input().globals();
    ASSERT_TRUE(wait_until([&] {
      desktop.inject_mouse({.action = MouseInput::Action::move, .at = {5000, 5000}});
      return globals.lastHookTick.load() != 0;
    }));
  }

  void TearDown() override {
    pages.reset();
    EXPECT_EQ(app.quit(), 0);
  }

  std::vector<json::Value> events(std::string_view name) {
    std::vector<json::Value> out;
    for (const auto& e : pages->events_for("pet")) {
      if (e.event == name) out.push_back(e.payload);
    }
    return out;
  }
  bool wait_for_event(std::string_view name, std::size_t count = 1) {
    return wait_until([&] { return events(name).size() >= count; });
  }

  Result<json::Value> call(std::string_view command, json::Value args = json::Value::object()) {
    return pages->call("settings", command, std::move(args));
  }

  void key(std::uint32_t code, bool down) { desktop.inject_key({.virtual_key = code, .down = down}); }
  void ctrl_q() {
    key(vk::kLeftControl, true);
    key('Q', true);
    key('Q', false);
    key(vk::kLeftControl, false);
  }

  std::optional<std::uint32_t> ctrl_q_holder() { return desktop.hotkey_holder(kCtrl, 'Q'); }
  bool pet_visible() { return *app.runtime().shell.window("pet")->is_visible(); }

  test_support::TempDir root;
  platform::sim::SimDesktop desktop{{.key_file = root / "user-key"}};
  testing::ProgramInstance app{desktop, root, "a"};
  std::optional<shell::HeadlessTransport> pages;
};

TEST_F(ProgramInputTest, InjectedInputReachesThePagesAndTheBossKeyFollowsTheSettings) {
  EXPECT_EQ(app.journal().copy(app.journal().lines), std::vector<std::string>{}) << "the input was installed";
  core::AppState& state = *app.runtime().state;
  EXPECT_EQ(ctrl_q_holder(), app.sim().process_id());

  // A right press on the pet opens its menu at the pet-relative point.
  const core::RectValue pet = state.petRect.load();
  ASSERT_GT(pet.width, 0);
  const double scale = state.scale_factor();
  desktop.inject_mouse({.action = MouseInput::Action::right_down, .at = {pet.x + 40, pet.y + 30}});
  desktop.inject_mouse({.action = MouseInput::Action::right_up, .at = {pet.x + 40, pet.y + 30}});
  ASSERT_TRUE(wait_for_event(kPetContextMenuEvent));
  EXPECT_EQ(events(kPetContextMenuEvent)[0], (json::Value{{"x", 40 / scale}, {"y", 30 / scale}}));

  // A gesture drawn with the gate held reaches the pages from the gesture thread.
  key(vk::kLeftControl, true);
  ASSERT_TRUE(wait_for_event(kGateChangedEvent));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] {
    // Strokes of 400 px that turn every 60 ms, whichever ticks sample them.
    const auto stroke = (std::chrono::steady_clock::now() - start) / 60ms;
    desktop.set_cursor({stroke % 2 == 0 ? 100 : 500, 700});
    return !events("pet-gesture").empty();
  }));
  key(vk::kLeftControl, false);
  const std::string gesture = events("pet-gesture")[0].at("gesture").get<std::string>();
  EXPECT_TRUE(gesture == "zigzag" || gesture == "swipe-h") << gesture;

  // Ctrl+Q hides the windows once.
  ctrl_q();
  ASSERT_TRUE(wait_for_event(kBossKeyEvent));
  EXPECT_EQ(events(kBossKeyEvent)[0], (json::Value{{"active", true}}));
  EXPECT_TRUE(state.bossActive.load());
  EXPECT_FALSE(pet_visible());

  // Switching the boss key off in the settings leaves boss mode and gives Ctrl+Q back.
  json::Value settings = *call("get_settings");
  settings["bossKeyEnabled"] = false;
  ASSERT_EQ(*call("set_settings", {{"settings", settings}}), nullptr);
  (void)call("get_settings");  // the hotkey's task on the main thread has run
  EXPECT_FALSE(state.bossActive.load());
  EXPECT_TRUE(pet_visible());
  ASSERT_EQ(events(kBossKeyEvent).size(), 2u);
  EXPECT_EQ(events(kBossKeyEvent)[1], (json::Value{{"active", false}}));
  EXPECT_EQ(ctrl_q_holder(), std::nullopt);

  // set_boss_mode takes it again and saves the switch.
  ASSERT_EQ(*call("set_boss_mode", {{"enabled", true}}), nullptr);
  (void)call("get_settings");
  EXPECT_EQ(ctrl_q_holder(), app.sim().process_id());
  EXPECT_EQ((*call("get_settings"))["bossKeyEnabled"], true);
}

TEST_F(ProgramInputTest, TheInputCommandsAnswerThroughTheShell) {
  core::AppState& state = *app.runtime().state;
  const std::uint32_t notes = desktop.add_process({.image_path = u"C:\\Windows\\notepad.exe"});
  const auto window = desktop.add_window(
      {.process_id = notes, .class_name = u"Notepad", .title = u"Notes", .rect = {600, 300, 1400, 900}});
  desktop.set_foreground(window);
  const std::string mask = support::base64_encode(std::vector<std::uint8_t>(core::kHitMaskBytes, 1));

  struct Case {
    std::string command;
    json::Value args;
    Result<json::Value> reply;
  };
  const std::vector<Case> cases{
      {"set_pet_hit_band", {{"band", {{"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}}}}, json::Value()},
      {"set_pet_hit_band", {{"band", json::Value::array({1, 2, 3})}},
       fail("invalid args `band` for command `set_pet_hit_band`: invalid length 3, expected struct HitBand with 4 elements")},
      {"set_pet_hit_band", {{"band", {{"x", 1}, {"y", 2}, {"width", 3}}}},
       fail("invalid args `band` for command `set_pet_hit_band`: missing field `height`")},
      {"set_pet_hit_mask", {{"maskBase64", mask}}, json::Value()},
      {"set_pet_hit_mask", {{"maskBase64", 7}},
       fail("invalid args `maskBase64` for command `set_pet_hit_mask`: invalid type: integer `7`, expected a string")},
      {"set_boss_mode", {{"enabled", "no"}},
       fail("invalid args `enabled` for command `set_boss_mode`: invalid type: string \"no\", expected a boolean")},
      {"set_boss_mode", json::Value::object(),
       fail("invalid args `enabled` for command `set_boss_mode`: command set_boss_mode missing required key enabled")},
      {"is_gate_modifier_pressed", json::Value::object(), json::Value(false)},
      {"get_foreground_app", json::Value::object(), json::Value{{"exeName", "notepad.exe"}, {"title", "Notes"}}},
      {"get_window_top_anchor", json::Value::object(),
       json::Value{{"x", 600}, {"y", 300}, {"width", 800}, {"height", 600}}},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.args);
    EXPECT_EQ(reply, c.reply) << c.command << " " << json::to_compact(c.args);
  }

  // The band and mask the page sent are the pet's shape.
  {
    auto region = state.hitRegion.lock();
    ASSERT_TRUE(region);
    EXPECT_EQ((*region)->band, (core::HitBand{10, 20, 30, 40}));
    EXPECT_TRUE((*region)->mask.has_value());
  }
  ASSERT_EQ(*call("set_pet_hit_mask", {{"maskBase64", nullptr}}), nullptr);
  ASSERT_EQ(*call("set_pet_hit_band", {{"band", nullptr}}), nullptr);
  {
    auto region = state.hitRegion.lock();
    EXPECT_FALSE((*region)->band || (*region)->mask);
  }

  desktop.set_cursor({620, 340});
  auto context = call("get_cursor_hit_context");
  ASSERT_TRUE(context) << context.error();
  const core::RectValue pet = state.petRect.load();
  EXPECT_EQ((*context)["cursorX"], 620);
  EXPECT_EQ((*context)["cursorY"], 340);
  EXPECT_EQ((*context)["windowX"], pet.x);
  EXPECT_EQ((*context)["windowWidth"], pet.width);
  EXPECT_EQ((*context)["gatePressed"], false);
  EXPECT_EQ((*context)["overDesktop"], false) << "over the foreign window";
  EXPECT_EQ(context->size(), 16u);
}

TEST(TwoProgramInstances, FollowEachOtherIntoBossModeAndOutOfItThroughTheTray) {
  test_support::TempDir root;
  platform::sim::SimDesktop desktop{{.key_file = root / "user-key"}};
  testing::ProgramInstance a{desktop, root, "a"};
  testing::ProgramInstance b{desktop, root, "b"};
  for (auto* p : {&a, &b}) {
    p->adjust_parts = [](testing::RecordingParts& parts) { parts.real_tray = true; };
    ASSERT_TRUE(p->start());
  }
  auto hooks_answer = [&](testing::ProgramInstance& p) {
    desktop.inject_mouse({.action = MouseInput::Action::move, .at = {5000, 5000}});
    return p.parts().input().desktop_input().globals().lastHookTick.load() != 0;
  };
  ASSERT_TRUE(wait_until([&] { return hooks_answer(a) && hooks_answer(b); }));
  auto both_hidden = [&](bool hidden) {
    return wait_until([&] {
      for (auto* p : {&a, &b}) {
        if (p->runtime().state->bossActive.load() != hidden) return false;
        if (*p->runtime().shell.window("pet")->is_visible() == hidden) return false;
      }
      return true;
    });
  };
  // Ctrl+D stays with the focused program while the hooks answer.
  EXPECT_EQ(desktop.hotkey_holder(kCtrl, 'D'), std::nullopt);

  // The newest instance's hook takes Ctrl+Q; the other follows its broadcast.
  desktop.inject_key({.virtual_key = vk::kLeftControl, .down = true});
  desktop.inject_key({.virtual_key = 'Q', .down = true});
  desktop.inject_key({.virtual_key = 'Q', .down = false});
  desktop.inject_key({.virtual_key = vk::kLeftControl, .down = false});
  EXPECT_TRUE(both_hidden(true));

  // The other instance's tray leaves boss mode, and the newest follows.
  ASSERT_TRUE(a.runtime().shell.click_tray_item(commands::kTrayId, commands::kTrayDisarm));
  EXPECT_TRUE(both_hidden(false));

  EXPECT_EQ(a.quit(), 0);
  EXPECT_EQ(b.quit(), 0);
}

}  // namespace
}  // namespace tovik::hooks
