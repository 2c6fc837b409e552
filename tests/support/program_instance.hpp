// A program instance for the start-up tests: the run routine in-process on its
// own base folder (APPDATA) and environment on a shared simulated desktop, its
// setup steps, error-stream lines and imports written down, and the real local
// API on a port the system picks.
#pragma once

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/program_parts.hpp"
#include "app/run.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "support/temp_dir.hpp"

namespace tovik::testing {

// The status route answers on `port`.
bool local_api_answers(std::uint16_t port);

struct Journal {
  std::mutex mutex;
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  std::vector<std::string> imports;
  std::uint16_t port_at_import = 0;
  bool api_answered_at_import = false;

  void add(std::vector<std::string>& to, std::string text);
  std::vector<std::string> copy(const std::vector<std::string>& of);
};

// The real parts, each step written down as it starts; a few can be told to
// fail. The tray (unless real_tray) and the webview watchdog are only written down.
class RecordingParts final : public app::ProgramParts {
 public:
  RecordingParts(app::AppRuntime& runtime, Journal& journal, app::ProgramPartsOptions options);

  void cache_pet_geometry(shell::WebWindow& pet) override;
  Status create_tray() override;
  void refresh_tray_appearance() override;
  void set_autostart(bool enabled) override;
  void register_url_protocol() override;
  Status install_pet_window_input() override;
  void spawn_hooks_thread() override;
  void spawn_gesture_thread() override;
  void spawn_webview_watchdog() override;
  std::optional<std::uint16_t> start_http_api() override;
  void site_import_thread(const std::string& link) override;

  std::optional<std::string> tray_error;
  bool gesture_thread_fails = false;
  bool no_free_port = false;
  bool cache_handle = true;
  bool real_tray = false;  // the program's own tray instead of the note

 private:
  void step(std::string name);
  Journal& journal_;
};

class ProgramInstance {
 public:
  ProgramInstance(platform::sim::SimDesktop& desktop, const test_support::TempDir& root, const std::string& name,
                  std::map<std::string, std::string> environment = {});
  ~ProgramInstance();

  std::filesystem::path app_data() const { return app_data_; }
  std::filesystem::path base_dir() const { return app_data_ / "zev.irirozedir.adu"; }
  Journal& journal() { return journal_; }
  platform::sim::SimInstance& sim() { return *sim_; }

  // What the test changes before the run.
  std::function<void(RecordingParts&)> adjust_parts;
  std::function<Result<config::AppContext>()> build_context;
  app::ThreadSpawner spawn = spawn_thread;
  // Where the account and feedback commands go; empty: the build's own hosts.
  std::optional<auth::ServiceConfig> account_service;
  // The origins the transport would report for its pages.
  std::vector<std::string> page_origins;
  bool parts_made = false;
  // The program's own parts, as the executable makes them: nothing recorded or
  // replaced (parts() is then not there; program_parts() is).
  bool own_parts = false;

  // Runs the program on the calling thread until it ends; its exit code.
  int run_to_end(std::vector<std::string> arguments = {"tovikfelba"});
  // Starts it on a thread of its own and waits until its setup has run.
  bool start(std::vector<std::string> arguments = {"tovikfelba"});
  // Waits for the first import the program does.
  bool wait_for_import();
  app::AppRuntime& runtime() { return *runtime_; }
  // The parts of the running program (once it has started).
  RecordingParts& parts() { return *parts_; }
  app::ProgramParts& program_parts() { return *program_parts_; }
  std::uint16_t port() { return runtime_->state->httpPort.load(); }
  // Quits as the tray's quit item does; the exit code.
  int quit();

 private:
  Result<std::string> import(app::AppRuntime& runtime, const std::string& link);

  std::filesystem::path app_data_;
  platform::sim::SimInstance* sim_ = nullptr;
  std::optional<platform::Platform> platform_;
  Journal journal_;
  std::promise<void> started_;
  std::promise<void> imported_;
  std::promise<int> exit_code_;
  app::AppRuntime* runtime_ = nullptr;
  RecordingParts* parts_ = nullptr;
  app::ProgramParts* program_parts_ = nullptr;
  std::thread thread_;
};

}  // namespace tovik::testing
