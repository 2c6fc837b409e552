// The transport that shows the real pages in a browser: one loopback HTTP
// server serving every window's page from the asset scheme and the page IPC
// (commands by POST /ipc/invoke, events as a Server-Sent Events stream on
// GET /ipc/events). The wire format is web/src/shell/PROTOCOL.md.
//
// Every window gets a random token at start, injected into its start-up
// script; the token names the calling window. The pages themselves (and so
// the tokens) go only to a browser that knows the run's page key: the window
// addresses the program prints carry it, and the first page loaded with it
// leaves it in a cookie for the rest. Another local process that merely
// connects to the port gets no page.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"
#include "support/http_server.hpp"

namespace tovik::shell {

inline constexpr std::string_view kTokenHeader = "X-Tovik-Token";
inline constexpr std::string_view kInvokePath = "/ipc/invoke";
inline constexpr std::string_view kEventsPath = "/ipc/events";
// The query parameter of a window's address that carries the page key.
inline constexpr std::string_view kPageKeyParameter = "tovik-key";

struct BrowserTransportOptions {
  // Long-lived event streams (one per browser profile, more while pages
  // reload) and the command calls of six windows share these.
  std::size_t max_live_connections = 64;
  std::chrono::milliseconds slot_wait{250};
  std::chrono::milliseconds keep_alive_interval{15000};
  std::chrono::milliseconds receive_timeout{5000};  // each receive of a request
  // The whole request head, from the start of its connection.
  std::chrono::milliseconds head_deadline{5000};
  std::chrono::milliseconds send_timeout{10000};
  std::size_t max_head_bytes = 65535;
  // The share page's exports travel as base64 in a command's arguments. Its
  // largest are an MP4 of a dance clip's loop (2.5 Mbit/s of video and
  // 128 kbit/s of sound, a few MiB for the clips the program brings) and a GIF
  // that passes 3 MiB at 12 frames a second and is then made again at 8;
  // 48 MiB of file (64 MiB of base64) leaves room for a clip of minutes.
  std::uint64_t max_body_bytes = 64ull * 1024 * 1024 + 64 * 1024;
  // Event streams one window's token may hold at once: one per browser
  // profile that shows the window (a page reloading holds two for a moment).
  std::size_t max_streams_per_window = 4;
  // Messages waiting for a stream that does not read; past it the stream is dropped.
  std::size_t max_queued_messages = 4096;
};

// Binds 127.0.0.1 on `port`; 0 lets the system choose a free one.
Result<support::TcpListener> bind_browser_listener(std::uint16_t port = 0);

class BrowserTransport final : public PageEventSink {
 public:
  // Issues the tokens of the configuration's windows, installs the start-up
  // script provider and the event sink, and starts serving on `listener`
  // (which must be bound to a loopback address).
  static Result<std::unique_ptr<BrowserTransport>> start(Shell& shell, support::TcpListener listener,
                                                         BrowserTransportOptions options = {});
  ~BrowserTransport() override;
  BrowserTransport(const BrowserTransport&) = delete;
  BrowserTransport& operator=(const BrowserTransport&) = delete;

  // Ends every stream and pending call and waits for the connections to end.
  void stop();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}": the pages' origin, the only Origin accepted.
  const std::string& origin() const { return origin_; }
  // "127.0.0.1:{port}": the only Host accepted.
  const std::string& host() const { return host_; }
  // The address a browser opens for the window: its page under "/{label}/",
  // with the page key in its query.
  std::optional<std::string> page_url(std::string_view label) const;
  // The cookie a browser holds once it has loaded a page with the key.
  const std::string& page_cookie_name() const { return cookie_name_; }
  // The window's token while the window exists.
  std::optional<std::string> token(std::string_view label) const;
  std::size_t open_streams() const;

  // The start-up scripts of a window's page; none for a path outside every window.
  std::vector<std::string> startup_scripts(std::string_view label) const;

  void deliver(const PageEvent& event) override;
  void window_closed(const std::string& label) override;

 private:
  struct Stream;
  struct PendingCall;
  struct Request;

  BrowserTransport(Shell& shell, BrowserTransportOptions options);

  void serve_connection(support::TcpConnection& connection);
  void serve_invoke(support::TcpConnection& connection, const Request& request, const std::string& label);
  void serve_events(support::TcpConnection& connection, const std::string& label);
  void serve_page(support::TcpConnection& connection, const Request& request, bool set_cookie);
  void wake_streams();
  std::optional<std::string> label_for_token(std::string_view token) const;

  Shell& shell_;
  BrowserTransportOptions options_;
  std::uint16_t port_ = 0;
  std::string origin_;
  std::string host_;
  std::string page_key_;
  std::string cookie_name_;
  std::map<std::string, std::string, std::less<>> tokens_;  // by label; fixed at start but for closed windows
  std::map<std::string, std::string, std::less<>> urls_;    // by label

  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::set<std::shared_ptr<Stream>> streams_;
  std::set<std::shared_ptr<PendingCall>> pending_;

  std::unique_ptr<support::HttpServer> server_;
};

}  // namespace tovik::shell
