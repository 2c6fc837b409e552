/*
 * Drives a whole Shell over a simulated desktop, with no real windows or web pages. Tests act as a
 * page through HeadlessTransport::call or as the backend through the Shell itself, then read the
 * result from window state, recorded events or the desktop's records. The fixture starts its shell
 * before each test, and the thread that runs the test counts as the main thread. Tests that need a
 * setup step, a restart hook or another configuration build a second Shell. The last test serves
 * an update from a local server and follows it to the installer's start.
 */
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/app_config.hpp"
#include "config/capability.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_installer_runner.hpp"
#include "shell/headless_transport.hpp"
#include "support/loopback_http_server.hpp"
#include "support/minisign_signer.hpp"
#include "support/temp_dir.hpp"
#include "support/url/url_policy.hpp"
#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace tovik::shell {
namespace {

namespace json = support::json;
using platform::exstyle::kLayered;
using platform::exstyle::kTransparent;

// The order of the members is part of the setup. The shell keeps pointers to the platform and the
// dialogs, and the transport is built on the shell, so each is declared after what it uses and
// destroyed before it.
class ShellTest : public ::testing::Test {
 protected:
  platform::sim::SimDesktop desktop{platform::sim::SimDesktopOptions{}};
  // Runs add_instance while the fixture is still being built, which works because the desktop
  // above already exists.
  platform::sim::SimInstance& instance = add_instance();
  platform::Platform platform = instance.platform();
  ScriptedDialogs dialogs;
  Shell shell{config::app_config(), config::default_capability(), config::embedded_assets(),
              ShellOptions{.platform = &platform, .dialogs = &dialogs}};
  HeadlessTransport pages{shell};

  // The monitor is added first, so the instance has a screen from the start. Its work area leaves
  // 1080 - 1040 = 40 pixels free at the bottom.
  platform::sim::SimInstance& add_instance() {
    desktop.add_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    return desktop.add_instance();
  }

  // A failed assertion here keeps the test's body from running on a shell that did not start.
  void SetUp() override { ASSERT_TRUE(shell.start().has_value()); }

