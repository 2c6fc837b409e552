// Loopback HTTP/1.1 server core over POSIX sockets.
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "support/text.hpp"

namespace tovik::support {
namespace {

// Callers pass errno in as an argument, so it has to be read before any later call, such as a
// close, can overwrite it.
std::string step_error(std::string_view step, int code) {
  return fmt::format("{}: {}", step, errno_text(code));
}

// Splits the milliseconds into the seconds and microseconds the socket option takes: 1500 ms
// becomes tv_sec 1 and tv_usec 500000. A zero timeout gives a zero timeval, which the socket reads
// as no timeout at all.
Status set_timeout(int fd, int option, std::chrono::milliseconds timeout, std::string_view step) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return fail(step_error(step, errno));
  return {};
}

// Asks the socket itself, so a bind to port 0 yields the port the system picked. Answers 0 when
// the query fails or the family is neither IPv4 nor IPv6.
std::uint16_t bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

// The numeric address the socket is bound to, with IPv6 in brackets ("[::1]") so that a port can
// be appended after a colon. Empty when the address can't be read or written as text.
std::string bound_host(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    if (::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text)) return text;
  } else if (address.ss_family == AF_INET6) {
    if (::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text)) {
      return fmt::format("[{}]", text);
    }
  }
  return {};
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The socket's own receive timeout; none when it has none or cannot tell.
std::optional<std::chrono::milliseconds> receive_timeout_of(int fd) {
  timeval tv{};
  socklen_t length = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &length) != 0) return std::nullopt;
  const std::chrono::milliseconds timeout(tv.tv_sec * 1000 + tv.tv_usec / 1000);
  // The system reports "no timeout" as zero; passing that on as a limit would make receive_before
  // fail at once.
  if (timeout.count() == 0) return std::nullopt;
  return timeout;
}

// A receive that also keeps to an overall deadline: waits for the first byte
// no longer than what is left of it, nor than the socket's receive timeout.
Result<std::size_t> receive_before(TcpConnection& connection, std::span<char> buffer, const Deadline& deadline) {
  // Without a deadline the poll is skipped, and the socket's own receive timeout is the sole limit
  // on the receive below.
  if (deadline) {
    using Clock = std::chrono::steady_clock;
    const auto per_receive = receive_timeout_of(connection.native_handle());
    const auto started = Clock::now();
    for (;;) {
      const auto now = Clock::now();
      // Rounded up, so a remainder of 0.4 ms polls for 1 ms; rounded down it would count as
      // expired too early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
      if (left.count() <= 0) return fail("receive: the request took too long");
      if (per_receive) {
        const auto receive_left = std::chrono::ceil<std::chrono::milliseconds>(started + *per_receive - now);
        // Gives the same error a plain receive reports when the socket's timeout runs out, so
        // callers see one message for both paths.
        if (receive_left.count() <= 0) return fail(step_error("receive", EAGAIN));
        left = std::min(left, receive_left);
      }
      pollfd fd{.fd = connection.native_handle(), .events = POLLIN, .revents = 0};
      // The cap keeps the wait within poll's int argument. A longer wait is made of several
      // rounds, each computing what is left anew.
      const int ready = ::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
      if (ready > 0) break;
      // A poll that timed out or was interrupted by a signal goes round again, and the checks at
      // the top decide whether time is up.
      if (ready < 0 && errno != EINTR) return fail(step_error("receive", errno));
    }
  }
  return connection.receive(buffer);
}

// One bind-and-listen attempt; the socket on success.
Result<int> listen_on(const sockaddr* address, socklen_t length, const ListenOptions& options) {
  int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(step_error("create socket", errno));
  if (options.reuse_address) {
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      // Saved first because close may change errno, and the message must name the step that
      // failed. The bind and listen failures below do the same.
      int code = errno;
      ::close(fd);
      return fail(step_error("set address reuse", code));
    }
  }
  if (address->sa_family == AF_INET6) {
    // "::1" means the IPv6 loopback only, never also the IPv4 one.
    int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (::bind(fd, address, length) != 0) {
    int code = errno;
    ::close(fd);
    return fail(step_error("bind", code));
  }
  if (::listen(fd, options.backlog) != 0) {
    int code = errno;
    ::close(fd);
    return fail(step_error("listen", code));
  }
  // The open descriptor now belongs to the caller; every failure path above has closed it.
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// TcpConnection

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  // Without this test, assigning a connection to itself would close its own socket.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpConnection::~TcpConnection() { close(); }

void TcpConnection::close() noexcept {
  // The field is set to -1 before the system call runs, so a second close, or the destructor after
  // an explicit one, does nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Status TcpConnection::set_receive_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(fd_, SO_RCVTIMEO, timeout, "set receive timeout");
}

Status TcpConnection::set_send_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(fd_, SO_SNDTIMEO, timeout, "set send timeout");
}

