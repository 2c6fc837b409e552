/*
 * Serves scripted HTTP replies over real sockets. The constructor opens the listener and starts an
 * accept thread, and accept_loop gives each connection a thread running serve, which reads and
 * records one request, picks the reply by path, writes it and closes the socket. mutex_ guards the
 * handlers, the recorded requests, the open sockets, the connection threads and stopping_; it is
 * not held while a handler runs or bytes are sent. The destructor sets stopping_ under that mutex,
 * wakes whatever blocks and joins the accept thread before the connection threads.
 */
#include "support/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tovik::test_support {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return; without it SIGPIPE could end the test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The whole text must be one decimal number: "12" gives 12, while "", "12a", "-1" and a value too
// large for size_t give nullopt.
std::optional<std::size_t> to_size(std::string_view s) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

const char* reason(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Whatever";
  }
}

}  // namespace

std::optional<std::string> LoopbackRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

LoopbackReply LoopbackReply::redirect(std::uint16_t status, std::string location) {
  LoopbackReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  reply.body = "moved";
  return reply;
}

LoopbackHttpServer::LoopbackHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "loopback server: cannot listen (errno " << errno << ")";
    return;
  }
  port_ = ntohs(address.sin_port);
  // Started last, once the listener and port_ are set. After a failure above there is no thread
  // and port_ stays 0, which the destructor's checks allow for.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // shutdown wakes a serve blocked in recv or send but leaves the descriptor open, because serve
    // closes it itself in finish.
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_signal_.notify_all();
  // On Linux this makes the blocked accept4 fail, which ends accept_loop. The close waits for the
  // join, so the descriptor number cannot be reused while the loop still uses it.
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined outside the lock because finish needs mutex_ to complete.
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

void LoopbackHttpServer::on(std::string path, LoopbackReply reply) {
  on(std::move(path), Handler([reply](const LoopbackRequest&) { return reply; }));
}

void LoopbackHttpServer::on(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(path)] = std::move(handler);
}

std::vector<LoopbackRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    // Checked under the lock that the destructor takes to set stopping_: a socket is either listed
    // in time to be shut down there or closed here.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // Waiting releases mutex_, so other connections go on; if stopping_ is already set it returns at
  // once.
  stop_signal_.wait_for(lock, delay, [this] { return stopping_; });
}

void LoopbackHttpServer::serve(int fd) {
  // Unlisting and closing share one lock, so the destructor cannot shut down a descriptor number
  // that has since been reused.
  const auto finish = [&] {
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
  };
  std::string data;
  char buffer[8192];
  std::size_t head_end = std::string::npos;
  // Searches all the data after each read, so a blank line split across two reads is still found.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return finish();
    data.append(buffer, static_cast<std::size_t>(n));
  }

  LoopbackRequest request;
  std::string_view head(data.data(), head_end);
  const std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.find(' ', sp1 + 1);
  request.method = std::string(request_line.substr(0, sp1));
  request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  request.path = request.target.substr(0, request.target.find('?'));
  if (line_end != std::string_view::npos) {
    std::string_view rest = head.substr(line_end + 2);
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      const std::string_view line = rest.substr(0, end);
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 2);
    }
  }
  const std::size_t content_length = to_size(request.header("Content-Length").value_or("0")).value_or(0);
  // Bytes read past the blank line already belong to the body; the 4 skips "\r\n\r\n".
  request.body = data.substr(head_end + 4);
  while (request.body.size() < content_length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return finish();
    request.body.append(buffer, static_cast<std::size_t>(n));
  }

  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handler runs, so requests that end in a delay or hang-up count too. The
    // handler is copied so that it runs unlocked and may itself call on or requests.
    requests_.push_back(request);
    if (const auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
  }
  LoopbackReply reply;
  if (handler) {
    reply = handler(request);
  } else {
    reply.status = 404;
    reply.body = "not found";
  }
  if (reply.delay.count() > 0) pause(reply.delay);
  if (reply.hang_up) return finish();

  std::string body = reply.body;
  std::vector<std::pair<std::string, std::string>> headers = reply.headers;
  if (reply.ranges && reply.status == 200) {
    if (const auto range = request.header("Range"); range && range->starts_with("bytes=")) {
      const std::string_view spec = std::string_view(*range).substr(6);
      const std::size_t dash = spec.find('-');
      const auto first = to_size(spec.substr(0, dash));
      const auto last = dash == std::string_view::npos ? std::nullopt : to_size(spec.substr(dash + 1));
      if (first && *first < body.size()) {
        // With a 10-byte body, "bytes=2-5" gives first 2, end 6 and "bytes 2-5/10"; "bytes=2-" and
        // "bytes=2-99" both end at 10. A first of 10 or more gets 416.
        const std::size_t end = std::min(last ? *last + 1 : body.size(), body.size());
        headers.emplace_back("Content-Range",
                             fmt::format("bytes {}-{}/{}", *first, end - 1, body.size()));
        body = body.substr(*first, end - *first);
        reply.status = 206;
      } else {
        headers.emplace_back("Content-Range", fmt::format("bytes */{}", body.size()));
        body.clear();
        reply.status = 416;
      }
    }
  }

  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason(reply.status));
  for (const auto& [name, value] : headers) out += fmt::format("{}: {}\r\n", name, value);
  // Counted after slicing but before drop_after and HEAD cut the body: 100 bytes with drop_after
  // 40 declare 100 and send 40.
  if (reply.declare_length) out += fmt::format("Content-Length: {}\r\n", body.size());
  out += "Connection: close\r\n\r\n";
  if (reply.body_delay.count() > 0) {
    send_all(fd, out);
    out.clear();
    pause(reply.body_delay);
  }
  if (request.method != "HEAD") {
    out += reply.drop_after ? body.substr(0, std::min(*reply.drop_after, body.size())) : body;
  }
  send_all(fd, out);
  ::shutdown(fd, SHUT_WR);
  finish();
}

}  // namespace tovik::test_support