  // Both the lookup and the result are used unchecked, so the label must name an open window.
  std::uint32_t style_of(std::string_view label) {
    return *platform.desktop.extended_style(shell.window(label)->native_handle());
  }
};

TEST_F(ShellTest, SixWindowsBeforeSetupWithOnlyThePetVisible) {
  std::vector<std::string> seen_by_setup;
  // The fixture's shell has already started, too late for a setup step, so a second one is built
  // on the same platform.
  Shell other{config::app_config(), config::default_capability(), config::embedded_assets(),
              ShellOptions{.platform = &platform}};
  other.set_setup([&](Shell& s) -> Status {
    for (const auto& w : s.windows()) seen_by_setup.push_back(w->label());
    return {};
  });
  ASSERT_TRUE(other.start().has_value());
  // The setup step already finds all six windows, in this order, so it may look up any of them.
  EXPECT_EQ(seen_by_setup, (std::vector<std::string>{"pet", "settings", "pet-menu", "pet-onboarding", "share", "login"}));
  // From here on the fixture's own shell is looked at, not the second one.
  for (const auto& w : shell.windows()) {
    EXPECT_EQ(*w->is_visible(), w->label() == "pet") << w->label();
    EXPECT_EQ(platform.desktop.window_owner(w->native_handle()).process_id, instance.process_id());
  }
  EXPECT_TRUE(*shell.window("pet")->is_always_on_top());
  EXPECT_FALSE(*shell.window("settings")->is_always_on_top());
  EXPECT_EQ(*shell.window("pet")->inner_size(), (PhysicalSize{320, 320}));
  // Hidden windows exist and show at once.
  ASSERT_TRUE(shell.window("settings")->show().has_value());
  EXPECT_TRUE(*shell.window("settings")->is_visible());
}

TEST_F(ShellTest, SetupFailureEndsStart) {
  Shell other{config::app_config(), config::default_capability(), config::embedded_assets(),
              ShellOptions{.platform = &platform}};
  other.set_setup([](Shell&) -> Status { return fail("tray refused"); });
  // The setup's error ends the start and is passed on with the name of the step in front.
  EXPECT_EQ(other.start().error(), "setup: tray refused");
}

TEST_F(ShellTest, ShareWindowCannotBeResized) {
  auto share = shell.window("share");
  const auto before = *share->inner_size();
  EXPECT_EQ(before, (PhysicalSize{800, 890}));
  EXPECT_FALSE(*share->is_resizable());
  EXPECT_TRUE(*share->is_decorated());
  // The call succeeds although nothing changes: a window of fixed size ignores the request and
  // reports no error.
  ASSERT_TRUE(pages.call("share", "shell.window.set_size", {{"width", 1000}, {"height", 500}}).has_value());
  EXPECT_EQ(*share->inner_size(), before);
  // Its outer frame is the system's, around the page.
  EXPECT_GT(share->outer_size()->height, before.height);
  // The settings window is held to its width but may grow taller.
  auto settings = shell.window("settings");
  ASSERT_TRUE(settings->set_logical_size(700, 700).has_value());
  // The width asked for, 700, is held at 510, while the height of 700 is taken as given.
  EXPECT_EQ(*settings->inner_size(), (PhysicalSize{510, 700}));
}

TEST_F(ShellTest, PagesAreRefusedOperationsOutsideTheCapability) {
  for (const char* op : {"shell.window.set_always_on_top", "shell.window.set_decorations", "shell.app.exit"}) {
    // All three operations get the same argument, which fits just the first, and the refusal reads
    // the same for each: the permission decides, not the arguments.
    EXPECT_EQ(pages.call("pet", op, {{"alwaysOnTop", false}}).error(), std::string(op) + " not allowed");
  }
  EXPECT_TRUE(*shell.window("pet")->is_always_on_top());
  // An unknown name gets another message than an operation that exists but is not allowed.
  EXPECT_EQ(pages.call("pet", "no_such_command").error(), "Command no_such_command not found");
  EXPECT_EQ(*pages.call("pet", "shell.app.version"), "1.0.7");
  // The page may emit events, but not under a name the shell uses for its own notices, so other
  // pages cannot be misled about focus.
  EXPECT_EQ(pages.call("pet", "shell.event.emit", {{"event", "shell:focus-changed"}}).error(),
            "shell.event.emit: reserved event name");
}

TEST_F(ShellTest, CommandsReachTheDispatcherWithTheCallingWindow) {
  // False means that the name is not this handler's, and the shell answers that the command was
  // not found. True promises a reply, which may come later and from another thread.
  shell.set_command_handler([](const CommandCall& call, CommandReply reply) {
    if (call.name != "echo") return false;
    // The label comes with the call, so a handler can refuse a command by the window it came from.
    if (call.window_label != "settings") {
      reply(fail("forbidden"));
      return true;
    }
    // An answer from another thread, as an asynchronous command gives it.
    std::thread([reply, args = call.args] { reply(json::Value{{"got", args}}); }).detach();
    // The thread may not have replied yet. It holds its own copies of the reply and the arguments
    // because this function's locals end here.
    return true;
  });
  EXPECT_EQ(*pages.call("settings", "echo", {{"a", 1}}), (json::Value{{"got", {{"a", 1}}}}));
  EXPECT_EQ(pages.call("share", "echo").error(), "forbidden");
  EXPECT_EQ(pages.call("share", "other").error(), "Command other not found");
}

TEST_F(ShellTest, ClickThroughSetsAndClearsTheLayeredTransparentStyles) {
  ASSERT_TRUE(pages.call("pet", "shell.window.set_ignore_cursor_events", {{"ignore", true}}).has_value());
  EXPECT_EQ(style_of("pet") & (kLayered | kTransparent), kLayered | kTransparent);
  ASSERT_TRUE(pages.call("pet", "shell.window.set_ignore_cursor_events", {{"ignore", false}}).has_value());
  // Only the transparent bit goes. The pet window needs the layered bit for its see-through
  // background.
  EXPECT_EQ(style_of("pet") & (kLayered | kTransparent), kLayered);  // still see-through

  auto settings = shell.window("settings");
  ASSERT_TRUE(settings->set_ignore_cursor_events(true).has_value());
  ASSERT_TRUE(settings->set_ignore_cursor_events(false).has_value());
  // The settings window has no see-through background, so turning click-through off clears both
  // bits that turning it on had set.
  EXPECT_EQ(style_of("settings") & (kLayered | kTransparent), 0u);
}

TEST_F(ShellTest, WindowOperationsFromABackgroundThreadRunOnTheMainLoop) {
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::thread::id> handler_threads;
  // Set before the worker starts. It runs on the loop's thread alone, so the vector needs no lock.
  shell.set_window_event_handler([&](WebWindow&, WindowEvent&) { handler_threads.push_back(std::this_thread::get_id()); });
  // Written by the worker and read after the join, which makes the results visible here.
  Status moved, shown;
  // Each window call waits until the main loop has carried it out, so the exit is requested after
  // both are done. The worker may start before run() does, and its calls then wait for the loop.
  std::thread worker([&] {
    moved = shell.window("pet")->set_position({300, 400});
    shown = shell.window("login")->show();
    shell.exit(7);
  });
  // Returns the code given to exit.
  EXPECT_EQ(shell.loop().run(), 7);
  worker.join();
  ASSERT_TRUE(moved.has_value() && shown.has_value());
  EXPECT_EQ(*shell.window("pet")->outer_position(), (PhysicalPosition{300, 400}));
  EXPECT_TRUE(*shell.window("login")->is_visible());
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(handler_threads.empty());
  for (auto id : handler_threads) EXPECT_EQ(id, main_thread);

  // Once the loop has ended, a background caller gets an error instead of waiting forever.
  std::thread late([&] { moved = shell.window("pet")->hide(); });
  late.join();
  EXPECT_EQ(moved.error(), "event loop closed");
}

TEST_F(ShellTest, ACancelledCloseHidesTheWindow) {
  shell.set_window_event_handler([](WebWindow& w, WindowEvent& e) {
    // Closes are refused for the settings window alone. Other windows, such as the menu further
    // down, go through.
    if (e.kind == WindowEvent::Kind::close_requested && w.label() == "settings") {
      e.prevent_close();
      (void)w.hide();
    }
  });
  auto settings = shell.window("settings");
  ASSERT_TRUE(settings->show().has_value());
  // A vetoed close is still a successful call, so the page cannot tell from the result whether its
  // window stayed.
  ASSERT_TRUE(pages.call("settings", "shell.window.close").has_value());
  ASSERT_NE(shell.window("settings"), nullptr);
  EXPECT_FALSE(*settings->is_visible());
  ASSERT_TRUE(settings->show().has_value());  // its page is still there

  // Without the handler's veto the window goes, and lookups miss it.
  ASSERT_TRUE(shell.window("pet-menu")->close().has_value());
  EXPECT_EQ(shell.window("pet-menu"), nullptr);
  // Six windows at the start, less the closed menu.
  EXPECT_EQ(shell.windows().size(), 5u);
}

TEST_F(ShellTest, WindowEventsReachTheHandler) {
  std::vector<std::string> seen;
  shell.set_window_event_handler([&](WebWindow& w, WindowEvent& e) {
    switch (e.kind) {
      case WindowEvent::Kind::moved: seen.push_back(w.label() + " moved " + std::to_string(e.position.x)); break;
      case WindowEvent::Kind::resized: seen.push_back(w.label() + " resized " + std::to_string(e.size.width)); break;
      case WindowEvent::Kind::scale_factor_changed:
        // A change of scale carries the window's new physical size: 200 * 1.5 = 300. No separate
        // resize event follows it.
        seen.push_back(w.label() + " scale " + std::to_string(e.size.width));
        break;
      case WindowEvent::Kind::focused: seen.push_back(w.label() + (e.focused ? " focus" : " blur")); break;
      default: break;
    }
  });
  auto pet = shell.window("pet");
  ASSERT_TRUE(pet->set_position({10, 20}).has_value());
  ASSERT_TRUE(pet->set_size({200, 200}).has_value());
  ASSERT_TRUE(shell.change_scale_factor("pet", 1.5).has_value());
  ASSERT_TRUE(pet->set_focus().has_value());
  ASSERT_TRUE(shell.window("settings")->set_focus().has_value());
  // Moving focus gives the blur of the old window before the focus of the new one.
  EXPECT_EQ(seen, (std::vector<std::string>{"pet moved 10", "pet resized 200", "pet scale 300", "pet focus",
                                            "pet blur", "settings focus"}));
  EXPECT_EQ(*pet->scale_factor(), 1.5);
  // The pages hear of focus through their own notice only.
  auto pet_events = pages.events_for("pet");
  // One notice for gaining focus and one for losing it. The move, the resize and the change of
  // scale did not reach the page.
  ASSERT_EQ(pet_events.size(), 2u);
  EXPECT_EQ(pet_events[0].event, kFocusChanged);
  EXPECT_EQ(pet_events[1].payload, false);
  EXPECT_EQ(pages.event_names_for("settings"), (std::vector<std::string>{std::string(kFocusChanged)}));
}

TEST_F(ShellTest, EventsReachEveryPageInEmitOrder) {
  std::vector<json::Value> backend;
  // A backend listener also hears what a page emits.
  shell.listen("menu-open", [&](const json::Value& p) { backend.push_back(p); });
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) (void)shell.emit("tick", i);
  });
  // Joined before anything else is emitted, so the 50 ticks come first and the other events have
  // fixed places after them.
  a.join();
  ASSERT_TRUE(pages.call("pet", "shell.event.emit", {{"event", "menu-open"}, {"payload", {{"x", 1}}}}).has_value());
  ASSERT_TRUE(shell.emit_to("login", "login-open", nullptr).has_value());
  for (const auto& w : shell.windows()) {
    auto events = pages.events_for(w->label());
    // 50 ticks and menu-open make 51. The login window also gets the event sent to it alone, so
    // 52.
    const std::size_t expected = w->label() == "login" ? 52 : 51;
    ASSERT_EQ(events.size(), expected) << w->label();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(events[i].payload, i);
    EXPECT_EQ(events[50].event, "menu-open");  // the sender's page included
  }
  // The listener is tied to one name, so the ticks did not reach it.
  EXPECT_EQ(backend, (std::vector<json::Value>{{{"x", 1}}}));
  // Spaces and exclamation marks are not allowed in an event name, and the emit fails before any
  // page sees it.
  EXPECT_EQ(shell.emit("bad name!", nullptr).error(), "emit: bad event name");
}

