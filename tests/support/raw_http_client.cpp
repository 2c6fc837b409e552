// Raw TCP client over POSIX sockets for loopback server tests.
#include "support/raw_http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/text.hpp"

namespace tovik::test_support {

// Failure shows only through connected(): a refused socket leaves fd_ negative, and a failed
// connect closes the descriptor, which sets it back to -1.
RawClient::RawClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
RawClient::RawClient(RawClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

RawClient::~RawClient() { close(); }

void RawClient::close() {
  // fd_ is reset before the system call, so a second close() or the destructor after it does
  // nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void RawClient::shut_write() { ::shutdown(fd_, SHUT_WR); }

bool RawClient::receive(std::chrono::steady_clock::time_point deadline, std::string& out) {
  char buffer[8192];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is worked out afresh on each pass, so interrupted calls don't stretch the
    // limit. A negative timeout would make poll wait forever.
    if (left.count() <= 0) return false;
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

std::string RawClient::read_all(std::chrono::milliseconds limit) {
  std::string out = std::exchange(pending_, {});
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (receive(deadline, out)) {
  }
  return out;
}

std::string RawClient::read_until(std::string_view needle, std::chrono::milliseconds limit) {
  std::string out = std::exchange(pending_, {});
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The search runs before the first receive, so a needle already in pending_ is found without
  // waiting on the socket.
  do {
    if (auto at = out.find(needle); at != std::string::npos) {
      // For "HEAD\r\n\r\nbody" and a blank-line needle, "HEAD\r\n\r\n" is returned and "body"
      // waits for the next read.
      pending_ = out.substr(at + needle.size());
      out.resize(at + needle.size());
      return out;
    }
  } while (receive(deadline, out));
  return out;
}

bool RawClient::closed_by_peer(std::chrono::milliseconds limit) {
  pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte;
  // Peeking leaves the byte for a later read. Unread data gives false, even if the peer closed
  // after sending it.
  ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::optional<RawReply> parse_raw_reply(const std::string& bytes) {
  std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  RawReply reply;
  reply.head = bytes.substr(0, end);
  reply.body = bytes.substr(end + 4);
  std::size_t line_end = reply.head.find("\r\n");
  reply.status_line = reply.head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code is the three characters from offset 9, so 12 characters are
  // needed; a shorter line leaves status at 0.
  if (reply.status_line.size() >= 12) reply.status = std::stoi(reply.status_line.substr(9, 3));
  std::size_t at = line_end;
  while (at != std::string::npos) {
    std::size_t next = reply.head.find("\r\n", at + 2);
    // `at` stands on the line break before the header, so the text starts two characters later.
    std::string line = reply.head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      if (!value.empty() && value.front() == ' ') value.erase(0, 1);
      reply.headers[support::ascii_lowercase(line.substr(0, colon))] = value;
    }
    at = next;
  }
  return reply;
}

std::string exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds limit) {
  RawClient client(port);
  if (!client.connected() || !client.send(request)) return {};
  return client.read_all(limit);
}

}  // namespace tovik::test_support
