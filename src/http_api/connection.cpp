// One connection of the local HTTP API from its first byte to its close.
#include "http_api/connection.hpp"

#include "http_api/origin_gate.hpp"
#include "http_api/reply.hpp"
#include "http_api/routes.hpp"

namespace tovik::http_api {

Status handle_connection(support::TcpConnection& socket, const HttpApiServices& services,
                         const HttpApiLimits& limits, std::span<const std::string> page_origins) {
  ApiConnection connection{.socket = socket};
  auto read = read_local_api_request(connection.socket, limits);
  if (!read) return fail(read.error());
  // Answered ahead of the origin gate, so this 400 carries no allowed origin.
  if (std::holds_alternative<BadRequest>(*read)) {
    write_bad_request(connection);
    return {};
  }
  const auto& request = std::get<LocalApiRequest>(*read);

  // A request without an Origin header skips the gate and its replies name no origin.
  if (request.origin) {
    if (!origin_passes(*request.origin, page_origins)) {
      write_forbidden(connection);
      return {};
    }
    // Must come before every reply below, because the head is built from this field.
    set_allowed_origin(connection, *request.origin);
  }

  if (request.method == "OPTIONS") {
    write_preflight(connection);
    return {};
  }
  // An empty result means that no route took the request, which leaves the 404.
  if (auto routed = dispatch_route(connection, services, request)) return *routed;
  write_not_found(connection);
  return {};
}

}  // namespace tovik::http_api
