// One request of the local HTTP API as read from its connection: the limits
// on what a client may send, the few header lines that matter, and the body.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/http_server.hpp"
#include "support/result.hpp"

namespace tovik::http_api {

struct HttpApiLimits {
  std::chrono::milliseconds receive_timeout{3000};  // each receive
  // The whole request, head and body, from the start of its connection.
  std::chrono::milliseconds request_deadline{5000};
  std::chrono::milliseconds send_timeout{10000};    // set on every connection
  std::size_t receive_chunk = 4096;
  std::size_t max_head_bytes = 65535;  // collected without the blank line, tested before each receive
  std::uint64_t max_content_length = 65536;
  std::size_t max_live_connections = 32;
  // A connection that finds all slots taken waits this long for one before it
  // is closed unserved.
  std::chrono::milliseconds slot_wait{250};
};

// A byte range as asked for; what it means for a file is the clip route's.
struct ByteRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;

  bool operator==(const ByteRange&) const = default;
};

struct LocalApiRequest {
  std::string method;
  std::string target;
  std::string path;                   // the target up to its first "?"
  std::optional<std::string> origin;  // the last Origin line, trimmed
  std::vector<std::string> hosts;     // every Host line, trimmed
  std::optional<ByteRange> range;     // the last usable Range line
  std::uint64_t content_length = 0;
  std::string body;                   // at most content_length bytes
};

// The value of a Range line: "bytes=" (lower case), a start, and after the
// first "-" an optional end. None when the line is to be ignored.
std::optional<ByteRange> parse_range_value(std::string_view value);

// A request that is answered with 400 before it reaches the origin gate.
// `unread` when part of it is still on its way (refused by its declared
// size), so that the reply is not lost to a reset.
struct BadRequest {
  bool unread = false;
};

// Reads one request. An error means the connection ends without a reply (the
// receive timeout could not be set, or a receive failed or timed out).
Result<std::variant<LocalApiRequest, BadRequest>> read_local_api_request(
    support::TcpConnection& connection, const HttpApiLimits& limits);

}  // namespace tovik::http_api
