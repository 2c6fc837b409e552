/*
 * Runs the whole program inside the test process on a simulated desktop. start launches run_to_end
 * on its own thread; app::run calls back to build the parts and to report the runtime, which quit
 * needs. RecordingParts writes a step's name to the shared Journal before it forwards, skips or
 * fails that step, and import takes the place of the site import. The order is start, optionally
 * wait_for_import, then quit; the promises behind them serve one run per instance.
 */
#include "support/program_instance.hpp"

#include <fmt/format.h>

#include "support/http_client.hpp"

namespace tovik::testing {

using namespace std::chrono_literals;

bool local_api_answers(std::uint16_t port) {
  auto client = support::HttpClient::create();
  if (!client) return false;
  support::HttpRequest request;
  request.url = support::Url::parse(fmt::format("http://127.0.0.1:{}/api/status", port)).value();
  request.connect_timeout = 5s;
  request.total_timeout = 10s;
  auto reply = client->send(request);
  return reply && reply->status == 200;
}

// The lock protects the journal's own lists, so `to` must be one of them.
void Journal::add(std::vector<std::string>& to, std::string text) {
  std::lock_guard hold(mutex);
  to.push_back(std::move(text));
}

std::vector<std::string> Journal::copy(const std::vector<std::string>& of) {
  std::lock_guard hold(mutex);
  return of;
}

RecordingParts::RecordingParts(app::AppRuntime& runtime, Journal& journal, app::ProgramPartsOptions options)
    : ProgramParts(runtime, std::move(options)), journal_(journal) {}

void RecordingParts::step(std::string name) { journal_.add(journal_.steps, std::move(name)); }

void RecordingParts::cache_pet_geometry(shell::WebWindow& pet) {
  step("cache_pet_geometry");
  if (cache_handle) ProgramParts::cache_pet_geometry(pet);
}

Status RecordingParts::create_tray() {
  step("create_tray");
  // A set tray_error wins over real_tray; with neither, the step succeeds without making a tray.
  if (tray_error) return fail(*tray_error);
  if (real_tray) return ProgramParts::create_tray();
  return {};
}

void RecordingParts::refresh_tray_appearance() { step("refresh_tray_appearance"); }

void RecordingParts::set_autostart(bool enabled) {
  step(enabled ? "set_autostart on" : "set_autostart off");
  ProgramParts::set_autostart(enabled);
}

void RecordingParts::register_url_protocol() {
  step("register_url_protocol");
  ProgramParts::register_url_protocol();
}

Status RecordingParts::install_pet_window_input() {
  step("install_pet_window_input");
  return ProgramParts::install_pet_window_input();
}

void RecordingParts::spawn_hooks_thread() {
  step("spawn_hooks_thread");
  ProgramParts::spawn_hooks_thread();
}

void RecordingParts::spawn_gesture_thread() {
  step("spawn_gesture_thread");
  // Imitates a failed thread start by stopping the runtime with kStopGestureThread, and no thread
  // is started.
  if (gesture_thread_fails) return runtime_.stop(app::kStopGestureThread);
  ProgramParts::spawn_gesture_thread();
}

void RecordingParts::spawn_webview_watchdog() { step("spawn_webview_watchdog"); }

std::optional<std::uint16_t> RecordingParts::start_http_api() {
  step("start_http_api");
  if (no_free_port) return std::nullopt;
  return ProgramParts::start_http_api();
}

void RecordingParts::site_import_thread(const std::string& link) {
  step("site_import_thread");
  ProgramParts::site_import_thread(link);
}

ProgramInstance::ProgramInstance(platform::sim::SimDesktop& desktop, const test_support::TempDir& root,
                                 const std::string& name, std::map<std::string, std::string> environment)
    : app_data_(root / name) {
  // emplace keeps an existing key, so a test's own APPDATA or port wins over these defaults.
  environment.emplace("APPDATA", app_data_.string());
  // The system picks the port: nothing fixed, nothing shared with other tests.
  environment.emplace("TOVIKFELBA_RUNTIME_PORT", "0");
  sim_ = &desktop.add_instance({.executable_path = root / "Program Files" / "Tovik Felba" / "tovikfelba",
                                .environment = std::move(environment)});
  platform_.emplace(sim_->platform());
}

// Covers a test that ends without quit. If the runtime was never reported, join waits for the run
// to end by itself.
ProgramInstance::~ProgramInstance() {
  if (thread_.joinable()) {
    if (runtime_) app::quit_app(runtime_->shell);
    thread_.join();
  }
}

Result<std::string> ProgramInstance::import(app::AppRuntime& runtime, const std::string& link) {
  const std::uint16_t port = runtime.state->httpPort.load();
  // Probed before the journal is locked, so other threads can record during the HTTP call. Port 0
  // means there is nothing to ask.
  const bool answered = port != 0 && local_api_answers(port);
  bool first = false;
  {
    std::lock_guard hold(journal_.mutex);
    first = journal_.imports.empty();
    journal_.imports.push_back(link);
    if (first) {
      journal_.port_at_import = port;
      journal_.api_answered_at_import = answered;
    }
  }
  // A promise can be set only once; a second set_value would throw, so later imports skip it.
  if (first) imported_.set_value();
  if (link.find("broken") != std::string::npos) return fail("invalid package");
  return std::string("Imported Pet");
}

int ProgramInstance::run_to_end(std::vector<std::string> arguments) {
  app::RunOptions options{
      .platform = &*platform_,
      .arguments = std::move(arguments),
      .make_parts =
          [this](app::AppRuntime& runtime) -> std::shared_ptr<app::AppParts> {
            parts_made = true;
            if (own_parts) {
              auto parts = app::make_program_parts(runtime);
              program_parts_ = static_cast<app::ProgramParts*>(parts.get());
              return parts;
            }
            auto parts = std::make_shared<RecordingParts>(
                runtime, journal_,
                app::ProgramPartsOptions{.site_import = [this](app::AppRuntime& r,
                                                                const std::string& link) { return import(r, link); },
                                          .account_service = account_service});
            // Runs before app::run receives the parts, so the test's switches are in place for the
            // first step.
            if (adjust_parts) adjust_parts(*parts);
            parts_ = parts.get();
            program_parts_ = parts.get();
            return parts;
          },
      .build_context = build_context,
      // Only the port the test injects: a real instance on the usual ports must never answer here.
      .handoff = {.fixed_ports = {}, .connect_timeout = 5s, .request_timeout = 30s},
      .diagnostic = [this](std::string_view line) { journal_.add(journal_.lines, std::string(line)); },
      .spawn = spawn,
      .page_origins = [this] { return page_origins; },
      .on_started =
          [this](app::AppRuntime& runtime) {
            // Set before the promise, so a thread woken in start already sees runtime_.
            runtime_ = &runtime;
            started_.set_value();
          },
  };
  return app::run(std::move(options));
}

bool ProgramInstance::start(std::vector<std::string> arguments) {
  // On a timeout the result is false and the thread keeps running; the destructor joins it.
  auto started = started_.get_future();
  thread_ = std::thread([this, arguments] { exit_code_.set_value(run_to_end(arguments)); });
  return started.wait_for(60s) == std::future_status::ready;
}

// Call it once: a second get_future on the same promise throws. An import that came earlier still
// counts.
bool ProgramInstance::wait_for_import() { return imported_.get_future().wait_for(60s) == std::future_status::ready; }

int ProgramInstance::quit() {
  auto code = exit_code_.get_future();
  // Needs a start that returned true, since runtime_ is dereferenced here. The thread sets the
  // exit code before it ends, so get does not block after the join.
  app::quit_app(runtime_->shell);
  thread_.join();
  return code.get();
}

}  // namespace tovik::testing
