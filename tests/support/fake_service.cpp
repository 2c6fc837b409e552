/*
 * Serves HTTP on loopback from a table of handlers keyed by method and path, which the constructor
 * fills with successful replies and tests then override. Each path is registered with server_ once
 * and leads to dispatch, which picks the handler by method. The request queries read what server_
 * has recorded. mutex_ guards the routes and paths but is not held while a handler runs.
 */
#include "fake_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/text.hpp"

namespace tovik::testing {

namespace {

// Shared by the sign-in routes and the poll route, so they all yield the same token and user.
constexpr std::string_view kSignInReply =
    R"({"token":"tok-1","user":{"nickname":"Mia","phone":"13800000000"}})";

FakeRequest to_fake(const test_support::LoopbackRequest& request) {
  FakeRequest out{.method = request.method, .path = request.path, .headers = request.headers, .body = request.body};
  // The query is kept undecoded: "/a?b=1" gives "b=1", and without a '?' it stays empty.
  if (const auto question = request.target.find('?'); question != std::string::npos) {
    out.query = request.target.substr(question + 1);
  }
  return out;
}

}  // namespace

FakeReply json_reply(std::uint16_t status, std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", "application/json");
  return reply;
}

// Names match without regard to case and the first match wins; an absent header gives nothing,
// unlike one with an empty value.
std::optional<std::string> FakeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (support::ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

FakeService::FakeService() {
  answer("GET", "/api/auth/captcha", json_reply(200, R"({"captchaId":"c1","svg":"<svg/>"})"));
  answer("POST", "/api/auth/sms-code", json_reply(200, R"({"devCode":"123456"})"));
  for (std::string_view path : {"/api/auth/login-code", "/api/auth/login-password", "/api/auth/register",
                                "/api/auth/bind/phone"}) {
    answer("POST", path, json_reply(200, std::string(kSignInReply)));
  }
  answer("POST", "/api/auth/reset-password", json_reply(200, "{}"));
  answer("GET", "/api/auth/wechat/qrcode",
         json_reply(200, R"({"state":"s1","qrDataUrl":"data:image/png;base64,AA==","expiresIn":120})"));
  answer("GET", "/api/auth/wechat/poll", json_reply(200, std::string(kSignInReply)));
  answer("GET", "/api/auth/me", json_reply(200, R"({"user":{"nickname":"Mia","phone":"13800000000"}})"));
  answer("POST", "/api/feedback", json_reply(200, R"({"ok":true})"));
}

std::string FakeService::base_url() const { return fmt::format("http://127.0.0.1:{}", port()); }

// Replaces an earlier handler for the same method and path. A second method on a known path needs
// no new registration, since dispatch looks it up on each request.
void FakeService::on(std::string_view method, std::string_view path, FakeHandler handler) {
  bool new_path = false;
  {
    std::lock_guard lock(mutex_);
    routes_[fmt::format("{} {}", method, path)] = std::move(handler);
    new_path = paths_.emplace(path).second;
  }
  if (new_path) {
    // Registered after mutex_ is released. The lambda keeps this, so the service must stay at its
    // address while the server can call it.
    server_.on(std::string(path), [this](const test_support::LoopbackRequest& r) { return dispatch(r); });
  }
}

void FakeService::answer(std::string_view method, std::string_view path, FakeReply reply) {
  on(method, path, [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

// Overwrites the existing handlers, then fills in GET and POST where a known path lacks them: GET
// /api/feedback now gets this reply instead of 405. Unregistered paths are unaffected, and a later
// on or answer still overrides.
void FakeService::answer_all(FakeReply reply) {
  std::lock_guard lock(mutex_);
  for (auto& [route, handler] : routes_) {
    handler = [reply](const FakeRequest&) { return reply; };
  }
  for (const std::string& path : paths_) {
    for (std::string_view method : {"GET", "POST"}) {
      routes_.try_emplace(fmt::format("{} {}", method, path), [reply](const FakeRequest&) { return reply; });
    }
  }
}

FakeReply FakeService::dispatch(const test_support::LoopbackRequest& request) {
  FakeHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (auto it = routes_.find(fmt::format("{} {}", request.method, request.path)); it != routes_.end()) {
      // Copied so that it can run without the lock; a handler may then call on or answer itself
      // without deadlock.
      handler = it->second;
    }
  }
  // Reached when the path is known but not with this method.
  if (!handler) return json_reply(405, R"({"code":"METHOD_NOT_ALLOWED"})");
  return handler(to_fake(request));
}

std::vector<FakeRequest> FakeService::requests() const {
  std::vector<FakeRequest> out;
  for (const auto& request : server_.requests()) out.push_back(to_fake(request));
  return out;
}

std::size_t FakeService::request_count() const { return server_.requests().size(); }

// Searches from the newest request back. With no match it records a test failure and returns an
// empty request, so the test carries on to its later checks.
FakeRequest FakeService::last(std::string_view path) const {
  const auto all = requests();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->path == path) return *it;
  }
  ADD_FAILURE() << "fake service: no request to " << path;
  return {};
}

// Port 0 in the zeroed address lets the system choose a free port, and getsockname reads it back.
// The socket never listens and is closed before the return, so nothing here accepts connections on
// that port.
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
