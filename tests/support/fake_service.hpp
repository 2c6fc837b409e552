// A stand-in for the maker's account service on 127.0.0.1 at a free port: it
// answers every account operation with a success by default, and a test can
// give any route its own reply, a delay before the head or the body, a hang-up
// or a redirect. Every request is recorded.
//
// A minimal HTTP/1.1 server over POSIX sockets, one request per connection, each
// on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace tovik::testing {

struct FakeRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::string query;  // without "?"; empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed; null when it is not JSON.
  support::json::Value json() const;
};

struct FakeReply {
  std::uint16_t status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};       // before the head
  std::chrono::milliseconds body_delay{0};  // between the head and the body
  bool hang_up = false;                     // close without answering

  static FakeReply json(std::uint16_t status, std::string body);
  static FakeReply redirect(std::uint16_t status, std::string location);
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeService {
 public:
  // Starts listening at once; a failure to bind fails the running test.
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // http://127.0.0.1:{port}

  // Replaces the route's handler (the path without the query).
  void on(std::string_view method, std::string_view path, FakeHandler handler);
  void answer(std::string_view method, std::string_view path, FakeReply reply);
  // Every route at once.
  void answer_all(FakeReply reply);

  std::vector<FakeRequest> requests() const;
  std::size_t request_count() const;
  // The last request to that path; fails the test when there was none.
  FakeRequest last(std::string_view path) const;

 private:
  void accept_loop();
  void serve(int fd);
  FakeReply route(const FakeRequest& request);
  // Waits up to `d`; returns early when the service stops.
  void pause(std::chrono::milliseconds d);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::map<std::string, FakeHandler> routes_;  // "METHOD path"
  std::optional<FakeHandler> catch_all_;
  std::vector<FakeRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens, for a host that cannot be reached.
std::uint16_t closed_port();

// The default sign-in reply of the fake (token "tok-1", nickname "Mia").
inline constexpr std::string_view kFakeToken = "tok-1";
inline constexpr std::string_view kFakeNickname = "Mia";

}  // namespace tovik::testing
