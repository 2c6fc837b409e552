// The run routine, the setup routine and the two ways of ending the process.
#include "app/run.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "support/url/url_policy.hpp"
#include "build_settings.hpp"
#include "core/legacy_migration.hpp"
#include "app/program_parts.hpp"
#include "commands/tray_icons.hpp"
#include "core/settings_store.hpp"
#include "http_api/http_api.hpp"
#include "core/intimacy_store.hpp"
#include "pets/intimacy/legacy_intimacy_migrator.hpp"
#include "pets/packages/import_folders.hpp"
#include "pets/packages/package_import.hpp"

namespace tovik::app {

namespace {

// How long run waits for a link import still under way to let the program go.
constexpr int kProgramReleaseWaitMs = 60'000;

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);  // follows links; an error counts as missing
}

// Everything that lives as long as the program runs. The launch-link import
// holds a reference too, so nothing it uses goes away under it.
struct RunningProgram {
  std::unique_ptr<shell::Shell> shell;
  std::unique_ptr<AppRuntime> runtime;
  std::shared_ptr<AppParts> parts;
  std::unique_ptr<shell::PageEventSink> transport;

  ~RunningProgram() {
    // The parts stop their servers and threads before the shell they use goes.
    parts.reset();
    transport.reset();
    runtime.reset();
    shell.reset();
  }
};

Result<config::AppContext> default_context() {
  try {
    return config::build_app_context();
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unknown failure");
  }
}

// The local API and the port the pages learn; a start-up without it goes on.
void start_local_api(AppRuntime& runtime, AppParts& parts) {
  const auto port = parts.start_http_api();
  if (runtime.stop_message()) return;
  if (port) {
    runtime.state->httpPort.store(*port);
  } else {
    runtime.diagnostic(fmt::format("[tovik] {}", http_api::kNoFreePort));
  }
}

}  // namespace

Status set_browser_arguments(platform::OsServices& os) {
  if (os.environment(kBrowserArgumentsVariable)) return {};
  auto set = os.set_environment(kBrowserArgumentsVariable, kBrowserArguments);
  if (set) return {};
  std::string_view cause = set.error();
  if (cause.starts_with("set environment variable: ")) cause.remove_prefix(26);
  return fail(fmt::format("failed to set environment variable `{}` to `{}`: {}", kBrowserArgumentsVariable,
                          kBrowserArguments, cause));
}

std::filesystem::path choose_base_dir(platform::OsServices& os) {
  if (auto app_data = os.environment(kAppDataVariable)) return std::filesystem::path(*app_data) / kBaseFolderName;
  std::filesystem::path folder = ".";
  if (auto executable = os.executable_path(); executable && executable->has_parent_path()) {
    folder = executable->parent_path();
  }
  return folder / "data";
}

std::filesystem::path find_assets_dir(const std::optional<std::filesystem::path>& executable,
                                      const std::filesystem::path& source_dir) {
  std::vector<std::filesystem::path> candidates;
  if (executable) {
    const auto folder = executable->parent_path();
    candidates.push_back(folder / "assets");
    if (folder.has_parent_path() && folder.parent_path() != folder) candidates.push_back(folder.parent_path() / "assets");
  }
  candidates.push_back(source_dir / ".." / "assets");
  for (const auto& candidate : candidates) {
    if (is_folder(candidate)) return candidate;
  }
  return candidates.back();
}

std::filesystem::path find_assets_dir(platform::OsServices& os) {
  std::optional<std::filesystem::path> executable;
  if (auto path = os.executable_path()) executable = *path;
  return find_assets_dir(executable, std::filesystem::path(build::kSourceDir));
}

AppRuntime::AppRuntime(shell::Shell& app_shell, std::shared_ptr<core::AppState> app_state, platform::Platform& os_platform,
                       platform::Clock& app_clock, platform::FileServices& file_services,
                       std::function<void(std::string_view)> diagnostic)
    : shell(app_shell),
      state(std::move(app_state)),
      platform(os_platform),
      clock(app_clock),
      files(file_services),
      diagnostic_(std::move(diagnostic)) {}

void AppRuntime::diagnostic(std::string_view line) const { diagnostic_(line); }

void AppRuntime::stop(std::string_view message) {
  std::lock_guard hold(mutex_);
  if (!stop_message_) stop_message_ = std::string(message);
}

std::optional<std::string> AppRuntime::stop_message() const {
  std::lock_guard hold(mutex_);
  return stop_message_;
}

