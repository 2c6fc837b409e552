// A scriptable HTTP/1.1 responder on 127.0.0.1 for client tests: one thread per
// connection, one request per connection ("Connection: close"), replies chosen
// per path. Every request is recorded for the test to inspect.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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

namespace tovik::test_support {

struct LoopbackRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

struct LoopbackReply {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Wait this long before the head (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  // Answer "Range: bytes=a-" / "bytes=a-b" with 206 and the slice.
  bool ranges = false;
  // Close the connection after this many body bytes, the full length declared.
  std::optional<std::size_t> drop_after;
  bool declare_length = true;
  // Wait this long between the head and the body (cut short when the server stops).
  std::chrono::milliseconds body_delay{0};
  // Close the connection without answering at all.
  bool hang_up = false;

  static LoopbackReply redirect(std::uint16_t status, std::string location);
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<LoopbackReply(const LoopbackRequest&)>;

  // Listens on 127.0.0.1 at a port the system picks; fails the test if it cannot.
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}{path}"
  std::string url(std::string_view path) const;

  // Unknown paths get 404.
  void on(std::string path, LoopbackReply reply);
  void on(std::string path, Handler handler);

  std::vector<LoopbackRequest> requests() const;

 private:
  void accept_loop();
  void serve(int fd);
  void pause(std::chrono::milliseconds delay);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<LoopbackRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace tovik::test_support
