// Serving one connection of the local HTTP API: one request, at most one
// reply, then the close.
#pragma once

#include <span>
#include <string>

#include "http_api/request.hpp"
#include "http_api/services.hpp"
#include "support/http_server.hpp"
#include "support/result.hpp"

namespace tovik::http_api {

// Reads the request, applies the origin gate, answers a preflight or hands the
// request to the routes. An error when the receive timeout could not be set, a
// receive failed, or a route failed; no reply is written in the first two
// cases. The connection is left to its owner to close (the server core closes
// it right after freeing its slot); nothing more is written to it.
// `page_origins` are answered besides the fixed page origins.
Status handle_connection(support::TcpConnection& connection, const HttpApiServices& services,
                         const HttpApiLimits& limits = {}, std::span<const std::string> page_origins = {});

}  // namespace tovik::http_api