Status setup_app(AppRuntime& runtime, const std::shared_ptr<AppParts>& parts, const StartValues& start,
                 const std::optional<std::string>& launch_link, const ThreadSpawner& spawn) {
  core::AppState& state = *runtime.state;
  auto stopped = [&]() -> Status {
    if (auto message = runtime.stop_message()) return fail(*message);
    return {};
  };

  if (auto pet = runtime.shell.window(kPetWindowLabel)) {
    // The input installation below reads the handle cached here.
    parts->cache_pet_geometry(*pet);
    (void)pet->set_always_on_top(start.alwaysOnTop);
    if (!start.petVisible) (void)pet->hide();
  }
  state.petVisible.store(start.petVisible);

  if (auto tray = parts->create_tray(); !tray) return tray;
  parts->refresh_tray_appearance();

  // Off at start leaves a value that another copy of the program wrote.
  if (start.autoStart) parts->set_autostart(true);
  parts->register_url_protocol();

  if (auto input = parts->install_pet_window_input(); !input) {
    if (auto s = stopped(); !s) return s;
    runtime.diagnostic(std::string(kInstallInputFailedLine) + input.error());
  }
  if (auto s = stopped(); !s) return s;

  parts->spawn_hooks_thread();
  if (auto s = stopped(); !s) return s;
  parts->spawn_gesture_thread();
  if (auto s = stopped(); !s) return s;
  parts->spawn_webview_watchdog();
  if (auto s = stopped(); !s) return s;

  start_local_api(runtime, *parts);
  if (auto s = stopped(); !s) return s;

  // After the local API, so the import's progress reaches pages that can already load from it.
  if (launch_link) {
    auto thread = spawn({}, [parts, link = *launch_link] { parts->site_import_thread(link); });
    if (!thread) {
      runtime.stop(kStopImportThread);
      return stopped();
    }
    thread->detach();
  }
  return {};
}

