// Configuration, bind loop and listener of the local HTTP API.
#include "http_api/http_api.hpp"

#include <system_error>

#include "core/data_files.hpp"
#include "http_api/connection.hpp"

namespace tovik::http_api {

Result<support::TcpListener> bind_first_free_port(std::string_view host, std::uint16_t base) {
  for (unsigned offset = 0; offset < kPortsPerStart; ++offset) {
    unsigned port = unsigned{base} + offset;
    // Without this stop the cast would turn 65536 into 0, and port 0 lets the system choose. From
    // base 65534 the loop tries 65534 and 65535, then gives up.
    if (port > 65535) break;
    if (auto listener = support::TcpListener::bind(host, static_cast<std::uint16_t>(port))) {
      return listener;
    }
  }
  return fail(std::string(kNoFreePort));
}

Result<std::unique_ptr<support::HttpServer>> start_http_api_server(HttpApiStart start) {
  const RuntimeConfig config = load_runtime_config(start.services.base_dir, start.environment, *start.services.files);
  // Presence alone counts here, whatever the value. It also decides below whether the port found
  // may be written to the file.
  const bool port_variable_set = start.environment(kPortVariable).has_value();
  const std::uint16_t base = choose_base_port(config.port, port_variable_set);

  auto listener = bind_first_free_port(config.listenAddress, base);
  if (!listener) return fail(listener.error());
  const std::uint16_t port = listener->port();

  // If base 15000 is taken and 15001 is bound, the file gets 15001. A port that came from the
  // variable is left out of the file, since it belongs to this environment.
  if (!port_variable_set && port != base) {
    const auto path = runtime_config_path(start.services.base_dir);
    std::error_code ignored;
    // A failure here is left to show up in the write, whose error is dropped as well: the API
    // starts even when the port cannot be remembered.
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (auto text = serialize_runtime_config({.listenAddress = config.listenAddress, .port = port})) {
      if (start.write_file) {
        (void)start.write_file(path, *text);
      } else {
        (void)core::write_through_temp_file(path, *text);
      }
    }
  }

  // The steps above still read start.services, so the move has to wait until here. The handler
  // holds shared pointers by value, which keeps the services and origins alive as long as the
  // handler itself.
  auto services = std::make_shared<const HttpApiServices>(std::move(start.services));
  const HttpApiLimits limits = start.limits;
  auto page_origins = std::make_shared<const std::vector<std::string>>(std::move(start.page_origins));
  support::ServerOptions options{
      .listener_thread_name = std::string(kListenerThreadName),
      .max_live_connections = limits.max_live_connections,
      .slot_wait = limits.slot_wait,
      .send_timeout = limits.send_timeout,
      .start_connection_thread = std::move(start.start_connection_thread),
  };
  auto server = support::HttpServer::start(
      std::move(*listener), std::move(options), [services, limits, page_origins](support::TcpConnection& connection) {
        (void)handle_connection(connection, *services, limits, *page_origins);
      });
  if (!server) return fail("spawn http thread: " + server.error());
  return std::move(*server);
}

Result<std::uint16_t> start_http_api(HttpApiStart start) {
  auto server = start_http_api_server(std::move(start));
  if (!server) return fail(server.error());
  // Runs until the process ends; the pointer stays reachable so that leak
  // checkers see it as held.
  static support::HttpServer* running = nullptr;
  // release() gives up ownership, so the server's destructor does not run at exit.
  running = server->release();
  return running->port();
}

}  // namespace tovik::http_api
