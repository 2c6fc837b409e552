// The spine of the process: the run routine that prepares everything the shell
// needs (base folder, the hand-off of a link to a running instance, data
// folder, legacy migration, settings, assets, intimacy, AppState, the
// application context) and hands the main thread to the shell's event loop,
// and the setup routine the shell calls once its windows exist.
//
// What the setup routine starts belongs to the features (tray, input,
// watchdog, local API, link import); it reaches them through AppParts, in a
// fixed order. Start-up failures are of three kinds: a stop with a fixed
// message (a thread that cannot start, the shell failing), one "[tovik] "
// line on the error stream after which start-up goes on, or nothing at all
// (registry errors).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "core/app_state.hpp"
#include "app/link_handoff.hpp"
#include "platform/clock.hpp"
#include "platform/file_services.hpp"
#include "platform/platform.hpp"
#include "shell/dialogs.hpp"
#include "shell/shell.hpp"
#include "support/result.hpp"
#include "support/thread.hpp"

namespace tovik::app {

inline constexpr std::string_view kBrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
// Keeps the pages' timers and rendering at full rate while their windows are covered.
inline constexpr std::string_view kBrowserArguments =
    "--disable-background-timer-throttling --disable-backgrounding-occluded-windows "
    "--disable-renderer-backgrounding";
inline constexpr std::string_view kAppDataVariable = "APPDATA";
inline constexpr std::string_view kBaseFolderName = "zev.irirozedir.adu";
inline constexpr std::string_view kLegacyFolderName = "com.zestimor.app";
inline constexpr std::string_view kPetWindowLabel = "pet";
inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;

inline constexpr int kExitOk = 0;
inline constexpr int kExitContextPanicked = 101;
// A stop with a fixed message.
inline constexpr int kExitStopped = 1;

// Stop messages.
inline constexpr std::string_view kStopContextThread = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kStopShellFailed = "error while running Tovik Felba";
inline constexpr std::string_view kStopHookSinkThread = "spawn hook sink thread";
inline constexpr std::string_view kStopHooksThread = "spawn hooks thread";
inline constexpr std::string_view kStopGestureThread = "spawn gesture thread";
inline constexpr std::string_view kStopWebviewWatchdog = "spawn webview watchdog";
inline constexpr std::string_view kStopHttpThread = "spawn http thread";
inline constexpr std::string_view kStopImportThread = "failed to spawn thread";

inline constexpr std::string_view kInstallInputFailedLine = "[tovik] install window sinks failed: ";
inline constexpr std::string_view kContextPanickedLine = "the generated application context panicked during creation: ";

// The entry's first step: sets the browser arguments only while the variable
// is unset (an empty value stays). The error is the stop message.
Status set_browser_arguments(platform::OsServices& os);

// APPDATA joined with "zev.irirozedir.adu"; without APPDATA the executable's
// folder (or ".") joined with "data".
std::filesystem::path choose_base_dir(platform::OsServices& os);

// The first existing folder of: beside the executable, beside its folder, and
// the source tree's; the last one when none exists.
std::filesystem::path find_assets_dir(const std::optional<std::filesystem::path>& executable,
                                      const std::filesystem::path& source_dir);
std::filesystem::path find_assets_dir(platform::OsServices& os);

// The settings values the setup routine acts on, as loaded at start.
struct StartValues {
  bool alwaysOnTop = true;
  bool petVisible = true;
  bool autoStart = false;
};

// What the parts of the program share while it starts and runs.
class AppRuntime {
 public:
  AppRuntime(shell::Shell& shell, std::shared_ptr<core::AppState> state, platform::Platform& platform,
             platform::Clock& clock, platform::FileServices& files,
             std::function<void(std::string_view)> diagnostic);

  shell::Shell& shell;  // the application handle
  const std::shared_ptr<core::AppState> state;
  platform::Platform& platform;
  platform::Clock& clock;
  platform::FileServices& files;
  // Origins of the attached transport's pages, known before the setup routine runs.
  std::vector<std::string> page_origins;

  // One error-stream line, without its line end.
  void diagnostic(std::string_view line) const;
  // Ends start-up with a fixed message: the step that asks returns at once,
  // and the run routine stops with the first message given.
  void stop(std::string_view message);
  std::optional<std::string> stop_message() const;