TEST_F(ShellTest, UnknownAssetPathsGiveIndexWithThePolicyAndScriptHashes) {
  // An unknown path gives the index page with status 200, not a 404, and the query does not get in
  // the way.
  auto page = shell.serve("pet", "/no/such/file?window=pet");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.key, "/index.html");
  EXPECT_EQ(*page.header("Content-Type"), "text/html");
  const std::string policy = *page.header("Content-Security-Policy");
  EXPECT_TRUE(policy.starts_with("default-src 'self'; object-src 'none';"));
  const auto scripts = shell.startup_scripts("pet");
  ASSERT_EQ(scripts.size(), 2u);
  for (const auto& s : scripts) {
    // A browser hashes the exact text between the script tags, so a single added space or line
    // break would make it refuse the script.
    EXPECT_NE(page.body.find("<script>" + s + "</script>"), std::string::npos);
    const auto digest = support::sha256(s);
    const std::string source = "'sha256-" + support::base64_encode(digest) + "'";
    // The hash has to stand inside this directive to count, so its start and its closing semicolon
    // are used as bounds below.
    const auto script_src = policy.find("script-src 'self'");
    ASSERT_NE(script_src, std::string::npos);
    const auto hash_at = policy.find(source);
    ASSERT_NE(hash_at, std::string::npos) << source;
    EXPECT_GT(hash_at, script_src);
    // The search for the semicolon starts at script-src, so it finds the end of that directive and
    // not that of an earlier one.
    EXPECT_LT(hash_at, policy.find(';', script_src));
  }
  // The first script carries the window's label, so the scripts and their hashes are made for each
  // window.
  EXPECT_NE(scripts[0].find("\"label\":\"pet\""), std::string::npos);

  // Other files are served as stored, with the plain policy.
  for (auto key : config::embedded_assets().keys()) {
    // The index is the one asset that is changed on its way out, and it was checked above.
    if (key == config::kIndexKey) continue;
    auto file = shell.serve("pet", key);
    EXPECT_EQ(file.key, key);
    // These files get no injected scripts, so the configured policy goes out without hashes.
    EXPECT_EQ(*file.header("Content-Security-Policy"), shell.config().content_security_policy);
  }
  // The extension is compared without regard to case, and a name with no extension gets the
  // general binary type.
  EXPECT_EQ(mime_type_for("/assets/a.JS"), "text/javascript");
  EXPECT_EQ(mime_type_for("/assets/x.webp"), "image/webp");
  EXPECT_EQ(mime_type_for("/LICENSE"), "application/octet-stream");
}

