// The web-view shell's core: the windows made from the application's
// configuration, the page IPC (commands, shell operations checked against the
// capability, events), the asset scheme, dialogs, the tray, the updater,
// application info, restart and exit, and the main loop. Transports connect
// pages to it; it knows nothing of what the program's commands do.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "config/asset_map.hpp"
#include "config/capability.hpp"
#include "platform/platform.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/command_call.hpp"
#include "shell/dialogs.hpp"
#include "shell/main_loop.hpp"
#include "shell/tray.hpp"
#include "shell/updater/http_update_fetcher.hpp"
#include "shell/updater/updater.hpp"
#include "shell/web_window.hpp"
#include "shell/window_event.hpp"
#include "support/json.hpp"

namespace tovik::shell {

inline constexpr std::string_view kShellVersion = "1.0.0";
inline constexpr std::string_view kFocusChanged = "shell:focus-changed";
inline constexpr std::string_view kUpdaterProgress = "shell:updater-progress";

using WindowEventHandler = std::function<void(WebWindow& window, WindowEvent& event)>;
using SetupRoutine = std::function<Status(class Shell& shell)>;
using BackendListener = std::function<void(const support::json::Value& payload)>;

// One event as every page receives it; `target` set for a notice meant for one window.
struct PageEvent {
  std::string event;
  support::json::Value payload;
  std::optional<std::string> target;
};

// A transport's side of the event fan-out.
class PageEventSink {
 public:
  virtual ~PageEventSink() = default;
  virtual void deliver(const PageEvent& event) = 0;
  virtual void page_reloaded(const std::string& /*label*/) {}
  virtual void window_closed(const std::string& /*label*/) {}
  // A tray icon was made or changed (on the main loop).
  virtual void tray_changed(const TrayIconState& /*state*/) {}
};

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

struct ShellOptions {
  platform::Platform* platform = nullptr;  // required
  Dialogs* dialogs = nullptr;              // none: every file dialog is cancelled
  // None: the updater downloads over HTTP, following redirects under redirect_check.
  UpdateFetcher* update_fetcher = nullptr;
  RedirectCheck redirect_check;
  std::filesystem::path download_folder;
  // Where the updater saves the downloaded installer.
  platform::FileServices* files = &platform::default_file_services();
  double scale_factor = 1.0;  // of the desktop the windows open on
  std::vector<std::uint8_t> default_icon_png;
  // Starts the program again with these arguments; restart fails without it.
  std::function<Status(const std::vector<std::string>& args)> relaunch;
  std::vector<std::string> arguments;  // the program's own, its path excluded
};

class Shell {
 public:
  Shell(config::AppConfig config, config::Capability capability, const config::AssetMap& assets,
        ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void set_command_handler(CommandHandler handler);
  void set_window_event_handler(WindowEventHandler handler);
  void set_setup(SetupRoutine setup);
  // Set before start() by a transport that shows the windows on a real desktop.
  void set_native_windows(NativeWindows* native);
  // Replaces the dialogs of the options; before start().
  void set_dialogs(Dialogs* dialogs);

  // Creates the windows of the configuration (on the calling thread, which becomes
  // the main thread) and runs the setup routine. A setup error is returned.
  Status start();
  // start(), then the event loop until exit; the exit code.
  Result<int> run();
  MainLoop& loop() { return loop_; }

  const config::AppConfig& config() const { return config_; }
  AppInfo app_info() const;

  std::shared_ptr<WebWindow> window(std::string_view label) const;
  std::vector<std::shared_ptr<WebWindow>> windows() const;

  // Page IPC. `cmd` is a program command or "shell.{group}.{op}".
  void invoke(CommandCall call, CommandReply reply);
  // Events from the back end to every page (and its own listeners), or to one window's page.
  Status emit(std::string_view event, const support::json::Value& payload);
  Status emit_to(std::string_view target, std::string_view event, const support::json::Value& payload);
  int listen(std::string event, BackendListener listener);
  void unlisten(int id);
  void add_event_sink(PageEventSink* sink);
  void remove_event_sink(PageEventSink* sink);

  // The asset scheme as the window `label` requests it. A transport that puts the
  // start-up scripts into the page itself asks for the files without them.
  AssetResponse serve(std::string_view label, std::string_view request, bool inject_startup_scripts = true) const;
  // The start-up scripts for a window; a transport may supply its own.
  std::vector<std::string> startup_scripts(std::string_view label) const;
  void set_startup_script_provider(std::function<std::vector<std::string>(std::string_view label)> provider);

  // Dialogs.
  std::vector<std::string> pick_files(const FileDialogRequest& request);
  void show_message(const MessageDialogRequest& request);

  // The tray; every change runs on the main loop.
  Status create_tray(TrayIconSpec spec);
  std::optional<TrayIconState> tray(std::string_view id) const;
  Status set_tray_menu(std::string_view id, TrayMenu menu);
  Status set_tray_tooltip(std::string_view id, std::string tooltip);
  Status set_tray_icon(std::string_view id, std::optional<RgbaImage> icon);
  // The desktop delivering a click on a menu item.
  Status click_tray_item(std::string_view id, std::string_view item_id);
  std::optional<RgbaImage> default_window_icon() const;

  // Ends the loop with `code`. Restart starts the program again first and ends
  // the loop with 0; when the new process does not start, the loop goes on and
  // the error says why.
  void exit(int code);
  Status restart();

  // The desktop moving a window to a monitor of another scale factor.
  Status change_scale_factor(std::string_view label, double scale_factor);

  Updater& updater() { return updater_; }

 private:
  friend class WebWindow;

  Result<support::json::Value> shell_operation(const CommandCall& call);
  Result<support::json::Value> window_operation(WebWindow& window, std::string_view op,
                                                const support::json::Value& args);
  Result<support::json::Value> updater_operation(const CommandCall& call, std::string_view op);
  Status create_windows();
  void deliver(const PageEvent& event);
  // Runs the window-event handler on the main thread.
  void window_event(WebWindow& window, WindowEvent& event);
  void focus_changed(WebWindow* gained);
  void window_destroyed(WebWindow& window);
  void page_reloaded(const std::string& label);
  void tray_changed(const std::string& id);

  config::AppConfig config_;
  config::Capability capability_;
  const config::AssetMap& assets_;
  ShellOptions options_;
  MainLoop loop_;
  std::unique_ptr<HttpUpdateFetcher> http_fetcher_;  // when the options bring no fetcher
  Updater updater_;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  CommandHandler command_handler_;
  WindowEventHandler window_event_handler_;
  SetupRoutine setup_;
  std::function<std::vector<std::string>(std::string_view)> script_provider_;
  std::map<std::string, TrayIconState, std::less<>> trays_;
  std::map<std::string, std::function<void(const std::string&)>, std::less<>> tray_handlers_;
  std::map<std::string, AvailableUpdate, std::less<>> offered_updates_;  // by window

  std::recursive_mutex delivery_;  // one event at a time, in emit order
  std::vector<PageEventSink*> sinks_;
  std::map<int, std::pair<std::string, BackendListener>> listeners_;
  int next_listener_ = 1;
  WebWindow* focused_ = nullptr;  // main thread
  NativeWindows* native_ = nullptr;
};

}  // namespace tovik::shell