 private:
  std::function<void(std::string_view)> diagnostic_;
  mutable std::mutex mutex_;
  std::optional<std::string> stop_message_;
};

// The setup routine's steps that belong to the features, and the two
// handlers the shell is configured with. A part that cannot start a thread
// calls AppRuntime::stop with its message.
class AppParts {
 public:
  virtual ~AppParts() = default;

  virtual shell::CommandHandler command_handler() = 0;
  virtual shell::WindowEventHandler window_event_handler() = 0;

  // Handle, outer rectangle and scale factor into AppState.
  virtual void cache_pet_geometry(shell::WebWindow& pet) = 0;
  // The tray icon "main-tray"; an error ends start-up.
  virtual Status create_tray() = 0;
  virtual void refresh_tray_appearance() = 0;
  virtual void set_autostart(bool enabled) = 0;
  virtual void register_url_protocol() = 0;
  // The hook sink, then the pet window's tag, subclass, raw input, session
  // notification, sync message and hotkeys. The error is the line's text.
  virtual Status install_pet_window_input() = 0;
  virtual void spawn_hooks_thread() = 0;
  virtual void spawn_gesture_thread() = 0;
  virtual void spawn_webview_watchdog() = 0;
  // The bound port; none when no port of the range could be bound.
  virtual std::optional<std::uint16_t> start_http_api() = 0;
  // Closes the local API and waits for the connections it serves (a restart
  // closes it before the new process starts, and starts it again when that failed).
  virtual void stop_http_api() = 0;
  // The body of the thread that imports a link given at launch.
  virtual void site_import_thread(const std::string& link) = 0;
};

using ThreadSpawner = std::function<Result<Thread>(ThreadOptions, std::function<void()>)>;

// Runs once on the main thread after the shell made its windows. An error is
// fatal: the tray could not be made, or a part stopped the program.
Status setup_app(AppRuntime& runtime, const std::shared_ptr<AppParts>& parts, const StartValues& start,
                 const std::optional<std::string>& launch_link, const ThreadSpawner& spawn = spawn_thread);

struct RunOptions {
  platform::Platform* platform = nullptr;  // required
  // The command line, the program's own path first.
  std::vector<std::string> arguments;
  platform::Clock* clock = &platform::default_clock();
  platform::FileServices* files = &platform::default_file_services();
  // The program's parts, made once the shell and AppState exist. Empty: make_program_parts.
  std::function<std::shared_ptr<AppParts>(AppRuntime&)> make_parts;
  // Empty: config::build_app_context. An error stands for a build that panicked.
  std::function<Result<config::AppContext>()> build_context;
  // Ports and timeouts of the hand-off; the environment is the platform's.
  HandoffOptions handoff;
  // Error-stream lines without their line end; the process's error stream by default.
  std::function<void(std::string_view)> diagnostic;
  ThreadSpawner spawn = spawn_thread;
  // Called once the data folder exists, before anything in it is read.
  std::function<void(const std::filesystem::path& base_dir)> prepare_platform;
  // Called with the configured shell before it starts: where pages are connected
  // to it. The transport is dropped before the shell goes.
  std::function<std::unique_ptr<shell::PageEventSink>(shell::Shell&)> attach_transport;
  // Asked once the transport is attached: origins the pages are served from
  // that the local HTTP API answers besides the fixed ones.
  std::function<std::vector<std::string>()> page_origins;
  // Called after the setup routine, before the event loop.
  std::function<void(AppRuntime&)> on_started;
  // Called once the shell has ended (or failed to start), while it still exists.
  std::function<void(AppRuntime&)> on_ended;
  // Called with the exit code once the event loop has ended, after on_ended and
  // before anything is taken down: the process's entry ends the process here,
  // so that nothing waits for an asynchronous body, a connection or a thread
  // still running. Empty: everything is taken down and run returns the code.
  std::function<void(int code)> end_process;
  shell::Dialogs* dialogs = nullptr;
  // Starts the program again with the given arguments (its path excluded). The
  // local API is closed meanwhile; when this fails it opens again and the
  // program goes on.
  std::function<Status(const std::vector<std::string>&)> relaunch;
};

// The whole life of the program; the exit code. Comes back when the event
// loop ends, after a hand-off, or after a stop (whose message it has written).
int run(RunOptions options);

// The two page commands that end the process.
void quit_app(shell::Shell& shell);
Status restart_app(shell::Shell& shell);

}  // namespace tovik::app