TEST_F(ShellTest, DialogsAreAnsweredByTheDesktop) {
  // One answer is queued for two dialogs: the first takes it and the second finds none, which
  // counts as cancelled.
  dialogs.answer_next({"/home/u/card.gif"});
  auto saved = pages.call("share", "shell.dialog.save",
                          {{"defaultPath", "tovik-moment-20260101.gif"},
                           {"filters", {{{"name", "GIF"}, {"extensions", {"gif"}}}}}});
  EXPECT_EQ(*saved, "/home/u/card.gif");
  auto cancelled = pages.call("settings", "shell.dialog.open", {{"multiple", false}});
  // Cancelling is not an error: the call succeeds with null.
  EXPECT_TRUE(cancelled->is_null());
  auto asked = dialogs.file_requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, FileDialogRequest::Kind::save);
  EXPECT_EQ(asked[0].window_label, "share");
  EXPECT_EQ(asked[0].default_path, "tovik-moment-20260101.gif");
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"gif"});
  // A filter of the wrong type is refused with the operation's name in front and is not passed
  // over as if no filter had been given.
  EXPECT_EQ(pages.call("share", "shell.dialog.open", {{"filters", "gif"}}).error(),
            "shell.dialog.open: filters is not a list");
}

TEST_F(ShellTest, TrayMenuClicksRunOnTheMainLoop) {
  std::vector<std::string> clicks;
  ASSERT_TRUE(shell
                  .create_tray({.id = "main-tray",
                                .menu = {{"tray.settings", "Open Settings"}, {"tray.quit", "Quit"}},
                                .tooltip = "Tovik Felba",
                                .menu_on_left_click = false,
                                .on_menu_event = [&](const std::string& id) {
                                  // Every click that reaches the handler is recorded before it is
                                  // acted on, so the quit click is in the list too.
                                  clicks.push_back(id);
                                  if (id == "tray.quit") shell.exit(0);
                                }})
                  .has_value());
  // An id can be used once. The refused second tray leaves the first as it was, as the checks
  // below show.
  EXPECT_FALSE(shell.create_tray({.id = "main-tray"}).has_value());
  ASSERT_TRUE(shell.set_tray_tooltip("main-tray", "Hidden (boss key)").has_value());
  EXPECT_EQ(shell.tray("main-tray")->tooltip, "Hidden (boss key)");
  // A new tooltip leaves the tray's other settings alone.
  EXPECT_FALSE(shell.tray("main-tray")->menu_on_left_click);
  ASSERT_TRUE(shell.click_tray_item("main-tray", "tray.settings").has_value());
  // An item that is not in the menu is no error, but the handler does not hear of it, so the list
  // below has two entries from three clicks.
  ASSERT_TRUE(shell.click_tray_item("main-tray", "tray.unknown").has_value());
  ASSERT_TRUE(shell.click_tray_item("main-tray", "tray.quit").has_value());
  EXPECT_EQ(clicks, (std::vector<std::string>{"tray.settings", "tray.quit"}));
  // The loop is not run in this test. The exit request leaves its code there to be read.
  EXPECT_EQ(shell.loop().exit_code(), 0);
  EXPECT_FALSE(shell.set_tray_menu("other", {}).has_value());
  // Three bytes are too few for a PNG signature, and decoding gives an error.
  EXPECT_FALSE(decode_png(std::vector<std::uint8_t>{1, 2, 3}).has_value());
}