Result<std::size_t> TcpConnection::receive(std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // Zero means the peer has finished sending. An empty buffer would give zero as well, which is
    // why the readers below raise a chunk size of 0 to 1.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return fail(step_error("receive", errno));
  }
}

Status TcpConnection::send_all(std::string_view bytes) {
  // One send may take just part of the bytes, so the loop cuts off what was accepted and offers
  // the remainder. Empty input succeeds without a system call.
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would by default end the whole process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(step_error("send", errno));
    }
    if (n == 0) return fail("send: write zero");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// ---------------------------------------------------------------------------
// TcpListener

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(std::exchange(other.port_, 0)), host_(std::move(other.host_)) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = std::exchange(other.port_, 0);
    host_ = std::move(other.host_);
  }
  return *this;
}

TcpListener::~TcpListener() { close(); }

void TcpListener::close() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void TcpListener::shutdown() noexcept {
  // Wakes a thread blocked in accept but keeps the descriptor open. Closing it here instead could
  // let the system hand the same number to another socket while that thread still uses it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

Result<TcpListener> TcpListener::bind(std::string_view host, std::uint16_t port,
                                      ListenOptions options) {
  // inet_pton and getaddrinfo need a terminated string, which a string_view does not promise.
  std::string host_text(host);
  // This error stands if the resolver succeeds but lists no address to try.
  Result<int> bound = fail("bind: no address");

  sockaddr_in v4{};
  sockaddr_in6 v6{};
  // Numeric addresses are tried first, IPv4 then IPv6, so they need no name lookup; anything else
  // goes to the resolver.
  if (::inet_pton(AF_INET, host_text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    bound = listen_on(reinterpret_cast<sockaddr*>(&v4), sizeof v4, options);
  } else if (::inet_pton(AF_INET6, host_text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    bound = listen_on(reinterpret_cast<sockaddr*>(&v6), sizeof v6, options);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(host_text.c_str(), service.c_str(), &hints, &found); rc != 0) {
      return fail(fmt::format("resolve {}: {}", host_text, ::gai_strerror(rc)));
    }
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      bound = listen_on(entry->ai_addr, entry->ai_addrlen, options);
      // The first address that can be bound wins. When none can, the error of the last attempt is
      // the one reported.
      if (bound) break;
    }
    ::freeaddrinfo(found);
  }
  if (!bound) return fail(bound.error());

  TcpListener listener;
  listener.fd_ = *bound;
  // Read back from the socket because the requested port may be 0 and the requested host may be a
  // name.
  listener.port_ = bound_port(*bound);
  listener.host_ = bound_host(*bound);
  return listener;
}

Result<TcpConnection> TcpListener::accept() {
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // Replies go out as a head and a body in separate sends; without this the
      // body's last segment waits for the client's delayed acknowledgement.
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return TcpConnection(fd);
    }
    if (errno == EINTR) continue;
    return fail(step_error("accept", errno));
  }
}

// ---------------------------------------------------------------------------
// Reading a request

Result<HeadRead> read_request_head(TcpConnection& connection, const HeadLimits& limits) {
  HeadRead read;
  std::string buffer;
  std::vector<char> chunk(limits.receive_chunk == 0 ? 1 : limits.receive_chunk);
  std::size_t searched = 0;  // where the blank line cannot have started yet
  for (;;) {
    // Tested before each receive, so the buffer can pass the limit by up to one chunk. With a
    // limit of 8192 and chunks of 4096, a buffer of exactly 8192 still reads on, and a head
    // completed by that read is accepted.
    if (buffer.size() > limits.max_buffered) {
      read.outcome = HeadOutcome::too_large;
      return read;
    }
    auto received = receive_before(connection, chunk, limits.deadline);
    if (!received) return fail(received.error());
    if (*received == 0) {
      // Also the outcome when the peer closes partway through a head; the bytes read so far are
      // dropped.
      read.outcome = HeadOutcome::peer_closed;
      return read;
    }
    buffer.append(chunk.data(), *received);
    if (buffer.size() >= 4) {
      std::size_t end = buffer.find("\r\n\r\n", searched);
      if (end != std::string::npos) {
        read.outcome = HeadOutcome::complete;
        // Bytes past the blank line already belong to the body. They must be copied out before the
        // resize cuts them off, and handed to read_request_body as its `received`.
        read.rest = buffer.substr(end + 4);
        buffer.resize(end + 4);
        read.head = std::move(buffer);
        return read;
      }
      // The last three bytes may be the start of a blank line split between two receives, so they
      // are searched again: after 100 bytes without a match, the next search starts at 97.
      searched = buffer.size() - 3;
    }
  }
}

