// A small HTTP/1.1 server core for loopback services: a listener, a thread per
// connection with a cap on live connections, and the pieces a connection
// handler needs to read one request and write its reply. What a request means
// (routes, origin rules, reply texts) is the handler's business.
//
// Hand-written over POSIX sockets: the services it carries answer one request
// per connection (or one long stream), which needs none of an HTTP library's
// machinery, and each of them has its own rules for malformed input.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "support/thread.hpp"

namespace tovik::support {

// A connected TCP socket; closed when destroyed or by close().
class TcpConnection {
 public:
  TcpConnection() = default;
  explicit TcpConnection(int fd) noexcept : fd_(fd) {}
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection();

  bool is_open() const noexcept { return fd_ >= 0; }
  int native_handle() const noexcept { return fd_; }

  // A timeout of zero means none. Errors read "set receive timeout: {os error}".
  Status set_receive_timeout(std::chrono::milliseconds timeout);
  Status set_send_timeout(std::chrono::milliseconds timeout);

  // Up to buffer.size() bytes; 0 when the peer has closed its side. An
  // interrupted receive is repeated; a timeout is an error ("receive: ...").
  Result<std::size_t> receive(std::span<char> buffer);

  // Sends every byte. Never raises SIGPIPE: a peer that went away is an error
  // value. An interrupted send is repeated; a send that takes no byte fails
  // with "send: write zero".
  Status send_all(std::string_view bytes);

  void close() noexcept;

 private:
  int fd_ = -1;
};

struct ListenOptions {
  int backlog = 128;
  // Lets a restarted program bind its port again while connections of the
  // previous run linger in TIME_WAIT; on Linux it never lets two live
  // listeners share a port.
  bool reuse_address = true;
};

// A listening TCP socket.
class TcpListener {
 public:
  TcpListener() = default;
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  // `host` is a textual IPv4 or IPv6 address (no brackets) or a name for the
  // system's resolver, whose addresses are tried in the order it gives them;
  // the first on which bind and listen both succeed is kept. Port 0 lets the
  // system choose; port() then tells which port it chose.
  static Result<TcpListener> bind(std::string_view host, std::uint16_t port,
                                  ListenOptions options = {});

  bool is_open() const noexcept { return fd_ >= 0; }
  // The port actually bound (read back from the socket).
  std::uint16_t port() const noexcept { return port_; }
  // The address actually bound, as text: "127.0.0.1", or "[::1]" for IPv6.
  const std::string& host() const noexcept { return host_; }

  // Waits for the next connection. Fails with the OS's error, and for good
  // once shutdown() was called.
  Result<TcpConnection> accept();