int run(RunOptions options) {
  platform::Platform& platform = *options.platform;
  auto diagnostic = options.diagnostic ? options.diagnostic : std::function<void(std::string_view)>(core::write_diagnostic_line);
  auto stop = [&](std::string_view message) {
    diagnostic(message);
    return kExitStopped;
  };

  // The base folder first: the hand-off reads the running instance's port from it.
  const std::filesystem::path base_dir = choose_base_dir(platform.os);

  // A link given on the command line goes to a running instance if one takes it.
  std::optional<std::string> launch_link;
  if (auto argument = find_link_argument(options.arguments)) {
    if (auto package_link = parse_deep_link(*argument)) {
      HandoffOptions handoff = options.handoff;
      handoff.environment = [&platform](std::string_view name) { return platform.os.environment(name); };
      if (forward_deep_link(base_dir, *package_link, handoff)) return kExitOk;
      launch_link = std::move(*package_link);
    }
  }

  // The data folder; every later save creates its folder itself, so an error is ignored.
  {
    std::error_code ignored;
    std::filesystem::create_directories(base_dir / "data", ignored);
  }
  if (options.prepare_platform) options.prepare_platform(base_dir);

  core::SettingsServices settings_services{
      .files = options.files, .protection = &platform.protector, .clock = options.clock, .diagnostic = diagnostic};

  // Data of the program's old name, moved over before anything reads the new folder.
  if (auto app_data = platform.os.environment(kAppDataVariable)) {
    const auto legacy_dir = std::filesystem::path(*app_data) / kLegacyFolderName;
    if (is_folder(legacy_dir)) {
      pets::LegacyIntimacyFileMigrator intimacy_half;
      const auto report = core::migrate_legacy_data(legacy_dir, base_dir, settings_services, &intimacy_half);
      if (auto line = core::migration_report_line(report); !line.empty()) diagnostic(line);
    }
  }

  // Settings and their start values, the assets folder, intimacy, then AppState over them.
  core::SettingsStore settings = core::load_settings(base_dir, settings_services);
  const core::PetSettings loaded = core::snapshot_settings(settings);
  const StartValues start{
      .alwaysOnTop = loaded.alwaysOnTop, .petVisible = loaded.petVisible, .autoStart = loaded.autoStart};
  const auto assets_dir = find_assets_dir(platform.os);
  core::IntimacyStore intimacy = core::load_intimacy(base_dir, {.files = options.files, .clock = options.clock});
  // A pet whose import was cut off between its two renames comes back from its
  // backup now, not at the next import.
  pets::remove_stale_import_folders(pets::imported_pets_dir(base_dir), *options.files, *options.clock);
  auto state = std::make_shared<core::AppState>(
      base_dir, assets_dir, std::move(settings), std::move(intimacy), options.clock->monotonic_now(),
      core::AppStartValues{.bossKeyEnabled = loaded.bossKeyEnabled, .clickThroughEnabled = loaded.clickThroughEnabled});

  // The application context, on a thread of its own with a large stack.
  auto build = options.build_context ? options.build_context : default_context;
  std::optional<Result<config::AppContext>> built;
  {
    auto thread = options.spawn({.name = "tovik-context", .stack_size = kContextThreadStackSize},
                                [&] { built = build(); });
    if (!thread) return stop(kStopContextThread);
    thread->join();
  }
  if (!built || !*built) {
    diagnostic(std::string(kContextPanickedLine) + (built ? built->error() : std::string("no result")));
    return kExitContextPanicked;
  }
  config::AppContext context = std::move(**built);

  // The shell with the program's handlers and the setup routine.
  std::vector<std::string> shell_arguments;
  if (options.arguments.size() > 1) shell_arguments.assign(options.arguments.begin() + 1, options.arguments.end());
  std::filesystem::path download_folder;
  if (auto temp = platform.os.temp_folder()) download_folder = *temp;
  auto program = std::make_shared<RunningProgram>();
  std::weak_ptr<RunningProgram> weak_program = program;
  // A link handed over while the new process starts must reach the new one,
  // not this one that is about to end: the local API closes first.
  auto relaunch = [weak_program, relaunch = options.relaunch](const std::vector<std::string>& args) -> Status {
    if (!relaunch) return fail("cannot start the program again");
    auto running = weak_program.lock();
    if (running) {
      running->parts->stop_http_api();
      running->runtime->state->httpPort.store(0);
    }
    auto started = relaunch(args);
    if (!started && running) start_local_api(*running->runtime, *running->parts);
    return started;
  };
  program->shell = std::make_unique<shell::Shell>(std::move(context.config), std::move(context.capability),
                                                  *context.assets,
                                                  shell::ShellOptions{
                                                      .platform = &platform,
                                                      .dialogs = options.dialogs,
                                                      .redirect_check = support::url::check_redirect_target,
                                                      .download_folder = download_folder,
                                                      .files = options.files,
                                                      // The tray's normal icon, shown again when boss mode ends.
                                                      .default_icon_png = {commands::app_icon_png().begin(),
                                                                           commands::app_icon_png().end()},
                                                      .relaunch = std::move(relaunch),
                                                      .arguments = std::move(shell_arguments),
                                                  });
  shell::Shell& app_shell = *program->shell;
  program->runtime =
      std::make_unique<AppRuntime>(app_shell, state, platform, *options.clock, *options.files, diagnostic);
  AppRuntime& runtime = *program->runtime;
  program->parts = options.make_parts ? options.make_parts(runtime) : make_program_parts(runtime);

  app_shell.set_command_handler(program->parts->command_handler());
  app_shell.set_window_event_handler(program->parts->window_event_handler());
  // The parts as the setup routine hands them to the launch-link import: a
  // reference that keeps the whole program alive. The shell holds the routine,
  // so it may only look the program up.
  app_shell.set_setup([weak_program, start, launch_link, spawn = options.spawn](shell::Shell&) -> Status {
    auto running = weak_program.lock();
    if (!running) return fail("the program has ended");
    std::shared_ptr<AppParts> parts(running, running->parts.get());
    return setup_app(*running->runtime, parts, start, launch_link, spawn);
  });
  if (options.attach_transport) program->transport = options.attach_transport(app_shell);
  if (options.page_origins) runtime.page_origins = options.page_origins();

  // The shell: windows, the setup routine, then the event loop.
  auto started = app_shell.start();
  if (!started) {
    if (options.on_ended) options.on_ended(runtime);
    if (auto message = runtime.stop_message()) return stop(*message);
    return stop(fmt::format("{}: {}", kStopShellFailed, started.error()));
  }
  if (options.on_started) options.on_started(runtime);
  const int code = app_shell.loop().run();
  if (options.on_ended) options.on_ended(runtime);
  if (options.end_process) options.end_process(code);
  // Everything is taken down before run returns: a link import still under way
  // holds the program until it ends, and its threads use the platform the
  // caller gave, which may go as soon as run returns.
  for (int waited_ms = 0; program.use_count() > 1 && waited_ms < kProgramReleaseWaitMs; waited_ms += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return code;
}

void quit_app(shell::Shell& shell) { shell.exit(kExitOk); }

Status restart_app(shell::Shell& shell) { return shell.restart(); }

}  // namespace tovik::app
