// A plain TCP client for tests of loopback servers: it sends exactly the bytes
// given (malformed ones included) and reads what comes back until the close.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::test_support {

class RawClient {
 public:
  // Connects to 127.0.0.1:port; check connected().
  explicit RawClient(std::uint16_t port);
  RawClient(RawClient&& other) noexcept;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient();

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Stops sending; the server sees the end of the request stream.
  void shut_write();
  // Everything until the server closes, or until `limit` passes.
  std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads until what arrived since the last call holds `needle` (what was read
  // is returned, and kept for the next call past the needle's end), or until
  // the close or `limit`.
  std::string read_until(std::string_view needle, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Whether the server closed the connection within `limit`.
  bool closed_by_peer(std::chrono::milliseconds limit);
  void close();

 private:
  // Appends the next bytes that arrive before the deadline; false once the peer
  // closed, the deadline passed or the socket failed.
  bool receive(std::chrono::steady_clock::time_point deadline, std::string& out);
  int fd_ = -1;
  std::string pending_;  // read past the last needle
};

struct RawReply {
  int status = 0;
  std::string status_line;
  std::string head;  // without the final blank line
  std::map<std::string, std::string> headers;  // names lower-cased; last one wins
  std::string body;
};

// Splits a reply at its blank line; none when there is none.
std::optional<RawReply> parse_raw_reply(const std::string& bytes);

// Sends one request and reads the reply.
std::string exchange(std::uint16_t port, std::string_view request,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tovik::test_support
