#include "fake_service.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/text.hpp"

namespace tovik::testing {

namespace json = support::json;

namespace {

constexpr std::string_view kSignInReply =
    R"({"token":"tok-1","user":{"nickname":"Mia","phone":"13800000000"}})";

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads one request; none when the peer went away or sent nonsense.
std::optional<FakeRequest> read_request(int fd) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  FakeRequest request;
  std::string_view head(data.data(), head_end);
  const auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const auto first = line.find(' ');
  const auto second = line.find(' ', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  const auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  std::size_t content_length = 0;
  bool expects_continue = false;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(header.substr(0, colon));
    std::string value(support::trim_white_space(header.substr(colon + 1)));
    if (support::ascii_iequals(name, "Content-Length")) content_length = std::stoul(value);
    if (support::ascii_iequals(name, "Expect")) expects_continue = true;
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  if (expects_continue && !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
  request.body = data.substr(head_end + 4);
  while (request.body.size() < content_length) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (support::ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

json::Value FakeRequest::json() const {
  auto parsed = json::parse(body);
  return parsed ? *parsed : json::Value(nullptr);
}

FakeReply FakeReply::json(std::uint16_t status, std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", "application/json");
  return reply;
}

FakeReply FakeReply::redirect(std::uint16_t status, std::string location) {
  FakeReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

FakeService::FakeService() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "fake service: cannot listen on 127.0.0.1: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(address.sin_port);

  answer("GET", "/api/auth/captcha", FakeReply::json(200, R"({"captchaId":"c1","svg":"<svg/>"})"));
  answer("POST", "/api/auth/sms-code", FakeReply::json(200, R"({"devCode":"123456"})"));
  for (std::string_view path : {"/api/auth/login-code", "/api/auth/login-password", "/api/auth/register",
                                "/api/auth/bind/phone"}) {
    answer("POST", path, FakeReply::json(200, std::string(kSignInReply)));
  }
  answer("POST", "/api/auth/reset-password", FakeReply::json(200, "{}"));
  answer("GET", "/api/auth/wechat/qrcode",
         FakeReply::json(200, R"({"state":"s1","qrDataUrl":"data:image/png;base64,AA==","expiresIn":120})"));
  answer("GET", "/api/auth/wechat/poll", FakeReply::json(200, std::string(kSignInReply)));
  answer("GET", "/api/auth/me", FakeReply::json(200, R"({"user":{"nickname":"Mia","phone":"13800000000"}})"));
  answer("POST", "/api/feedback", FakeReply::json(200, R"({"ok":true})"));

  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  if (wake_pipe_[1] >= 0) (void)!::write(wake_pipe_[1], "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string FakeService::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void FakeService::on(std::string_view method, std::string_view path, FakeHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[fmt::format("{} {}", method, path)] = std::move(handler);
}

void FakeService::answer(std::string_view method, std::string_view path, FakeReply reply) {
  on(method, path, [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

void FakeService::answer_all(FakeReply reply) {
  std::lock_guard lock(mutex_);
  catch_all_ = [reply = std::move(reply)](const FakeRequest&) { return reply; };
}

std::vector<FakeRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeService::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

FakeRequest FakeService::last(std::string_view path) const {
  std::lock_guard lock(mutex_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
    if (it->path == path) return *it;
  }
  ADD_FAILURE() << "fake service: no request to " << path;
  return {};
}

void FakeService::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeService::pause(std::chrono::milliseconds d) {
  if (d.count() <= 0) return;
  std::unique_lock lock(mutex_);
  stopping_cv_.wait_for(lock, d, [this] { return stopping_; });
}

FakeReply FakeService::route(const FakeRequest& request) {
  FakeHandler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (catch_all_) {
      handler = *catch_all_;
    } else if (auto it = routes_.find(fmt::format("{} {}", request.method, request.path)); it != routes_.end()) {
      handler = it->second;
    }
  }
  if (!handler) return FakeReply::json(404, R"({"code":"NOT_FOUND"})");
  return handler(request);
}

void FakeService::serve(int fd) {
  timeval limit{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (auto request = read_request(fd)) {
    const FakeReply reply = route(*request);
    pause(reply.delay);
    if (!reply.hang_up) {
      std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason_phrase(reply.status));
      for (const auto& [name, value] : reply.headers) head += fmt::format("{}: {}\r\n", name, value);
      head += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", reply.body.size());
      if (send_all(fd, head)) {
        pause(reply.body_delay);
        send_all(fd, reply.body);
      }
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace tovik::testing