TEST_F(ShellTest, RestartStartsAgainWithTheSameArgumentsAndEndsWithZero) {
  std::vector<std::string> relaunched;
  // Read through a reference at each relaunch, so clearing it lets the second restart of the same
  // shell succeed.
  std::optional<std::string> refusal = "spawn failed";
  Shell other{config::app_config(), config::default_capability(), config::embedded_assets(),
              ShellOptions{.platform = &platform,
                           .relaunch = [&](const std::vector<std::string>& args) -> Status {
                             // Kept before the refusal, so the arguments can be checked for the
                             // failed attempt as well.
                             relaunched = args;
                             if (refusal) return fail(*refusal);
                             return {};
                           },
                           .arguments = {"tovikfelba://import?url=x"}}};
  // A new process that did not start leaves this one running.
  EXPECT_EQ(other.restart().error(), "restart: spawn failed");
  EXPECT_EQ(relaunched, std::vector<std::string>{"tovikfelba://import?url=x"});
  // The exit is requested only after the new process has started. Otherwise a failed restart would
  // leave no program running.
  EXPECT_FALSE(other.loop().exit_requested());
  refusal.reset();
  EXPECT_TRUE(other.restart().has_value());
  EXPECT_EQ(other.loop().exit_code(), 0);
  EXPECT_EQ(other.app_info().identifier, "zev.irirozedir.adu");
  EXPECT_EQ(other.app_info().shell_version, kShellVersion);
}