RequestHead parse_request_head(std::string_view head) {
  RequestHead parsed;
  // Every view below points into this local copy, so the parsed fields have to be strings of their
  // own.
  std::string text = utf8_lossy(head);
  std::string_view rest(text);
  bool first = true;
  for (;;) {
    std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    if (first) {
      first = false;
      // "GET /a HTTP/1.1" gives method "GET" and target "/a"; the version is not kept. Missing
      // words leave their fields as they were.
      auto words = split_white_space(line);
      if (!words.empty()) parsed.method = std::string(words[0]);
      if (words.size() > 1) parsed.target = std::string(words[1]);
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      parsed.headers.push_back({std::string(trim_white_space(line.substr(0, colon))),
                                std::string(trim_white_space(line.substr(colon + 1)))});
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return parsed;
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) noexcept {
  // One leading plus is accepted; "+" alone, a minus sign, spaces and any other non-digit give no
  // value.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a final 5 just fits, giving the largest 64-bit value, while a 6 is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Result<std::string> read_request_body(TcpConnection& connection, std::string received,
                                      std::uint64_t length, std::size_t receive_chunk,
                                      std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::vector<char> chunk(receive_chunk == 0 ? 1 : receive_chunk);
  // One allocation of the final size: growing by doubling would, for a large
  // body, hold the old and the new buffer at once.
  if (length > received.size()) received.reserve(static_cast<std::size_t>(length));
  while (received.size() < length) {
    auto n = receive_before(connection, chunk, deadline);
    if (!n) return fail(n.error());
    // A peer that closes early is not an error here: the body comes back short, and the caller has
    // to compare its size with `length` to notice.
    if (*n == 0) break;
    received.append(chunk.data(), *n);
  }
  // A chunk may run past the body's end: with length 10, 4 bytes in hand and 8 arriving, the 12
  // are cut to 10.
  if (received.size() > length) received.resize(static_cast<std::size_t>(length));
  return received;
}

// Ends the sending side, then reads and discards what the client still sends. Closing a socket
// with unread input can reset the connection, and the client could then lose a reply it has not
// read yet.
void shut_and_drain(TcpConnection& connection, std::size_t max_bytes, std::chrono::milliseconds max_wait) {
  ::shutdown(connection.native_handle(), SHUT_WR);
  (void)connection.set_receive_timeout(max_wait);
  // The receive timeout limits a single wait; this deadline limits them all together, so a client
  // sending a byte at a time can't prolong the drain.
  const Deadline deadline = std::chrono::steady_clock::now() + max_wait;
  std::array<char, 16384> sink{};
  std::size_t drained = 0;
  while (drained < max_bytes) {
    auto n = receive_before(connection, sink, deadline);
    if (!n || *n == 0) break;
    drained += *n;
  }
}

// ---------------------------------------------------------------------------
// Writing a reply

std::string format_response_head(const ResponseHead& head) {
  std::string text = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n", head.status, head.reason,
                                 head.content_type);
  // Without a length, the end of the connection marks the end of the body, which the "Connection:
  // close" below announces.
  if (head.content_length) text += fmt::format("Content-Length: {}\r\n", *head.content_length);
  // Inserted as it stands, so each extra line has to bring its own "\r\n".
  text += head.extra_lines;
  text += "Connection: close\r\n\r\n";
  return text;
}

// ---------------------------------------------------------------------------
// Serving

struct HttpServer::Shared {
  TcpListener listener;
  ServerOptions options;
  ConnectionHandler handler;
  // Set once by stop() before it wakes the listener thread, so that the accept failing as a result
  // is taken as the end.
  std::atomic<bool> stopping{false};
  // Slots in use: raised by the listener thread before a connection's thread starts, lowered
  // through release_slot().
  std::atomic<std::size_t> live{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::uint64_t> failed_starts{0};
  std::mutex mutex;
  // Signalled at every freed slot, for two waiters: accept_loop looking for room below the cap,
  // and stop() waiting for zero.
  std::condition_variable idle;

  void release_slot() {
    // Under the mutex, so stop() cannot miss the last wake-up between its test
    // and its wait.
    std::lock_guard lock(mutex);
    live.fetch_sub(1);
    idle.notify_all();
  }
};

namespace {

// Frees the connection's slot however its handler ends.
struct SlotRelease {
  // A reference of its own keeps the mutex and condition variable alive through the release, even
  // if stop() returns and the server is destroyed as soon as the count reaches zero.
  std::shared_ptr<HttpServer::Shared> shared;
  ~SlotRelease() { shared->release_slot(); }
};

// The default way to run a connection. The thread can be detached because stop() waits on the slot
// count rather than joining threads.
Status start_detached_thread(std::function<void()> body) {
  auto thread = spawn_thread({}, std::move(body));
  if (!thread) return fail(thread.error());
  thread->detach();
  return {};
}

// accept's error arrives as text without its code, so the code is looked for in the message; this
// depends on errno_text ending in the "(os error N)" form.
bool is_resource_shortage(std::string_view error) {
  for (int code : {EMFILE, ENFILE, ENOBUFS, ENOMEM}) {
    if (error.find(fmt::format("(os error {})", code)) != std::string_view::npos) return true;
  }
  return false;
}

void accept_loop(const std::shared_ptr<HttpServer::Shared>& shared) {
  while (!shared->stopping.load()) {
    auto accepted = shared->listener.accept();
    if (!accepted) {
      if (shared->stopping.load()) break;
      // Out of descriptors or memory: accept fails at once until a
      // connection ends, so give the others a moment instead of spinning.
      if (is_resource_shortage(accepted.error())) {
        pollfd none{};
        ::poll(&none, 0, 10);
      }
      continue;
    }
    const std::size_t cap = shared->options.max_live_connections;
    if (shared->options.slot_wait.count() > 0 && shared->live.load() >= cap) {
      // Only this thread adds to the count, so a slot seen free stays free.
      std::unique_lock lock(shared->mutex);
      // The result is not needed: whether a slot came free or the wait ran out, the count just
      // below decides.
      shared->idle.wait_for(lock, shared->options.slot_wait, [&] { return shared->live.load() < cap; });
    }
    // fetch_add answers the count before the increase. With a cap of 2 and two live connections it
    // answers 2, so the third is refused and its slot given back.
    if (shared->live.fetch_add(1) >= cap) {
      shared->release_slot();
      shared->refused.fetch_add(1);
      continue;  // the connection closes here, unread
    }
    // Shared because std::function needs a copyable callable and a TcpConnection can't be copied;
    // it also lets this loop close the connection if the thread fails to start.
    auto connection = std::make_shared<TcpConnection>(std::move(*accepted));
    auto body = [shared, connection]() {
      {
        // Declared ahead of the handler call, so the slot is freed after the handler has returned
        // or thrown.
        SlotRelease release{shared};
        if (shared->options.send_timeout) {
          (void)connection->set_send_timeout(*shared->options.send_timeout);
        }
        try {
          shared->handler(*connection);
        } catch (...) {
          // A handler that throws ends its own connection only.
        }
      }
      // Closes now rather than when the last copy of this callable, and with it the connection, is
      // destroyed.
      connection->close();
    };
    // A custom starter may report failure only if it has not run the body and won't do so later;
    // otherwise the slot would be released twice.
    auto started = shared->options.start_connection_thread(body);
    if (!started) {
      // The body never ran: free its slot and drop the connection; the next
      // client may find resources again.
      shared->failed_starts.fetch_add(1);
      connection->close();
      shared->release_slot();
    }
  }
}

}  // namespace

Result<std::unique_ptr<HttpServer>> HttpServer::start(TcpListener listener, ServerOptions options,
                                                      ConnectionHandler handler) {
  if (!listener.is_open()) return fail("start server: listener is not open");
  if (!options.start_connection_thread) options.start_connection_thread = start_detached_thread;
  std::unique_ptr<HttpServer> server(new HttpServer());
  // Port and host are copied before the listener is moved away, since moving resets its port to 0.
  server->port_ = listener.port();
  server->host_ = listener.host();
  server->shared_ = std::make_shared<Shared>();
  server->shared_->listener = std::move(listener);
  server->shared_->options = std::move(options);
  server->shared_->handler = std::move(handler);
  // The thread holds its own reference to the shared state, so it does not depend on the server
  // object's address.
  auto shared = server->shared_;
  auto thread = spawn_thread({.name = shared->options.listener_thread_name},
                             [shared]() { accept_loop(shared); });
  if (!thread) return fail(fmt::format("spawn listener thread: {}", thread.error()));
  server->listener_thread_ = std::move(*thread);
  return server;
}

HttpServer::~HttpServer() { stop(); }

std::size_t HttpServer::live_connections() const noexcept { return shared_->live.load(); }
std::uint64_t HttpServer::refused_connections() const noexcept { return shared_->refused.load(); }
std::uint64_t HttpServer::failed_thread_starts() const noexcept {
  return shared_->failed_starts.load();
}

void HttpServer::stop() {
  // The exchange lets one call do the work; later calls, the destructor's included, return at
  // once.
  if (!shared_ || shared_->stopping.exchange(true)) return;
  shared_->listener.shutdown();
  // Joined before the close so that accept can't run on a closed descriptor, and before the wait
  // below so that no new connection can raise the count again.
  listener_thread_.join();
  shared_->listener.close();
  std::unique_lock lock(shared_->mutex);
  // Waits without a time limit for the running handlers. A handler must not call stop() itself:
  // its own slot would keep the count above zero.
  shared_->idle.wait(lock, [&] { return shared_->live.load() == 0; });
}

}  // namespace tovik::support
