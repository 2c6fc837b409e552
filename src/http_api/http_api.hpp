// Starting the local HTTP API: the first free port of the base port and the
// ten after it, the port remembered when it moved, and the "tovik-http"
// listener with a thread per connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http_api/request.hpp"
#include "http_api/runtime_config.hpp"
#include "http_api/services.hpp"
#include "support/http_server.hpp"
#include "support/result.hpp"

namespace tovik::http_api {

inline constexpr std::string_view kListenerThreadName = "tovik-http";
// The error of a start that found no port; the setup routine writes it to the
// error stream behind "[tovik] ".
inline constexpr std::string_view kNoFreePort = "http api: no free port in base..base+10";

struct HttpApiStart {
  HttpApiServices services;  // base_dir also locates runtime-config.toml
  HttpApiLimits limits;
  // Origins of the program's pages known only at run time (the browser
  // transport's loopback address), answered like the fixed page origins.
  std::vector<std::string> page_origins;
  EnvironmentLookup environment = process_environment();
  // Stores runtime-config.toml; its error is ignored. Empty: through a
  // temporary copy (core::write_through_temp_file).
  std::function<Status(const std::filesystem::path&, std::string_view)> write_file;
  // Injected by tests; empty for a detached thread per connection.
  std::function<Status(std::function<void()>)> start_connection_thread;
};

// Binds the first free port of base..base+10 on `host`; port 0 lets the
// system choose. The listener's port() is the port bound.
Result<support::TcpListener> bind_first_free_port(std::string_view host, std::uint16_t base);

// Starts the API and returns the running server (tests stop it). Errors:
// kNoFreePort, or "spawn http thread: {cause}".
Result<std::unique_ptr<support::HttpServer>> start_http_api_server(HttpApiStart start);

// The program's start: the server then runs until the process ends. The
// bound port, or the error of start_http_api_server.
Result<std::uint16_t> start_http_api(HttpApiStart start);

}  // namespace tovik::http_api
