// The program's parts over the subsystems present in this build.
#include "core/program_parts.hpp"

#include "core/autostart.hpp"
#include "http_api/app_state_services.hpp"
#include "http_api/http_api.hpp"
#include "pets/local_api_services.hpp"
#include "pets/site_import.hpp"

namespace tovik::core {

namespace {

// Wires the running program's parts to the shared runtime. Site imports from the HTTP API and from
// site_import_thread go through one replaceable function, options_.site_import, which the
// constructor fills when the caller left it empty. start_http_api builds the service table, starts
// the server and keeps it in http_server_ for the destructor to stop. Both the services and the
// default import refer back to this object and to the runtime.
pets::SiteImportOptions site_import_options(AppRuntime& runtime) {
  pets::SiteImportOptions options;
  // Without a temp folder, temp_dir keeps the default of SiteImportOptions.
  if (auto temp = runtime.platform.os.temp_folder()) options.temp_dir = *temp;
  // This is a pointer into the runtime, which must outlive any import using these options.
  options.download.files = &runtime.files;
  return options;
}

}  // namespace

ProgramParts::ProgramParts(AppRuntime& runtime, ProgramPartsOptions options)
    : runtime_(runtime), options_(std::move(options)), events_(runtime.shell) {
  if (!options_.site_import) {
    // The lambda captures this to reach events_, so it must not be called once this object is
    // gone.
    options_.site_import = [this](AppRuntime& r, const std::string& link) {
      return pets::run_site_import(*r.state, events_, link, site_import_options(r));
    };
  }
}

ProgramParts::~ProgramParts() {
  // Stopped in the destructor body, while events_ and options_, which the server's services use,
  // are still alive.
  if (http_server_) http_server_->stop();
}

// The command table, the window events, the tray, the pet window's geometry,
// the desktop input and the webview watchdog join here as they are wired in;
// until then the shell answers every command "not found" and those steps do
// nothing.
shell::CommandHandler ProgramParts::command_handler() { return {}; }
shell::WindowEventHandler ProgramParts::window_event_handler() { return {}; }
void ProgramParts::cache_pet_geometry(shell::WebWindow&) {}
Status ProgramParts::create_tray() { return {}; }
void ProgramParts::refresh_tray_appearance() {}
Status ProgramParts::install_pet_window_input() { return {}; }
void ProgramParts::spawn_hooks_thread() {}
void ProgramParts::spawn_gesture_thread() {}
void ProgramParts::spawn_webview_watchdog() {}

void ProgramParts::set_autostart(bool enabled) {
  core::set_autostart(runtime_.platform.registry, runtime_.platform.os, enabled);
}

void ProgramParts::register_url_protocol() {
  core::register_url_protocol(runtime_.platform.registry, runtime_.platform.os);
}

std::optional<std::uint16_t> ProgramParts::start_http_api() {
  auto& os = runtime_.platform.os;
  http_api::HttpApiStart start{
      .services = http_api::services_for_app_state(runtime_.state, runtime_.clock),
      .limits = options_.http_limits,
      .environment = [&os](std::string_view name) { return os.environment(name); },
  };
  pets::add_pet_content_services(start.services, runtime_.state, events_, site_import_options(runtime_));
  // Assigned after add_pet_content_services, so this choice of import function has the last word.
  start.services.run_site_import = [this](const std::string& link) { return options_.site_import(runtime_, link); };
  auto server = http_api::start_http_api_server(std::move(start));
  if (!server) {
    // Finding no free port leaves the program running without the API; any other start error also
    // calls runtime_.stop. Both answer nullopt.
    if (server.error() != http_api::kNoFreePort) runtime_.stop(kStopHttpThread);
    return std::nullopt;
  }
  http_server_ = std::move(*server);
  return http_server_->port();
}

void ProgramParts::site_import_thread(const std::string& link) { (void)options_.site_import(runtime_, link); }

std::shared_ptr<AppParts> make_program_parts(AppRuntime& runtime) { return std::make_shared<ProgramParts>(runtime); }

}  // namespace tovik::core
