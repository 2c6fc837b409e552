// The command table, argument reading and replies, through the headless shell.
#include "commands/dispatcher.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <set>
#include <thread>

#include "core/settings_json.hpp"
#include "support/command_harness.hpp"

namespace tovik::commands {
namespace {

namespace json = support::json;

// Plays calls from named windows through the harness and checks the replies together with their
// effects on settings, windows, tray and files. A call passes its checks in a fixed order: the
// name must be in the table and bound, the arguments are read in table order, the calling window
// is compared, and then the body runs. DispatcherTest uses the harness's ready-made bindings.
// AsyncDispatchTest leaves the window layer out and binds bodies of its own, which works because
// those names are still free; a second bind of one name is refused.
class DispatcherTest : public ::testing::Test, protected testing::CommandHarness {};

TEST_F(DispatcherTest, TableHoldsFiftySixCommandsFortyOnTheUiThread) {
  // A set drops repeated names while `async` counts table entries, so a name entered twice would
  // leave fewer than 56 here. The forty UI thread commands are the remainder, 56 - 16.
  std::set<std::string_view> names;
  std::size_t async = 0;
  for (const auto& c : command_table()) {
    names.insert(c.name);
    async += c.runs == Runs::async ? 1 : 0;
  }
  EXPECT_EQ(names.size(), 56u);
  EXPECT_EQ(async, 16u);
  // Reading order as the table gives it.
  const auto* geometry = find_command("set_window_geometry");
  ASSERT_NE(geometry, nullptr);
  std::vector<std::string_view> keys;
  for (const auto& a : geometry->args()) keys.push_back(a.key);
  // The order is part of the behaviour: arguments are read in this order and the first bad one
  // decides which error the page gets.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"label", "x", "y", "width", "height"}));
  EXPECT_EQ(find_command("write_binary_file")->only_caller, "share");
  EXPECT_EQ(find_command("read_file_data_url")->only_caller, "settings");
  // Lookup is by exact spelling and answers null for an unknown name, so a result must be checked
  // before it is used.
  EXPECT_EQ(find_command("Get_settings"), nullptr);
}

TEST_F(DispatcherTest, NamesOutsideTheTableOrNotBoundYetAreNotFound) {
  // Wrong case, a trailing space and the empty name all miss, because nothing is trimmed or
  // folded. The error repeats the name as it came, so the empty one leaves two spaces in a row.
  for (const char* name : {"Get_settings", "get_settings ", "", "no_such"}) {
    EXPECT_EQ(call("pet", name).error(), fmt::format("Command {} not found", name)) << name;
  }
  // A command of a feature whose handlers are not bound answers the same, never a made-up reply.
  EXPECT_FALSE(dispatcher.is_bound("get_foreground_app"));
  EXPECT_EQ(call("pet", "get_foreground_app").error(), "Command get_foreground_app not found");
  // auth_me is in the table, but the account commands need a bind call of their own that this
  // fixture does not make.
  EXPECT_EQ(call("pet", "auth_me").error(), "Command auth_me not found");
  // Binding is checked.
  EXPECT_EQ(dispatcher.bind("nope", [](CommandContext&, Args&) -> Outcome { return nullptr; }).error(),
            "bind nope: not a command of the table");
  // The harness has already bound get_settings, so this is the second attempt. The refusal comes
  // back as an error value, not as an exception.
  EXPECT_EQ(dispatcher.bind("get_settings", [](CommandContext&, Args&) -> Outcome { return nullptr; }).error(),
            "bind get_settings: bound twice");
}

TEST_F(DispatcherTest, ArgumentErrorsNameKeyCommandAndCause) {
  struct Case {
    const char* command;
    json::Value args;
    std::string error;
  };
  // "invalid type" means the wrong kind of value and "invalid value" the right kind out of range:
  // 10.5 is no integer at all, while 2147483648 is one more than the largest i32, 2147483647, and
  // -1 is below the smallest u32. For set_settings the error names the argument `settings`, even
  // when the bad value sits in its member opacityPct.
  const std::vector<Case> cases = {
      {"frontend_dbg", json::Value::object(),
       "invalid args `msg` for command `frontend_dbg`: command frontend_dbg missing required key msg"},
      {"frontend_dbg", {{"msg", nullptr}}, "invalid args `msg` for command `frontend_dbg`: invalid type: null, expected a string"},
      {"set_dance_active", {{"active", "true"}},
       "invalid args `active` for command `set_dance_active`: invalid type: string \"true\", expected a boolean"},
      {"set_window_geometry", {{"label", "pet"}, {"x", 10.5}, {"y", 0}, {"width", 1}, {"height", 1}},
       "invalid args `x` for command `set_window_geometry`: invalid type: floating point `10.5`, expected i32"},
      {"set_window_geometry", {{"label", "pet"}, {"x", 0}, {"y", 0}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `set_window_geometry`: invalid value: integer `-1`, expected u32"},
      {"set_window_geometry", {{"label", "pet"}, {"x", 2147483648LL}, {"y", 0}, {"width", 1}, {"height", 1}},
       "invalid args `x` for command `set_window_geometry`: invalid value: integer `2147483648`, expected i32"},
      // Reading stops at the first bad argument: y is never looked at.
      {"set_window_geometry", {{"label", 5}},
       "invalid args `label` for command `set_window_geometry`: invalid type: integer `5`, expected a string"},
      {"menu_z_order", json::Value::object(),
       "invalid args `open` for command `menu_z_order`: command menu_z_order missing required key open"},
      {"open_login", {{"entry", 3}},
       "invalid args `entry` for command `open_login`: invalid type: integer `3`, expected a string"},
      {"set_settings", {{"settings", "x"}},
       "invalid args `settings` for command `set_settings`: invalid type: string \"x\", expected struct PetSettings"},
      {"set_settings", {{"settings", {{"opacityPct", "high"}}}},
       "invalid args `settings` for command `set_settings`: invalid type: string \"high\", expected u32"},
      {"window_alive", {{"label", true}},
       "invalid args `label` for command `window_alive`: invalid type: boolean `true`, expected a string"},
      {"open_external_url", json::Value::object(),
       "invalid args `url` for command `open_external_url`: command open_external_url missing required key url"},
      {"log_frontend_error", {{"message", "x"}},
       "invalid args `msg` for command `log_frontend_error`: command log_frontend_error missing required key msg"},
  };
  // The bad width comes after a valid x and y for the pet window. A handler that acted on
  // arguments before reading the rest could move the window, and the comparison after the loop
  // would show it.
  const auto before = window("pet")->outer_position().value();
  for (const auto& c : cases) {
    auto r = call("pet", c.command, c.args);
    ASSERT_FALSE(r.has_value()) << c.command;
    EXPECT_EQ(r.error(), c.error) << c.command;
  }
  EXPECT_EQ(window("pet")->outer_position().value(), before) << "no window moved";
}

TEST_F(DispatcherTest, APayloadThatIsNoObjectMeetsTheCommandsOwnRules) {
  // Members a command does not declare are ignored; a payload that is no object
  // has no members. Through the shell, as a page's call arrives.
  EXPECT_EQ(*call("pet", "get_settings", {{"junk", 1}}), core::get_settings(*state));
  // An array, a text and a default value stand for payloads without members. A command that needs
  // no argument works as usual, and one that needs some reports its first key as missing.
  for (const json::Value& payload : {json::Value::array({1, 2}), json::Value("text"), json::Value()}) {
    EXPECT_EQ(*call("pet", "get_settings", payload), core::get_settings(*state)) << payload;
    EXPECT_EQ(call("pet", "frontend_dbg", payload).error(),
              "invalid args `msg` for command `frontend_dbg`: command frontend_dbg missing required key msg")
        << payload;
    EXPECT_EQ(call("settings", "read_file_data_url", payload).error(),
              "invalid args `path` for command `read_file_data_url`: command read_file_data_url missing required key "
              "path")
        << payload;
    // The name is settled before the payload is looked at, so an unknown command gives the same
    // answer whatever came with it.
    EXPECT_EQ(call("pet", "no_such_command", payload).error(), "Command no_such_command not found") << payload;
  }
}

TEST_F(DispatcherTest, DispatcherOwnCommands) {
  EXPECT_EQ(*call("pet", "is_dance_active"), false);
  EXPECT_EQ(*call("pet", "set_dance_active", {{"active", true}}), nullptr);
  EXPECT_EQ(*call("pet", "is_dance_active"), true);
  // The flag is true at this point on purpose: if the text "false" were taken as a boolean, the
  // flag would drop and the next check would catch it.
  EXPECT_FALSE(call("pet", "set_dance_active", {{"active", "false"}}).has_value());
  EXPECT_EQ(*call("pet", "is_dance_active"), true) << "a refused call keeps the flag";
  EXPECT_EQ(*call("pet", "set_dance_active", {{"active", false}}), nullptr);
}

TEST_F(DispatcherTest, SettingsCommandsThroughThePages) {
  // The page gets the whole settings object, changes two members and sends everything back, so the
  // values it did not touch make the round trip too.
  json::Value page = *call("settings", "get_settings");
  EXPECT_EQ(page["language"], "zh-CN");
  page["language"] = "en";
  page["alwaysOnTop"] = false;
  // Drops earlier events, so that the list below holds what this one save caused: a single
  // settings-changed.
  pages.clear();
  EXPECT_EQ(*call("settings", "set_settings", {{"settings", page}}), nullptr);
  EXPECT_EQ((*call("pet", "get_settings"))["language"], "en");
  EXPECT_FALSE(*window("pet")->is_always_on_top());
  EXPECT_EQ(pages.event_names_for("pet"), (std::vector<std::string>{"settings-changed"}));
  // The tray follows the language at once.
  EXPECT_EQ(tray().menu[0].text, "Open Settings");
  // The reset has to undo both edits where they are visible, in the window and in the tray, and
  // not just in the stored values.
  EXPECT_EQ(*call("settings", "reset_settings"), nullptr);
  EXPECT_EQ((*call("pet", "get_settings"))["language"], "zh-CN");
  EXPECT_TRUE(*window("pet")->is_always_on_top());
  EXPECT_EQ(tray().menu[0].text, "打开设置");
  // A failed save answers the save's own text.
  files.fail_next(platform::sim::FileOp::rename, "settings", platform::IoError::from_os(EACCES));
  auto refused = call("settings", "reset_settings");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
}

TEST_F(DispatcherTest, LogsQuitAndRestart) {
  ASSERT_TRUE(files.create_directories(base / "data"));
  EXPECT_EQ(*call("pet", "log_frontend_error", {{"msg", "[pet] boom"}}), nullptr);
  // Searches from the closing bracket on, so the test pins the message and its line end but not
  // what is written in the brackets before it.
  EXPECT_NE(test_support::read_file(base / "data" / "frontend-errors.log").find("] [pet] boom\n"), std::string::npos);
  EXPECT_EQ(*call("pet", "frontend_dbg", {{"msg", "x"}}), nullptr);
  EXPECT_EQ(*call("menu", "quit_app"), nullptr);
  EXPECT_EQ(shell.loop().exit_code(), 0);
}

TEST_F(DispatcherTest, RestartNeverAnswers) {
  bool answered = false;
  // Goes to the dispatcher directly because the harness's call returns a reply and here none
  // comes. The true result says that the command was accepted; the callback exists to prove that
  // it is not run.
  EXPECT_TRUE(dispatcher.dispatch_command(shell::CommandCall{"restart_app", json::Value::object(), "settings"},
                                          [&](Result<json::Value>) { answered = true; }));
  EXPECT_FALSE(answered);
  EXPECT_EQ(relaunches, 1);
  EXPECT_EQ(shell.loop().exit_code(), 0);
}

TEST_F(DispatcherTest, ARestartThatCannotStartTheNewProcessAnswersWhyAndGoesOn) {
  // Makes the harness's relaunch fail. The reply puts "restart: " before this text, and since no
  // exit was requested the running program stays in use.
  relaunch_error = "start /gone/tovikfelba: No such file or directory (os error 2)";
  EXPECT_EQ(call("settings", "restart_app").error(), "restart: start /gone/tovikfelba: No such file or directory (os error 2)");
  EXPECT_EQ(relaunches, 1);
  EXPECT_FALSE(shell.loop().exit_requested());
}

// Async commands: a test handler stands in for a feature's body.
class AsyncDispatchTest : public ::testing::Test, protected testing::CommandHarness {
 protected:
  // The tests below bind write_binary_file and others themselves, which would be refused as "bound
  // twice" if the harness had bound them first.
  AsyncDispatchTest() : CommandHarness(Options{.bind_window_layer = false}) {}
};

TEST_F(AsyncDispatchTest, BodiesRunOffTheUiThreadAndInParallel) {
  const auto ui = std::this_thread::get_id();
  // Each body waits until two have arrived. If the calls ran one after the other, the first would
  // never return, so finishing at all proves the overlap.
  std::latch both(2);
  std::mutex m;
  std::set<std::thread::id> threads;
  ASSERT_TRUE(dispatcher.bind("auth_sms_send_code", [&](CommandContext& c, Args& a) -> Outcome {
    {
      // The inner block releases the mutex before the latch is reached. Holding it while waiting
      // would keep the second body from recording its thread and arriving, and both would be
      // stuck.
      std::lock_guard hold(m);
      threads.insert(std::this_thread::get_id());
    }
    // Neither call can finish until the other has started: they overlap.
    both.arrive_and_wait();
    return a.get<std::string>("phone") + "/" + std::string(c.window);
  }));
  // Sized once and never resized, because callbacks on other threads reach their promise through a
  // reference and an index. The two get calls below keep it alive until both have answered.
  std::vector<std::promise<Result<json::Value>>> replies(2);
  const json::Value args1 = {{"phone", "1"}, {"captchaId", "c"}, {"captchaText", "t"}};
  const json::Value args2 = {{"phone", "2"}, {"captchaId", "c"}, {"captchaText", "t"}, {"extra", 1}};
  for (int i = 0; i < 2; ++i) {
    // dispatch_command returns before the body has run: the UI thread never waits.
    EXPECT_TRUE(dispatcher.dispatch_command(shell::CommandCall{"auth_sms_send_code", i == 0 ? args1 : args2, "login"},
                                            [&replies, i](Result<json::Value> r) { replies[i].set_value(std::move(r)); }));
  }
  EXPECT_EQ(*replies[0].get_future().get(), "1/login");
  EXPECT_EQ(*replies[1].get_future().get(), "2/login");
  // Reading the set without the mutex is fine here: both replies have arrived, and each body made
  // its entry before it replied.
  EXPECT_EQ(threads.size(), 2u);
  EXPECT_FALSE(threads.contains(ui));
}

TEST_F(AsyncDispatchTest, ArgumentsCallerCheckAndJoinFailures) {
  // Atomic because the bodies run off the UI thread. It counts bodies that really ran, which a
  // reply alone cannot show.
  std::atomic<int> ran{0};
  ASSERT_TRUE(dispatcher.bind("write_binary_file", [&](CommandContext&, Args&) -> Outcome {
    ++ran;
    return nullptr;
  }));
  ASSERT_TRUE(dispatcher.bind("read_file_data_url", [&](CommandContext&, Args&) -> Outcome {
    ++ran;
    return "data:";
  }));
  ASSERT_TRUE(dispatcher.bind("import_pet_package", [&](CommandContext&, Args&) -> Outcome {
    // An exception must not escape the worker thread. It comes back as a "join: task " error with
    // the exception's text in it.
    throw std::runtime_error("broken package reader");
  }));
  ASSERT_TRUE(dispatcher.bind("sync_dance_library", [&](CommandContext&, Args&) -> Outcome { return fail("offline"); }));
  const json::Value write = {{"path", "/x.gif"}, {"dataBase64", ""}};
  EXPECT_EQ(*call("share", "write_binary_file", write), nullptr);
  // The label must match the table's only caller exactly, so a capital letter or a trailing space
  // is enough to be refused.
  for (const char* label : {"settings", "Share", "share ", "pet"}) {
    EXPECT_EQ(call(label, "write_binary_file", write).error(), "forbidden") << label;
  }
  EXPECT_EQ(*call("settings", "read_file_data_url", {{"path", "/p"}}), "data:");
  EXPECT_EQ(call("share", "read_file_data_url", {{"path", "/p"}}).error(), "forbidden");
  // A bad argument from a wrong window is an argument error, not "forbidden".
  EXPECT_EQ(call("pet", "read_file_data_url").error(),
            "invalid args `path` for command `read_file_data_url`: command read_file_data_url missing required key path");
  EXPECT_EQ(call("share", "write_binary_file", {{"path", "/x.gif"}, {"dataBase64", nullptr}}).error(),
            "invalid args `dataBase64` for command `write_binary_file`: invalid type: null, expected a string");
  // Two runs: one write from share and one read from settings. The forbidden calls and those with
  // bad arguments never reached a body.
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(call("settings", "import_pet_package", {{"path", "/p"}, {"overwrite", "true"}}).error(),
            "invalid args `overwrite` for command `import_pet_package`: invalid type: string \"true\", expected a boolean");
  auto broken = call("settings", "import_pet_package", {{"path", "/p"}, {"overwrite", true}});
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("join: task ")) << broken.error();
  EXPECT_NE(broken.error().find("broken package reader"), std::string::npos);
  EXPECT_EQ(call("settings", "sync_dance_library").error(), "offline");
  // Later calls work.
  EXPECT_EQ(*call("share", "write_binary_file", write), nullptr);
}

}  // namespace
}  // namespace tovik::commands
