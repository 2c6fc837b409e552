// Writing the replies of the local HTTP API: every head repeats the origin the
// gate accepted (with "Vary: Origin"), and the fixed replies that belong to no
// route carry the body {"ok":false}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_server.hpp"
#include "support/result.hpp"

namespace tovik::http_api {

inline constexpr std::string_view kFixedErrorBody = R"({"ok":false})";

// One connection of the API with the origin its replies allow.
struct ApiConnection {
  support::TcpConnection& socket;
  // Set at most once, by the origin gate, before any reply is written.
  std::optional<std::string> allowed_origin;
};

void set_allowed_origin(ApiConnection& connection, std::string_view origin);

// Writes the whole head; `extra_lines` are complete lines ending in CR LF.
Status write_response_head(ApiConnection& connection, std::uint16_t status, std::string_view reason,
                           std::string_view content_type, std::uint64_t content_length,
                           std::string_view extra_lines = {});

// A head with "application/json" and the body's length, then the body when
// the head went out. Write failures are dropped.
void write_json_response(ApiConnection& connection, std::uint16_t status, std::string_view reason,
                         std::string body);

void write_bad_request(ApiConnection& connection);  // 400
void write_forbidden(ApiConnection& connection);    // 403
void write_not_found(ApiConnection& connection);    // 404
// 204 to an OPTIONS request, with the methods and headers a page may use.
void write_preflight(ApiConnection& connection);

}  // namespace tovik::http_api
