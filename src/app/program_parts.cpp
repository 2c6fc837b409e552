// The program's parts over the features present in this build.
#include "app/program_parts.hpp"

#include "auth/account_commands.hpp"
#include "commands/tray.hpp"
#include "commands/web_windows.hpp"
#include "commands/webview_watchdog.hpp"
#include "app/autostart.hpp"
#include "app/app_state_services.hpp"
#include "http_api/http_api.hpp"
#include "app/local_api_services.hpp"
#include "pets/pet_command_bindings.hpp"
#include "pets/packages/site_import.hpp"

namespace tovik::app {

namespace {

pets::SiteImportOptions site_import_options(AppRuntime& runtime) {
  pets::SiteImportOptions options;
  // Without a temp folder the field keeps its default and the import is still attempted.
  if (auto temp = runtime.platform.os.temp_folder()) options.temp_dir = *temp;
  // A bare pointer into the runtime: the runtime must outlive every copy of these options.
  options.download.files = &runtime.files;
  return options;
}

}  // namespace

// async_ has to exist before the dispatcher, which is built over it. The effects get their
// switches before any command is bound to them. Several callbacks capture this, so the object must
// stay at one address for its whole life.
ProgramParts::ProgramParts(AppRuntime& runtime, ProgramPartsOptions options)
    : runtime_(runtime),
      options_(std::move(options)),
      events_(runtime.shell),
      command_services_{.platform = runtime.platform, .clock = runtime.clock, .files = runtime.files},
      settings_effects_(runtime.shell, *runtime.state),
      async_(std::make_unique<commands::AsyncRuntime>()),
      input_(runtime) {
  dispatcher_ = std::make_unique<commands::Dispatcher>(runtime.shell, runtime.state, *async_);
  // Reports success whatever the registry did, so a failed write does not make the settings
  // command fail.
  settings_effects_.set_autostart_switch([this](bool enabled) -> Status {
    set_autostart(enabled);
    return {};
  });
  // set_settings and the tray's disarm item reach boss mode and the Ctrl+Q
  // hotkey through the desktop input; the other instances follow their changes.
  settings_effects_.set_boss_mode_switch([this](bool active) { input_.desktop_input().change_boss_mode(active); });
  settings_effects_.set_boss_hotkey_sync([this] { input_.desktop_input().sync_boss_hotkey(); });
  // Each feature binds its own commands; a name nobody bound answers "not found".
  if (auto ok = commands::bind_window_layer_commands(*dispatcher_, settings_effects_, command_services_); !ok) {
    // A failed binding is only reported, here and below, so the remaining groups are still bound
    // and the program starts.
    runtime.diagnostic("[tovik] commands: " + ok.error());
  }
  if (auto ok = pets::bind_pet_content_commands(*dispatcher_, runtime.files); !ok) {
    runtime.diagnostic("[tovik] commands: " + ok.error());
  }
  if (auto ok = pets::bind_pet_package_commands(*dispatcher_, events_); !ok) {
    runtime.diagnostic("[tovik] commands: " + ok.error());
  }
  // An account service given in the options wins over the release configuration, which is built in
  // either case because value_or evaluates its argument.
  if (auto ok = auth::bind_account_commands(*dispatcher_, events_,
                                            options_.account_service.value_or(auth::release_service_config()));
      !ok) {
    runtime.diagnostic("[tovik] commands: " + ok.error());
  }
  if (auto ok = input_.bind_commands(*dispatcher_); !ok) {
    runtime.diagnostic("[tovik] commands: " + ok.error());
  }
  // Fills in the default importer only when the options bring none. From here on site_import can
  // be called without a check, and both the HTTP route and site_import_thread go through it, so a
  // link is handled alike from either side.
  if (!options_.site_import) {
    options_.site_import = [this](AppRuntime& r, const std::string& link) {
      return pets::run_site_import(*r.state, events_, link, site_import_options(r));
    };
  }
}

ProgramParts::~ProgramParts() {
  // Stopped while the members still exist: the server's callbacks use this object's options and
  // events.
  if (http_server_) http_server_->stop();
}

shell::CommandHandler ProgramParts::command_handler() { return dispatcher_->shell_handler(); }

shell::WindowEventHandler ProgramParts::window_event_handler() {
  // Captures the shared state and not this, so the handler keeps the state alive and does not
  // depend on the parts.
  return [state = runtime_.state](shell::WebWindow& window, shell::WindowEvent& event) {
    commands::handle_window_event(*state, window, event);
  };
}

void ProgramParts::cache_pet_geometry(shell::WebWindow& pet) { commands::cache_pet_geometry(pet, *runtime_.state); }

Status ProgramParts::create_tray() {
  // The tray's callback captures this, so it must not be called once the parts are gone.
  return commands::create_tray(runtime_.shell, *runtime_.state,
                               [this](bool active) { settings_effects_.apply_boss_mode(active); });
}

void ProgramParts::refresh_tray_appearance() { commands::refresh_tray_appearance(runtime_.shell, *runtime_.state); }

void ProgramParts::spawn_webview_watchdog() {
  if (!commands::spawn_webview_watchdog(runtime_.shell, runtime_.state, runtime_.clock)) {
    // A watchdog that cannot be started ends the program; it does not run on without one.
    runtime_.stop(kStopWebviewWatchdog);
  }
}

Status ProgramParts::install_pet_window_input() { return input_.install_pet_window_input(); }
void ProgramParts::spawn_hooks_thread() { input_.spawn_hooks_thread(); }
void ProgramParts::spawn_gesture_thread() { input_.spawn_gesture_thread(); }

void ProgramParts::set_autostart(bool enabled) {
  // The app:: prefix selects the free function over this member of the same name.
  app::set_autostart(runtime_.platform.registry, runtime_.platform.os, enabled);
}

void ProgramParts::register_url_protocol() {
  app::register_url_protocol(runtime_.platform.registry, runtime_.platform.os);
}

// Returns the port the server really got. An empty result has two meanings: with no free port the
// program goes on without the API, while any other error has already asked the runtime to stop.
std::optional<std::uint16_t> ProgramParts::start_http_api() {
  auto& os = runtime_.platform.os;
  http_api::HttpApiStart start{
      .services = app::services_for_app_state(runtime_.state, runtime_.clock),
      .limits = options_.http_limits,
      .page_origins = runtime_.page_origins,
      .environment = [&os](std::string_view name) { return os.environment(name); },
  };
  start.services.files = &runtime_.files;
  add_pet_content_services(start.services, runtime_.state, events_, site_import_options(runtime_));
  // Must come after add_pet_content_services, which sets the same slot. In the other order an
  // importer given in the options would be overwritten and bypassed by the HTTP route.
  start.services.run_site_import = [this](const std::string& link) { return options_.site_import(runtime_, link); };
  auto server = http_api::start_http_api_server(std::move(start));
  if (!server) {
    if (server.error() != http_api::kNoFreePort) runtime_.stop(kStopHttpThread);
    return std::nullopt;
  }
  // Set only on success, so a null pointer means no server to the destructor and to stop_http_api.
  http_server_ = std::move(*server);
  return http_server_->port();
}

void ProgramParts::stop_http_api() {
  if (!http_server_) return;
  http_server_->stop();
  // Clearing the pointer makes a second call, and the later destructor, do nothing.
  http_server_.reset();
}

// Starts no thread itself: the importer runs on the caller's thread and its result is dropped.
void ProgramParts::site_import_thread(const std::string& link) { (void)options_.site_import(runtime_, link); }

// Passes no options, so the constructor's defaults apply. The shared object stays at one address,
// as the callbacks that capture this require.
std::shared_ptr<AppParts> make_program_parts(AppRuntime& runtime) { return std::make_shared<ProgramParts>(runtime); }

}  // namespace tovik::app
