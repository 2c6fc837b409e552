// Reading one request of the local HTTP API.
#include "http_api/request.hpp"

#include "support/text.hpp"

namespace tovik::http_api {

// Turns the bytes on a connection into one request, or into a refusal to be answered with 400. The
// head is received and split first, then the needed header lines are picked out, and the body
// follows only when a length above zero was declared. Failed socket reads come back as errors
// instead, which end the connection without a reply. A range value such as "bytes=0-99" gives
// start 0 and end 99, while an end that does not parse leaves the range open.
std::optional<ByteRange> parse_range_value(std::string_view value) {
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  std::size_t dash = value.find('-');
  auto start = support::parse_decimal_u64(value.substr(0, dash));
  if (!start) return std::nullopt;
  ByteRange range{.start = *start};
  if (dash != std::string_view::npos) range.end = support::parse_decimal_u64(value.substr(dash + 1));
  return range;
}

Result<std::variant<LocalApiRequest, BadRequest>> read_local_api_request(
    support::TcpConnection& connection, const HttpApiLimits& limits) {
  // Fixed once and handed to both the head and the body read, so a slow head leaves less time for
  // the body.
  const auto deadline = std::chrono::steady_clock::now() + limits.request_deadline;
  if (auto timeout = connection.set_receive_timeout(limits.receive_timeout); !timeout) {
    return fail(timeout.error());
  }
  auto head = support::read_request_head(
      connection,
      {.max_buffered = limits.max_head_bytes, .receive_chunk = limits.receive_chunk, .deadline = deadline});
  if (!head) return fail(head.error());
  if (head->outcome == support::HeadOutcome::too_large) return BadRequest{.unread = true};
  if (head->outcome != support::HeadOutcome::complete) return BadRequest{};

  auto parsed = support::parse_request_head(head->head);
  if (parsed.method.empty() || parsed.target.empty()) return BadRequest{};

  LocalApiRequest request;
  request.method = std::move(parsed.method);
  request.target = std::move(parsed.target);
  for (auto& line : parsed.headers) {
    if (support::ascii_iequals(line.name, "content-length")) {
      // A length that does not parse counts as 0, so no body is read for it.
      request.content_length = support::parse_decimal_u64(line.value).value_or(0);
      if (request.content_length > limits.max_content_length) return BadRequest{.unread = true};
    } else if (support::ascii_iequals(line.name, "origin")) {
      request.origin = std::move(line.value);
    } else if (support::ascii_iequals(line.name, "host")) {
      request.hosts.push_back(std::move(line.value));
    } else if (support::ascii_iequals(line.name, "range")) {
      if (auto range = parse_range_value(line.value)) request.range = range;
    }
  }

  if (request.content_length > 0) {
    // Receiving the head may already have taken in the first body bytes; they are passed on as
    // `rest`.
    auto body = support::read_request_body(connection, std::move(head->rest), request.content_length,
                                           limits.receive_chunk, deadline);
    if (!body) return fail(body.error());
    request.body = std::move(*body);
  }

  request.path = request.target.substr(0, request.target.find('?'));
  return request;
}

}  // namespace tovik::http_api
