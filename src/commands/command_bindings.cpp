// The settings, window, link and file handlers in the dispatcher's table.
#include "commands/command_bindings.hpp"

#include <atomic>

#include "commands/external_links.hpp"
#include "commands/file_commands.hpp"
#include "commands/runtime_snapshot.hpp"
#include "commands/web_windows.hpp"
#include "commands/webview_watchdog.hpp"
#include "core/frontend_error_log.hpp"
#include "core/settings_commands.hpp"

namespace tovik::commands {

namespace json = support::json;

namespace {

// Set by the pet page while a dance plays; nothing in the back end acts on it.
std::atomic<bool> g_dance_active{false};

// For commands that have nothing to return: success is answered with JSON null, and an error
// passes through unchanged.
Outcome null_or(Status status) {
  if (!status) return fail(std::move(status.error()));
  return json::Value();
}

// The counterpart for commands with a result, which must be of a type that json::Value can be
// built from.
template <typename T>
Outcome value_or(Result<T> result) {
  if (!result) return fail(std::move(result.error()));
  return json::Value(std::move(*result));
}

// Binds every pair, stopping at the first refusal.
Status bind_all(Dispatcher& d, std::initializer_list<std::pair<std::string_view, Handler>> handlers) {
  // A refusal does not undo the pairs bound before it, so after an error the dispatcher is left
  // with part of the list.
  for (const auto& [name, handler] : handlers) {
    if (auto ok = d.bind(name, handler); !ok) return ok;
  }
  return {};
}

}  // namespace

// The handlers keep references to effects and services, not copies. Both objects, including the
// CommandServices struct itself and not just its members, must therefore outlive the dispatcher; a
// temporary passed here would leave the handlers with dangling references.
Status bind_core_commands(Dispatcher& d, SettingsEffects& effects, const CommandServices& services) {
  return bind_all(
      d,
      {
          {"get_settings", [](CommandContext& c, Args&) -> Outcome { return core::get_settings(c.state); }},
          {"set_settings",
           [&effects](CommandContext&, Args& a) -> Outcome {
             // The settings are moved out of the arguments, so "settings" can be taken only once
             // per call. Key and type must agree with the table's row: an undeclared key or
             // another type throws instead of returning an error.
             return null_or(core::set_settings(effects.context(), a.take<core::PetSettings>("settings")));
           }},
          {"reset_settings",
           [&effects](CommandContext&, Args&) -> Outcome { return null_or(core::reset_settings(effects.context())); }},
          {"quit_app",
           [](CommandContext& c, Args&) -> Outcome {
             c.app.exit(0);
             return json::Value();
           }},
          {"restart_app",
           [](CommandContext& c, Args&) -> Outcome {
             // A restart that could not start the new process leaves this one
             // running, and the page learns why.
             if (auto restarted = c.app.restart(); !restarted) return fail(std::move(restarted.error()));
             // Reached only after a successful restart; the failure path has already returned its
             // error to the page by then.
             c.leave_unanswered();
             return json::Value();
           }},
          {"frontend_dbg",
           [&services](CommandContext&, Args& a) -> Outcome {
             core::frontend_dbg(a.get<std::string>("msg"), services.debug);
             return json::Value();
           }},
          {"log_frontend_error",
           [&services](CommandContext& c, Args& a) -> Outcome {
             (void)core::log_frontend_error(c.state.baseDir, a.get<std::string>("msg"), services.clock);
             // The result of the logging call is dropped, so the page gets null whether or not the
             // entry was written.
             return json::Value();
           }},
      });
}

// The commands bound here are all marked Runs::ui in the table, as are the core ones, so slow work
// added to one of these handlers would hold up the UI thread.
Status bind_window_commands(Dispatcher& d, const CommandServices& services) {
  return bind_all(
      d,
      {
          {"open_settings",
           [](CommandContext& c, Args&) -> Outcome { return null_or(show_window_by_label(c.app, kSettingsLabel)); }},
          {"open_share",
           [](CommandContext& c, Args&) -> Outcome { return null_or(show_window_by_label(c.app, kShareLabel)); }},
          {"open_login",
           [](CommandContext& c, Args& a) -> Outcome {
             // A call without "entry" still arrives here: read_argument supplies an empty optional
             // for it, so take finds a value in either case.
             return null_or(open_login(c.app, c.state, a.take<std::optional<std::string>>("entry")));
           }},
          {"get_login_entry", [](CommandContext& c, Args&) -> Outcome { return value_or(get_login_entry(c.state)); }},
          {"menu_z_order",
           [&services](CommandContext& c, Args& a) -> Outcome {
             return null_or(menu_z_order(c.app, c.state, services.platform.desktop, a.get<bool>("open")));
           }},
          {"set_window_geometry",
           [](CommandContext& c, Args& a) -> Outcome {
             // The types follow the table's row: the position is signed, the size unsigned. Asking
             // for width as std::int32_t would compile but throw when the command is called.
             return null_or(set_window_geometry(c.app, c.state, a.get<std::string>("label"),
                                                a.get<std::int32_t>("x"), a.get<std::int32_t>("y"),
                                                a.get<std::uint32_t>("width"), a.get<std::uint32_t>("height")));
           }},
          {"show_pet", [](CommandContext& c, Args&) -> Outcome { return null_or(set_pet_visible(c.app, c.state, true)); }},
          {"hide_pet",
           [](CommandContext& c, Args&) -> Outcome { return null_or(set_pet_visible(c.app, c.state, false)); }},
          {"toggle_pet_visibility",
           [](CommandContext& c, Args&) -> Outcome { return value_or(toggle_pet_visibility(c.app, c.state)); }},
          {"window_alive",
           [](CommandContext& c, Args& a) -> Outcome {
             // Returns no status to pass on, hence the plain null instead of null_or.
             window_alive(c.state, a.take<std::string>("label"));
             return json::Value();
           }},
          {"open_external_url",
           [&services](CommandContext&, Args& a) -> Outcome {
             return null_or(open_external_url(services.platform.launcher, a.get<std::string>("url")));
           }},
          {"open_official_site",
           [&services](CommandContext&, Args&) -> Outcome {
             return null_or(open_official_site(services.platform.launcher));
           }},
          {"get_runtime_snapshot",
           [&services](CommandContext& c, Args&) -> Outcome {
             const auto& identity = c.app.config().identity;
             // Version and identifier come from the application's configured identity; the
             // snapshot takes its other inputs from the shared state and the clock in services.
             return json::Value(runtime_snapshot_to_json(
                 get_runtime_snapshot(c.state, services.clock, identity.version, identity.identifier)));
           }},
          {"is_dance_active", [](CommandContext&, Args&) -> Outcome { return g_dance_active.load(); }},
          {"set_dance_active",
           [](CommandContext&, Args& a) -> Outcome {
             // The flag belongs to the process and not to AppState, so all dispatchers in the
             // process share it. is_dance_active returns the value stored last, or false before
             // the first call.
             g_dance_active.store(a.get<bool>("active"));
             return json::Value();
           }},
      });
}

// Both commands are marked Runs::async in the table, so these handlers run off the UI thread. They
// leave the CommandContext unused and work only with their arguments and the services, whose
// objects must therefore stay alive until running bodies have ended.
Status bind_file_commands(Dispatcher& d, const CommandServices& services) {
  return bind_all(d, {
                         {"read_file_data_url",
                          [&services](CommandContext&, Args& a) -> Outcome {
                            return value_or(read_file_data_url(services.files, a.get<std::string>("path")));
                          }},
                         {"write_binary_file",
                          [&services](CommandContext&, Args& a) -> Outcome {
                            // The text is moved out because an exported picture can be large,
                            // while the path is only borrowed from the arguments. It is passed on
                            // still in base64; nothing is decoded at this point.
                            const std::string data = a.take<std::string>("dataBase64");
                            return null_or(write_binary_file(services.files, services.platform.os,
                                                             a.get<std::string>("path"), data));
                          }},
                     });
}

// Stops at the first group that fails and returns its error. Groups bound earlier stay bound, so a
// caller should treat an error as a failed start and not go on with the partly filled dispatcher.
Status bind_window_layer_commands(Dispatcher& d, SettingsEffects& effects, const CommandServices& services) {
  if (auto ok = bind_core_commands(d, effects, services); !ok) return ok;
  if (auto ok = bind_window_commands(d, services); !ok) return ok;
  return bind_file_commands(d, services);
}

}  // namespace tovik::commands
