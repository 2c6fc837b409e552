// Reply heads and the fixed replies of the local HTTP API.
#include "http_api/reply.hpp"

#include <fmt/format.h>

namespace tovik::http_api {

// Takes a copy, so the caller's text need not outlive the call.
void set_allowed_origin(ApiConnection& connection, std::string_view origin) {
  connection.allowed_origin = std::string(origin);
}

Status write_response_head(ApiConnection& connection, std::uint16_t status, std::string_view reason,
                           std::string_view content_type, std::uint64_t content_length,
                           std::string_view extra_lines) {
  std::string lines;
  // Without an accepted origin neither line is sent, and a browser then keeps the reply from a
  // page of another origin. Vary tells caches that the reply depends on the Origin header, so one
  // page's copy is not served to another.
  if (connection.allowed_origin) {
    lines = fmt::format("Access-Control-Allow-Origin: {}\r\nVary: Origin\r\n", *connection.allowed_origin);
  }
  // Joined without a separator, which is why each line has to bring its own CR LF.
  lines += extra_lines;
  return connection.socket.send_all(support::format_response_head({.status = status,
                                                                    .reason = reason,
                                                                    .content_type = content_type,
                                                                    .content_length = content_length,
                                                                    .extra_lines = lines}));
}

void write_json_response(ApiConnection& connection, std::uint16_t status, std::string_view reason,
                         std::string body) {
  // The length is the body's size in bytes. After a failed head the body is not sent, as it would
  // arrive with nothing to describe it.
  if (write_response_head(connection, status, reason, "application/json", body.size())) {
    (void)connection.socket.send_all(body);
  }
}

void write_bad_request(ApiConnection& connection) {
  write_json_response(connection, 400, "Bad Request", std::string(kFixedErrorBody));
}

// The gate calls this before any origin is set, so the refused page gets no allow line.
void write_forbidden(ApiConnection& connection) {
  write_json_response(connection, 403, "Forbidden", std::string(kFixedErrorBody));
}

void write_not_found(ApiConnection& connection) {
  write_json_response(connection, 404, "Not Found", std::string(kFixedErrorBody));
}

// A 204 has no body, so the head is the whole reply; the accepted origin is added to it as to any
// other.
void write_preflight(ApiConnection& connection) {
  (void)write_response_head(connection, 204, "No Content", "text/plain", 0,
                            "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                            "Access-Control-Allow-Headers: Content-Type\r\n");
}

}  // namespace tovik::http_api