TEST(ShellUpdater, DownloadsOverHttpAndHandsThePlatformItsInstaller) {
  test_support::LoopbackHttpServer server;
  // The configuration takes its public key from this signer, so the signature in the manifest can
  // be verified.
  test_support::MinisignSigner signer;
  test_support::TempDir dir;
  // The same bytes are signed, served and compared with the file at the end.
  const std::string installer = "MZ release 9";
  // The manifest points to /download, which redirects to the file, so the download has to follow
  // one redirect.
  server.on("/latest.json",
            test_support::LoopbackReply{.body = R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":")" +
                                                server.url("/download") + R"(","signature":")" +
                                                support::base64_encode(signer.sign(installer)) + R"("}}})"});
  server.on("/download", test_support::LoopbackReply::redirect(302, "/files/setup.exe"));
  server.on("/files/setup.exe", test_support::LoopbackReply{.body = installer});

  // The first round accepts the installer and the second refuses it. Each builds a new desktop, so
  // the record of runs starts empty both times.
  for (bool refuse : {false, true}) {
    platform::sim::SimDesktop desktop{{.refuse_installers = refuse}};
    desktop.add_monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    platform::Platform platform = desktop.add_instance().platform();
    // A copy, so the address and key of this test stay out of the shared configuration.
    config::AppConfig config = config::app_config();
    config.updater.endpoints = {server.url("/latest.json")};
    config.updater.public_key = signer.public_key_setting();
    // The redirect check is passed in with the options, and the download folder is set so that
    // nothing is written outside the temporary folder.
    Shell shell{config, config::default_capability(), config::embedded_assets(),
                ShellOptions{.platform = &platform,
                             .redirect_check = support::url::check_redirect_target,
                             .download_folder = dir.path()}};
    HeadlessTransport pages{shell};
    ASSERT_TRUE(shell.start().has_value());

    // The check has to come first: the download call below names neither a version nor an address
    // and relies on the offer found here.
    auto offer = pages.call("settings", "shell.updater.check", json::Value::object());
    ASSERT_TRUE(offer.has_value()) << offer.error();
    EXPECT_EQ((*offer)["version"], "9.0.0");
    auto done = pages.call("settings", "shell.updater.download_and_install", {{"id", "u1"}});
    const auto runs = desktop.installer_runner().runs();
    // A refused installer is recorded as well, so the refusal comes after the file was handed
    // over, not before.
    ASSERT_EQ(runs.size(), 1u);
    // The file is named after the package and the offered version, not after setup.exe at the end
    // of the redirect.
    const auto name = runs[0].installer.parent_path() / (config.identity.package_name + "-9.0.0-setup.exe");
    // The installer lies in a folder of its own, one level below the download folder.
    EXPECT_EQ(runs[0].installer.parent_path().parent_path(), dir.path());
    EXPECT_EQ(runs, (std::vector<platform::sim::InstallerRun>{{name, "passive"}}));
    // The file is still there after the run, in the refused round too, with the bytes that were
    // signed.
    EXPECT_EQ(test_support::read_file(name), installer);
    if (refuse) {
      ASSERT_FALSE(done.has_value());
      // Each layer puts its own step in front of the error, so the message leads from the update
      // to the runner's reason.
      EXPECT_NE(done.error().find("install update: run installer: the installer cannot run on this system"),
                std::string::npos)
          << done.error();
    } else {
      EXPECT_TRUE(done.has_value()) << done.error();
    }
  }
}

}  // namespace
}  // namespace tovik::shell
