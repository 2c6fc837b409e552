// The program's own parts as the run routine wires them: the registry work,
// the local HTTP API and the link import, the window and command layer and
// the desktop input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth/service_client.hpp"
#include "commands/async_runtime.hpp"
#include "commands/command_bindings.hpp"
#include "commands/dispatcher.hpp"
#include "commands/settings_effects.hpp"
#include "app/program_input.hpp"
#include "app/run.hpp"
#include "core/settings_commands.hpp"
#include "http_api/request.hpp"
#include "support/http_server.hpp"

namespace tovik::app {

struct ProgramPartsOptions {
  // Imports the package at `link` on the calling thread, telling the pages
  // how it went: the pet's display name or the import's error text. Empty:
  // the pet content's link import.
  std::function<Result<std::string>(AppRuntime& runtime, const std::string& link)> site_import;
  http_api::HttpApiLimits http_limits;
  // Where the account and feedback commands send their requests. Empty: the
  // two service hosts this build was made with; tests point it at their own.
  std::optional<auth::ServiceConfig> account_service;
};

class ProgramParts : public AppParts {
 public:
  explicit ProgramParts(AppRuntime& runtime, ProgramPartsOptions options = {});
  // Stops the local API and waits for its connections, the input's threads
  // and the asynchronous commands.
  ~ProgramParts() override;

  shell::CommandHandler command_handler() override;
  shell::WindowEventHandler window_event_handler() override;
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
  void stop_http_api() override;
  void site_import_thread(const std::string& link) override;

  const commands::Dispatcher& dispatcher() const { return *dispatcher_; }
  ProgramInput& input() { return input_; }

 protected:
  AppRuntime& runtime_;

 private:
  // Events from the back end to every page, through the shell.
  class ShellEvents final : public core::EventEmitter {
   public:
    explicit ShellEvents(shell::Shell& shell) : shell_(shell) {}
    Status emit(std::string_view event, const support::json::Value& payload) override { return shell_.emit(event, payload); }

   private:
    shell::Shell& shell_;
  };

  ProgramPartsOptions options_;
  ShellEvents events_;
  std::unique_ptr<support::HttpServer> http_server_;
  // The window and command layer. The run time goes first when the parts go,
  // so no asynchronous command outlives what it uses.
  commands::CommandServices command_services_;
  commands::SettingsEffects settings_effects_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
  std::unique_ptr<commands::AsyncRuntime> async_;
  // The desktop input goes first of all: its threads stop before anything
  // they reach through the parts does.
  ProgramInput input_;
};

std::shared_ptr<AppParts> make_program_parts(AppRuntime& runtime);

}  // namespace tovik::app
