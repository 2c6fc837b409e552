// The run routine in-process on temporary base folders and one simulated
// desktop, with the real local API on ports the system picks.
#include <gtest/gtest.h>

#include <thread>

#include "app/autostart.hpp"
#include "core/settings_commands.hpp"
#include "platform/sim/sim_registry.hpp"
#include "support/http_server.hpp"
#include "support/program_instance.hpp"
#include "support/raw_http_client.hpp"

namespace tovik::app {
namespace {

using testing::ProgramInstance;

// The tests seed settings before the program has made its data folder, so the parents are created
// here first. The qualified call reaches the support helper, not this function again.
void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  test_support::write_file(path, content);
}

// The complete journal of a start that has autostart on and imports a link itself. The comparison
// is exact, so a step moved or added in the setup must be moved or added here. With autostart off
// "set_autostart on" is missing, and without a link to import the list ends at "start_http_api".
const std::vector<std::string> kAllSteps{
    "cache_pet_geometry",     "create_tray",          "refresh_tray_appearance", "set_autostart on",
    "register_url_protocol",  "install_pet_window_input", "spawn_hooks_thread",  "spawn_gesture_thread",
    "spawn_webview_watchdog", "start_http_api",       "site_import_thread"};

// One desktop serves every instance a test makes, so a registry value left by one is there for the
// next. The member order matters: the desktop takes its key file path from root, and registry
// refers into the desktop.
class StartupTest : public ::testing::Test {
 protected:
  test_support::TempDir root;
  platform::sim::SimDesktop desktop{{.key_file = root / "user-key"}};
  platform::Registry& registry = desktop.registry();
};

TEST_F(StartupTest, SetupRunsItsStepsInOrderAndQuitEndsWithZero) {
  ProgramInstance app(desktop, root, "a");
  // Must be on disk before start, because the values are checked both in the loaded state and on
  // the pet window that setup configures from them.
  write_file(app.base_dir() / "data" / "settings.toml", "alwaysOnTop = false\npetVisible = false\nautoStart = true\n");
  // Nothing listens on port 0, so no instance takes the link and this process imports it.
  ASSERT_TRUE(app.start({"tovikfelba", "tovikfelba://import?url=https%3A%2F%2Flocalhost%2Fp.tovik-skin"}));
  // The last expected step belongs to the import, so the journal is compared only after the import
  // has been seen.
  ASSERT_TRUE(app.wait_for_import());

  EXPECT_EQ(app.journal().copy(app.journal().steps), kAllSteps);
  EXPECT_EQ(app.journal().copy(app.journal().lines), std::vector<std::string>{});
  auto& state = *app.runtime().state;
  EXPECT_EQ(state.baseDir, app.base_dir());
  EXPECT_FALSE(state.petVisible.load());
  auto pet = app.runtime().shell.window("pet");
  ASSERT_NE(pet, nullptr);
  EXPECT_EQ(pet->is_visible(), false);
  EXPECT_EQ(pet->is_always_on_top(), false);
  // Port 0 in the state means that no local API is running, as the case without a free port below
  // shows; a real start has to replace it with the port it got.
  EXPECT_NE(state.httpPort.load(), 0);
  EXPECT_TRUE(testing::local_api_answers(state.httpPort.load()));
  EXPECT_EQ(registry.get_string(kLinkClassKey, ""), "URL:Tovik Felba Protocol");

  EXPECT_EQ(app.quit(), 0);
}

TEST_F(StartupTest, TheLocalApiAnswersTheOriginTheTransportServesThePagesFrom) {
  ProgramInstance app(desktop, root, "a");
  app.page_origins = {"http://pages.example:8080"};
  ASSERT_TRUE(app.start());
  // A reply that cannot be parsed becomes status 0, which matches neither expected value, so a
  // broken exchange fails the test instead of passing as a refusal.
  auto status_from = [&](std::string_view origin) {
    auto reply = test_support::parse_raw_reply(test_support::exchange(
        app.port(), "GET /api/status HTTP/1.1\r\nOrigin: " + std::string(origin) + "\r\n\r\n"));
    return reply ? reply->status : 0;
  };
  // The port is part of the origin: the same host is accepted on 8080 and refused on 8081.
  EXPECT_EQ(status_from("http://pages.example:8080"), 200);
  EXPECT_EQ(status_from("http://pages.example:8081"), 403);
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(StartupTest, ASecondInstanceHandsItsLinkToTheFirstAndEndsWithZero) {
  ProgramInstance first(desktop, root, "first");
  ASSERT_TRUE(first.start());

  // A failed import in the running instance still counts as taken.
  for (const std::string link : {"https://localhost/ok.tovik-skin", "https://localhost/broken.tovik-skin"}) {
    // The link lengths, 31 and 35, give the folders "second-31" and "second-35". Each process
    // therefore has a base of its own, and the check that it created nothing is not disturbed by
    // the round before. The environment variable points it at the first instance's API, which is
    // where it offers the link.
    ProgramInstance second(desktop, root, "second-" + std::to_string(link.size()),
                           {{"TOVIKFELBA_RUNTIME_PORT", std::to_string(first.port())}});
    EXPECT_EQ(second.run_to_end({"tovikfelba", "tovikfelba://import?url=" + link}), 0) << link;
    EXPECT_FALSE(second.parts_made) << "a process that handed its link over does not start";
    EXPECT_FALSE(std::filesystem::exists(second.app_data())) << "and creates nothing";
  }
  // Both links arrive in the order they were handed over, the broken one included, and in the
  // journal of the first instance, which did the importing.
  EXPECT_EQ(first.journal().copy(first.journal().imports),
            (std::vector<std::string>{"https://localhost/ok.tovik-skin", "https://localhost/broken.tovik-skin"}));
  EXPECT_EQ(first.quit(), 0);
}

TEST_F(StartupTest, WithoutAnInstanceThatTakesItTheLinkIsImportedOnceTheOwnApiListens) {
  // Another program on the configured port answers without the marker.
  auto foreign = support::TcpListener::bind("127.0.0.1", 0).value();
  // The reply has to come from another thread, since the test thread is inside start() while the
  // program asks this port. One connection is served; the body {"ok":true} is the 11 bytes that
  // Content-Length announces.
  std::thread answer([&] {
    if (auto connection = foreign.accept()) {
      std::array<char, 4096> buffer{};
      (void)connection->receive(buffer);
      (void)connection->send_all("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}");
    }
  });
  ProgramInstance app(desktop, root, "alone", {{"TOVIKFELBA_RUNTIME_PORT", std::to_string(foreign.port())}});
  ASSERT_TRUE(app.start({"tovikfelba", "plain-word", "tovikfelba://IMPORT/?url=https%3A%2F%2Flocalhost%2Fx"}));
  // Joined while the listener still exists, because the thread uses it by reference.
  answer.join();
  ASSERT_TRUE(app.wait_for_import());
  {
    // The fields are read directly here, not through copy(), so the journal's mutex is held by
    // hand for all three checks.
    std::lock_guard hold(app.journal().mutex);
    EXPECT_EQ(app.journal().imports, std::vector<std::string>{"https://localhost/x"});
    EXPECT_EQ(app.journal().port_at_import, app.port());
    EXPECT_TRUE(app.journal().api_answered_at_import) << "the import starts once the local API listens";
  }
  // The foreign listener is still open and keeps the configured port, so the program's own API has
  // to be on a different one.
  EXPECT_NE(app.port(), foreign.port());
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(StartupTest, AMalformedLinkStartsNormallyWithoutAnImport) {
  ProgramInstance app(desktop, root, "a");
  // Two ways to be malformed: an action other than import, and an import whose url value is no web
  // address. Neither may stop the start.
  ASSERT_TRUE(app.start({"tovikfelba", "tovikfelba://other?url=x", "tovikfelba://import?url=later"}));
  auto steps = app.journal().copy(app.journal().steps);
  // A start with an import would end with "site_import_thread"; here the API is the last step.
  EXPECT_EQ(steps.back(), "start_http_api");
  EXPECT_EQ(app.quit(), 0);
  // Read after quit, so an import begun late in the run would show as well.
  EXPECT_EQ(app.journal().copy(app.journal().imports), std::vector<std::string>{});
}

TEST_F(StartupTest, AFailingContextBuildEndsWith101) {
  ProgramInstance app(desktop, root, "a");
  // Replaces the building of the context with a failure. Its text has to appear behind
  // kContextPanickedLine, and the parts, which come after the context, must not have been made.
  app.build_context = []() -> Result<config::AppContext> { return fail("index out of bounds"); };
  EXPECT_EQ(app.run_to_end(), kExitContextPanicked);
  EXPECT_FALSE(app.parts_made);
  EXPECT_EQ(app.journal().copy(app.journal().lines),
            std::vector<std::string>{std::string(kContextPanickedLine) + "index out of bounds"});
}

TEST_F(StartupTest, TheContextThreadGetsAnEightMebibyteStackOrTheProgramStops) {
  ProgramInstance app(desktop, root, "a");
  std::size_t asked = 0;
  // Records the requested stack size and refuses the thread without running its function. The
  // diagnostic is a fixed line: the reason returned here does not appear in it.
  app.spawn = [&](ThreadOptions options, std::function<void()>) -> Result<Thread> {
    asked = options.stack_size;
    return fail("Resource temporarily unavailable");
  };
  EXPECT_EQ(app.run_to_end(), kExitStopped);
  EXPECT_EQ(asked, 8u * 1024 * 1024);
  EXPECT_EQ(app.journal().copy(app.journal().lines),
            std::vector<std::string>{"unable to create thread with 8MiB stack"});
}

// Each block has its own instance and folder, and the instance is gone before the next block
// begins. The first block covers failures the program survives, the other two failures that end it
// with kExitStopped.
TEST_F(StartupTest, LinesAndStopsOfTheSetupSteps) {
  {
    // The input cannot be installed and no port is free: two lines, and the program runs.
    ProgramInstance app(desktop, root, "lines");
    // Without the cached window handle the input step reports that the pet window is not ready;
    // without a free port the API step reports its range. Both lines are expected in setup order.
    app.adjust_parts = [](testing::RecordingParts& parts) {
      parts.cache_handle = false;
      parts.no_free_port = true;
    };
    ASSERT_TRUE(app.start());
    EXPECT_EQ(app.journal().copy(app.journal().lines),
              (std::vector<std::string>{"[tovik] install window sinks failed: pet window hwnd not ready",
                                        "[tovik] http api: no free port in base..base+10"}));
    EXPECT_EQ(app.port(), 0);
    EXPECT_EQ(app.quit(), 0);
  }
  {
    ProgramInstance app(desktop, root, "thread");
    // A thread that cannot be spawned ends the program with a bare line, whereas the tray error
    // below is wrapped in "error while running Tovik Felba: setup: ".
    app.adjust_parts = [](testing::RecordingParts& parts) { parts.gesture_thread_fails = true; };
    EXPECT_EQ(app.run_to_end(), kExitStopped);
    EXPECT_EQ(app.journal().copy(app.journal().lines), std::vector<std::string>{"spawn gesture thread"});
    EXPECT_EQ(app.journal().copy(app.journal().steps).back(), "spawn_gesture_thread") << "nothing after it starts";
  }
  {
    ProgramInstance app(desktop, root, "tray");
    app.adjust_parts = [](testing::RecordingParts& parts) { parts.tray_error = "no tray"; };
    EXPECT_EQ(app.run_to_end(), kExitStopped);
    EXPECT_EQ(app.journal().copy(app.journal().lines),
              std::vector<std::string>{"error while running Tovik Felba: setup: no tray"});
    // The failing step itself is journaled, so the last entry names the place where the setup
    // stopped.
    EXPECT_EQ(app.journal().copy(app.journal().steps).back(), "create_tray");
  }
}

TEST_F(StartupTest, AutostartIsWrittenWhenOnLeftAloneAtAStartWithItOffAndDeletedWhenTurnedOff) {
  // The path contains spaces, and a command in the Run key would be split at them without the
  // quotes.
  const std::string quoted = "\"" + (root / "Program Files" / "Tovik Felba" / "tovikfelba").string() + "\"";
  {
    ProgramInstance app(desktop, root, "on");
    write_file(app.base_dir() / "data" / "settings.toml", "autoStart = true\n");
    ASSERT_TRUE(app.start());
    EXPECT_EQ(registry.get_string(kRunKey, kAutostartValueName), quoted);
    EXPECT_EQ(app.quit(), 0);
  }
  // A value the program would not write itself, so that either an overwrite or a deletion during
  // the next start would be noticed.
  ASSERT_TRUE(registry.set_string(kRunKey, kAutostartValueName, "\"another copy\""));
  ProgramInstance app(desktop, root, "off");
  ASSERT_TRUE(app.start());
  auto steps = app.journal().copy(app.journal().steps);
  // No settings file was written for this instance, so autostart has its default, off. The step is
  // then skipped entirely and the foreign value survives.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "set_autostart on"), 0);
  EXPECT_EQ(registry.get_string(kRunKey, kAutostartValueName), "\"another copy\"");

  // Turning the setting on and off through the page command.
  struct Quiet final : core::PetWindowControl, core::BossModeControl, core::TrayControl, core::EventEmitter {
    Status apply_pet_always_on_top(bool) override { return {}; }
    void apply_boss_mode(bool) override {}
    void sync_boss_hotkey() override {}
    Status refresh_tray_menu() override { return {}; }
    Status refresh_tray_appearance() override { return {}; }
    Status emit(std::string_view, const support::json::Value&) override { return {}; }
  } quiet;
  // The one working collaborator. Quiet fills the other four places of the context and does
  // nothing, so the registry changes below come from this object.
  RegistryAutostart autostart(registry, app.sim().os());
  core::SettingsCommandContext context{*app.runtime().state, quiet, quiet, autostart, quiet, quiet};
  // The command takes a complete set of settings; starting from a snapshot means that just
  // autoStart differs from what is stored.
  core::PetSettings settings = core::snapshot_settings(app.runtime().state->settings);
  settings.autoStart = true;
  ASSERT_TRUE(core::set_settings(context, settings));
  // Turning the setting on replaces the foreign value with this program's own path.
  EXPECT_EQ(registry.get_string(kRunKey, kAutostartValueName), quoted);
  settings.autoStart = false;
  ASSERT_TRUE(core::set_settings(context, settings));
  // The value has to be gone, not left as an empty string.
  EXPECT_FALSE(registry.get_string(kRunKey, kAutostartValueName));
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(StartupTest, LegacyDataIsMigratedAtStartAndReportedInOneLine) {
  ProgramInstance app(desktop, root, "a");
  const auto legacy = app.app_data() / "com.zestimor.app" / "data";
  // Each old file holds one recognisable value, so the later checks show that the contents were
  // carried over and not just that files were found.
  write_file(legacy / "settings.toml", "petName = \"old\"\n");
  write_file(legacy / "intimacy.toml", "[pets.zestimor]\nscore = 120\n");
  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.journal().copy(app.journal().lines),
            std::vector<std::string>{
                "[tovik] migrated legacy data: MigrationReport { settings_migrated: true, intimacy_migrated: true }"});
  EXPECT_EQ(core::snapshot_settings(app.runtime().state->settings).petName, "old");
  {
    // The guard lives in this block alone, so the lock is released before the program is asked to
    // quit.
    auto scores = app.runtime().state->intimacy.intimacy.lock_ignoring_poison();
    ASSERT_TRUE(scores->contains("zestimor"));
    EXPECT_EQ(scores->at("zestimor").score, 120.0);
  }
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(StartupTest, WithoutAppDataTheDataLiesBesideTheExecutable) {
  // The environment holds just the port variable, so no application data folder is known and the
  // base has to come from the executable's own folder.
  auto& sim = desktop.add_instance({.executable_path = root / "portable" / "tovikfelba",
                                    .environment = {{"TOVIKFELBA_RUNTIME_PORT", "0"}}});
  platform::Platform platform = sim.platform();
  std::promise<std::filesystem::path> base;
  // Calls run() directly instead of through ProgramInstance, which would supply folders of its
  // own.
  RunOptions options{.platform = &platform,
                     .arguments = {"tovikfelba"},
                     .diagnostic = [](std::string_view) {},
                     .on_started = [&](AppRuntime& runtime) {
                       // The base is copied out while the runtime is alive, and before quit_app,
                       // which lets run() return.
                       base.set_value(runtime.state->baseDir);
                       quit_app(runtime.shell);
                     }};
  EXPECT_EQ(run(std::move(options)), 0);
  EXPECT_EQ(base.get_future().get(), root / "portable" / "data");
  // The base is itself called "data" and the program keeps its files in a "data" folder within it,
  // hence the doubled name.
  EXPECT_TRUE(std::filesystem::is_directory(root / "portable" / "data" / "data"));
}

}  // namespace
}  // namespace tovik::app