  // Wakes a thread blocked in accept() and makes every later accept fail.
  void shutdown() noexcept;
  void close() noexcept;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string host_;
};

// ---------------------------------------------------------------------------
// Reading a request

struct HeadLimits {
  // The head is refused once more than this many bytes arrived without the
  // blank line; the test runs before each receive, so a head may reach
  // max_buffered + receive_chunk bytes.
  std::size_t max_buffered = 65535;
  std::size_t receive_chunk = 4096;
  // When the whole head must have arrived, whatever the pace of its bytes: a
  // client that sends one byte just within each receive timeout would hold
  // its connection slot for as long as it liked.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

enum class HeadOutcome {
  complete,     // the head ends with CR LF CR LF
  too_large,    // max_buffered passed without the blank line
  peer_closed,  // the peer closed its side before the blank line
};

struct HeadRead {
  HeadOutcome outcome = HeadOutcome::complete;
  std::string head;  // up to and including CR LF CR LF, when complete
  std::string rest;  // bytes received after the head (the body's start)
};

// Receives until the first CR LF CR LF. A failed receive (its timeout
// included) and a passed deadline are errors; the caller then closes without
// a reply.
Result<HeadRead> read_request_head(TcpConnection& connection, const HeadLimits& limits = {});

struct HeaderLine {
  std::string name;   // trimmed, as sent
  std::string value;  // trimmed
};

struct RequestHead {
  std::string method;  // empty when the request line has no first word
  std::string target;  // empty when the request line has no second word
  std::vector<HeaderLine> headers;  // in the order sent
};

// The head decoded as UTF-8 (invalid sequences become U+FFFD) and cut at
// CR LF. The request line is split at runs of Unicode white space; a header
// line is cut at its first ":" and lines without one are skipped.
RequestHead parse_request_head(std::string_view head);

// A decimal number as HTTP numbers are written here: one optional "+", then
// one or more digits 0-9 and nothing else, at most 2^64 - 1.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) noexcept;

// Completes a body of `length` bytes, starting from what followed the head.
// A peer that closes early leaves the body short; a failed receive and a
// passed deadline are errors. The result is cut to `length`; room for it is
// taken at once, so the caller bounds `length` first.
Result<std::string> read_request_body(TcpConnection& connection, std::string received,
                                      std::uint64_t length, std::size_t receive_chunk = 4096,
                                      std::optional<std::chrono::steady_clock::time_point> deadline = {});

// For a refusal sent before the request was read in full: closing over unread
// bytes resets the connection, and the client could lose the reply with it.
// So the write side is shut and what is left is read away first, at most
// `max_bytes` and for at most `max_wait`.
void shut_and_drain(TcpConnection& connection, std::size_t max_bytes = 4 * 1024 * 1024,
                    std::chrono::milliseconds max_wait = std::chrono::milliseconds(500));

// ---------------------------------------------------------------------------
// Writing a reply

struct ResponseHead {
  std::uint16_t status = 200;
  std::string_view reason = "OK";
  std::string_view content_type;
  // None for a stream whose end is the connection's close (Server-Sent Events).
  std::optional<std::uint64_t> content_length;
  // Zero or more complete header lines, each ending in CR LF, written unchanged.
  std::string_view extra_lines;
};

// "HTTP/1.1 {status} {reason}\r\nContent-Type: ...\r\nContent-Length: ...\r\n
// {extra_lines}Connection: close\r\n\r\n".
std::string format_response_head(const ResponseHead& head);

// ---------------------------------------------------------------------------
// Serving

struct ServerOptions {
  // Name of the accepting thread.
  std::string listener_thread_name = "http-listener";
  // Connections accepted while this many are being served are closed at once
  // without a byte read or written.
  std::size_t max_live_connections = 32;
  // How long a connection that finds every slot taken waits for one before it
  // is refused. A client that reconnects as soon as it has read its reply can
  // come back before the thread that served it has ended; a short wait keeps
  // it from being refused for that. Zero refuses at once.
  std::chrono::milliseconds slot_wait{0};
  // Given to every accepted connection before its handler runs; a failure to
  // set it is ignored.
  std::optional<std::chrono::milliseconds> send_timeout;
  // Starts the thread that serves one connection. When it fails, that one
  // connection is closed and the server goes on accepting. Default: a
  // detached thread of default stack size.
  std::function<Status(std::function<void()> body)> start_connection_thread;
};

// The handler may stream for as long as it likes. When it returns, the
// connection's slot is freed first and the connection closed after, so a
// client that reconnects on seeing the close finds the slot free.
using ConnectionHandler = std::function<void(TcpConnection& connection)>;

class HttpServer {
 public:
  // Starts the accepting thread over `listener`.
  static Result<std::unique_ptr<HttpServer>> start(TcpListener listener, ServerOptions options,
                                                   ConnectionHandler handler);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // stop().
  ~HttpServer();

  std::uint16_t port() const noexcept { return port_; }
  // The listener's host() ("127.0.0.1", "[::1]").
  const std::string& host() const noexcept { return host_; }

  // Counters for status pages and tests.
  std::size_t live_connections() const noexcept;
  std::uint64_t refused_connections() const noexcept;
  std::uint64_t failed_thread_starts() const noexcept;

  // Stops accepting, then waits until every connection handler has returned.
  void stop();

  struct Shared;

 private:
  HttpServer() = default;
  std::shared_ptr<Shared> shared_;
  std::uint16_t port_ = 0;
  std::string host_;
  Thread listener_thread_;
};

}  // namespace tovik::support
