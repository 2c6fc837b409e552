// The browser transport's server: page files, command calls and event streams.
#include "shell/browser_transport.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "support/text.hpp"
#include "support/url/form_urlencoded.hpp"

namespace tovik::shell {

namespace json = support::json;

namespace {

// Serves window pages, command calls and event streams to a browser over one loopback HTTP server.
// start() issues the tokens and the page key before the server runs; serve_connection() then
// checks Host and Origin, picks a route by path, and demands a window token for the /ipc/ calls or
// the page key for pages. A command call waits on its own PendingCall until the shell replies,
// while deliver() queues events that each stream's own thread sends. The transport's mutex guards
// the tokens, the streams, the pending calls and the stopping flag, and stop() has to wake every
// waiting thread before it stops the server.
constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::size_t kTokenBytes = 32;
constexpr std::string_view kNoStore = "Cache-Control: no-store\r\n";

std::string_view reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    // A status without a case still gets a phrase: 502 gives "Internal Server Error", 418 gives
    // "Error".
    default: return status >= 500 ? "Internal Server Error" : "Error";
  }
}

// Turns 32 random bytes into 64 hexadecimal digits, or fails without a token when the generator
// does. It makes both the page key and the window tokens.
Result<std::string> random_token() {
  std::array<unsigned char, kTokenBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return fail("issue window token: the random generator failed");
  }
  // Hexadecimal: URL-safe and a plain header value.
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
  // Wipes the raw bytes with a call the compiler may not drop, as it could an ordinary clearing of
  // a dying array.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return token;
}

bool same_token(std::string_view a, std::string_view b) {
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides and would run past the shorter one.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Status send_head(support::TcpConnection& connection, int status, std::string_view content_type,
                 std::optional<std::uint64_t> length, std::string_view extra_lines) {
  return connection.send_all(support::format_response_head(support::ResponseHead{
      .status = static_cast<std::uint16_t>(status),
      .reason = reason_for(status),
      .content_type = content_type,
      .content_length = length,
      .extra_lines = extra_lines,
  }));
}

void send_json(support::TcpConnection& connection, int status, const json::Value& body) {
  const std::string text = json::to_compact(body);
  // The body goes out only after the head did; a failed send ends the answer, since nothing more
  // can be told to that client.
  if (send_head(connection, status, "application/json", text.size(), kNoStore)) {
    (void)connection.send_all(text);
  }
}

void send_error(support::TcpConnection& connection, int status, std::string_view error) {
  send_json(connection, status, json::Value{{"ok", false}, {"error", std::string(error)}});
}

void send_forbidden(support::TcpConnection& connection) { send_error(connection, 403, "forbidden"); }

void send_bad_request(support::TcpConnection& connection, std::string_view cause) {
  send_error(connection, 400, "bad request: " + std::string(cause));
}

// A refusal may leave part of the request unread.
void close_gracefully(support::TcpConnection& connection) { support::shut_and_drain(connection); }

// The value of `name` in the query of a request target, when it is there.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  // A fragment is no part of the query: "/a?k=1#x" leaves "k=1". Without a "#", find gives npos
  // and the query stays whole.
  query = query.substr(0, query.find('#'));
  for (auto& [key, value] : support::url::parse_form_urlencoded(query)) {
    // The first match wins when the name is given more than once.
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

// Every value of the cookie `name` in Cookie lines ("a=1; b=2").
std::vector<std::string_view> cookie_values(const std::vector<std::string>& lines, std::string_view name) {
  // The values are views into the given lines, so the lines must outlive them.
  std::vector<std::string_view> values;
  for (std::string_view line : lines) {
    while (!line.empty()) {
      const auto semicolon = line.find(';');
      const std::string_view pair = support::trim_white_space(line.substr(0, semicolon));
      // The "=" must follow the name directly, so looking for "k" takes "k=1" but not "kk=2". The
      // size test keeps the index inside the pair.
      if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
        values.push_back(pair.substr(name.size() + 1));
      }
      if (semicolon == std::string_view::npos) break;
      line.remove_prefix(semicolon + 1);
    }
  }
  return values;
}

}  // namespace

// One event stream; its descriptor wakes the stream's thread, which also
// watches the connection, so a page that went away frees its slot at once.
struct BrowserTransport::Stream {
  explicit Stream(std::string owner) : label(std::move(owner)), wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Stream() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Adds one to the descriptor's counter, which makes it readable for poll. The descriptor is
  // non-blocking, so the waking thread cannot get stuck here, and several wakes before a read
  // merge into one.
  void wake() const {
    const std::uint64_t one = 1;
    if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
  }
  // One read takes the whole counter back to zero, however many wakes it gathered.
  void clear_wake() const {
    std::uint64_t count = 0;
    if (wake_fd >= 0) (void)!::read(wake_fd, &count, sizeof count);
  }

  const std::string label;
  const int wake_fd;
  // The queue and the dropped flag are guarded by the transport's mutex; label and wake_fd are
  // constant and can be read without it.
  std::deque<std::string> queue;
  bool dropped = false;
};

// Meeting point of the connection's thread, the command's reply and stop(). It is held by shared
// pointer, so a reply that comes after the connection gave up still writes into a living object.
struct BrowserTransport::PendingCall {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Result<json::Value>> result;
  bool abandoned = false;
};

// The parts of a request head that the routes judge. Headers are kept as lists, not single values,
// so that a repeated one can be noticed and refused.
struct BrowserTransport::Request {
  std::string method;
  std::string target;
  std::string path;
  std::vector<std::string> hosts;
  std::vector<std::string> origins;
  std::vector<std::string> tokens;
  std::vector<std::string> cookies;
  std::vector<std::string> content_lengths;
  bool has_transfer_encoding = false;
  std::string received;  // body bytes that came with the head
};

Result<support::TcpListener> bind_browser_listener(std::uint16_t port) {
  auto listener = support::TcpListener::bind(kLoopbackHost, port);
  if (!listener) return fail(fmt::format("bind {}:{}: {}", kLoopbackHost, port, listener.error()));
  return listener;
}

BrowserTransport::BrowserTransport(Shell& shell, BrowserTransportOptions options)
    : shell_(shell), options_(std::move(options)) {}

Result<std::unique_ptr<BrowserTransport>> BrowserTransport::start(Shell& shell, support::TcpListener listener,
                                                                  BrowserTransportOptions options) {
  if (!listener.is_open()) return fail("start browser transport: listener is not open");
  std::unique_ptr<BrowserTransport> transport(new BrowserTransport(shell, std::move(options)));
  // The port is read back from the listener because a bind to port 0 leaves the choice to the
  // system. Host, origin, cookie name and window addresses are all built from it.
  transport->port_ = listener.port();
  transport->host_ = fmt::format("{}:{}", kLoopbackHost, transport->port_);
  transport->origin_ = "http://" + transport->host_;
  auto key = random_token();
  if (!key) return fail("start browser transport: " + key.error());
  transport->page_key_ = std::move(*key);
  // Cookies are kept per host, not per port: each run's own name.
  transport->cookie_name_ = fmt::format("{}-{}", kPageKeyParameter, transport->port_);
  for (const auto& def : shell.config().windows) {
    auto token = random_token();
    if (!token) return fail("start browser transport: " + token.error());
    transport->tokens_[def.label] = std::move(*token);
    std::string url = def.url;
    // The address becomes origin, label, then the window's own url. For a window "pet" with
    // "/index.html?window=pet", the slash is dropped and "&" chosen, giving
    // "/pet/index.html?window=pet&tovik-key=" and the key; a url without a query gets "?" instead.
    if (url.starts_with('/')) url.erase(0, 1);
    url += url.find('?') == std::string::npos ? '?' : '&';
    transport->urls_[def.label] =
        fmt::format("{}/{}/{}{}={}", transport->origin_, def.label, url, kPageKeyParameter, transport->page_key_);
  }
  BrowserTransport* self = transport.get();
  // The provider and the sink are installed before the server starts, since a connection may be
  // served at once and its page needs its start-up scripts.
  shell.set_startup_script_provider([self](std::string_view label) { return self->startup_scripts(label); });
  shell.add_event_sink(self);
  auto server = support::HttpServer::start(
      std::move(listener),
      support::ServerOptions{
          .listener_thread_name = "tovik-pages",
          .max_live_connections = transport->options_.max_live_connections,
          .slot_wait = transport->options_.slot_wait,
          .send_timeout = transport->options_.send_timeout,
      },
      [self](support::TcpConnection& connection) { self->serve_connection(connection); });
  if (!server) {
    // Both hooks hold a pointer to the transport, which is destroyed on this return, so they are
    // taken back first.
    shell.remove_event_sink(self);
    shell.set_startup_script_provider({});
    return fail("start browser transport: " + server.error());
  }
  transport->server_ = std::move(*server);
  return transport;
}

BrowserTransport::~BrowserTransport() { stop(); }

void BrowserTransport::stop() {
  std::set<std::shared_ptr<PendingCall>> pending;
  {
    std::lock_guard hold(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // The flag is set and the calls copied under one lock, the same that serve_invoke holds to
    // register a call. Each call is therefore either in this copy or sees the flag and answers
    // 503.
    pending = pending_;
  }
  // Streams and calls are released before the server is stopped, because stopping waits for the
  // connections and theirs would otherwise still be blocked.
  wake_streams();
  for (const auto& call : pending) {
    // The flag changes under the call's own mutex, so the waiting thread cannot miss it between
    // testing its condition and going to sleep.
    std::lock_guard hold(call->mutex);
    call->abandoned = true;
    call->answered.notify_all();
  }
  if (server_) server_->stop();
  shell_.remove_event_sink(this);
  shell_.set_startup_script_provider({});
}

std::optional<std::string> BrowserTransport::page_url(std::string_view label) const {
  // Needs no lock: the addresses are written only in start(), before the server runs, and stay
  // even when a window closes.
  auto it = urls_.find(label);
  if (it == urls_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> BrowserTransport::token(std::string_view label) const {
  std::lock_guard hold(mutex_);
  auto it = tokens_.find(label);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

std::size_t BrowserTransport::open_streams() const {
  std::lock_guard hold(mutex_);
  return streams_.size();
}

std::vector<std::string> BrowserTransport::startup_scripts(std::string_view label) const {
  // A closed window has no token any more, so its page gets no scripts.
  auto token = this->token(label);
  if (!token) return {};
  const json::Value meta{
      {"transport", "browser"}, {"label", std::string(label)}, {"token", *token}, {"base", origin_}};
  return {
      "window.__TOVIK_SHELL__=" + script_safe_json(meta) + ";",
      "Object.freeze(window.__TOVIK_SHELL__);",
  };
}

std::optional<std::string> BrowserTransport::label_for_token(std::string_view token) const {
  std::lock_guard hold(mutex_);
  // Returns a copy of the label, which stays valid if the window is closed after the lock is
  // released.
  std::optional<std::string> found;
  // Every token is compared, in constant time each, so the time taken tells nothing.
  for (const auto& [label, issued] : tokens_) {
    if (same_token(token, issued)) found = label;
  }
  return found;
}

void BrowserTransport::deliver(const PageEvent& event) {
  json::Value message{{"event", event.event}, {"payload", event.payload}};
  if (event.target) message["target"] = *event.target;
  // The frame is built once, outside the lock. Compact JSON escapes line breaks inside strings, so
  // the message fits one "data:" line and the empty line ends it.
  std::string frame = "event: message\ndata: " + json::to_compact(message) + "\n\n";
  {
    std::lock_guard hold(mutex_);
    // Every live stream gets the event, whatever its target; the target only travels along in the
    // message.
    for (const auto& stream : streams_) {
      if (stream->dropped) continue;
      // With the default limit of 4096, the message that finds 4096 waiting drops the stream. Its
      // queue is freed here, and the stream's own thread sees the flag, leaves its loop and
      // unregisters.
      if (stream->queue.size() >= options_.max_queued_messages) {
        // A reader this far behind is gone or stuck; its page opens a new stream.
        stream->dropped = true;
        stream->queue.clear();
        continue;
      }
      stream->queue.push_back(frame);
    }
  }
  // Called after the block above has released the mutex, which wake_streams takes again and which
  // is not recursive.
  wake_streams();
}

void BrowserTransport::wake_streams() {
  std::lock_guard hold(mutex_);
  for (const auto& stream : streams_) stream->wake();
}

void BrowserTransport::window_closed(const std::string& label) {
  std::lock_guard hold(mutex_);
  // From here on the token no longer names a window, so new calls and streams with it get 403.
  // Streams already open are not ended by this.
  tokens_.erase(label);
}

void BrowserTransport::serve_connection(support::TcpConnection& connection) {
  // The deadline covers the whole head while the receive timeout covers a single receive, so a
  // client sending a byte now and then cannot stretch the head beyond the deadline.
  const auto deadline = std::chrono::steady_clock::now() + options_.head_deadline;
  if (!connection.set_receive_timeout(options_.receive_timeout)) return;
  auto head = support::read_request_head(
      connection,
      support::HeadLimits{.max_buffered = options_.max_head_bytes, .receive_chunk = 4096, .deadline = deadline});
  if (!head || head->outcome == support::HeadOutcome::peer_closed) return;
  if (head->outcome == support::HeadOutcome::too_large) {
    send_bad_request(connection, "request head too large");
    close_gracefully(connection);
    return;
  }
  const support::RequestHead parsed = support::parse_request_head(head->head);
  // Bytes read past the head are already off the socket, so they are kept for serve_invoke as the
  // start of the body.
  Request request{.method = parsed.method, .target = parsed.target, .received = std::move(head->rest)};
  for (const auto& h : parsed.headers) {
    if (support::ascii_iequals(h.name, "Host")) request.hosts.push_back(h.value);
    else if (support::ascii_iequals(h.name, "Origin")) request.origins.push_back(h.value);
    else if (support::ascii_iequals(h.name, kTokenHeader)) request.tokens.push_back(h.value);
    else if (support::ascii_iequals(h.name, "Cookie")) request.cookies.push_back(h.value);
    else if (support::ascii_iequals(h.name, "Content-Length")) request.content_lengths.push_back(h.value);
    else if (support::ascii_iequals(h.name, "Transfer-Encoding")) request.has_transfer_encoding = true;
  }

  // A page of another site whose name was pointed at the loopback address
  // (DNS rebinding) sends its own name as Host; a page of another origin
  // sends its Origin. Neither gets anything, not even a page with a token.
  const bool host_ok = request.hosts.size() == 1 && support::ascii_iequals(request.hosts.front(), host_);
  bool origin_ok = true;
  // A request without an Origin passes, as a plain page load may send none; if there are several,
  // each one has to match.
  for (const auto& origin : request.origins) origin_ok = origin_ok && support::ascii_iequals(origin, origin_);
  if (!host_ok || !origin_ok) {
    send_forbidden(connection);
    close_gracefully(connection);
    return;
  }
  // Besides refusing forms such as "*" or a full address, this ensures that the path starts with
  // "/", which serve_page relies on when it cuts off the first character.
  if (!request.target.starts_with('/')) {
    send_bad_request(connection, "request target is not a path");
    close_gracefully(connection);
    return;
  }
  request.path = request.target.substr(0, request.target.find_first_of("?#"));

  if (request.path == kInvokePath || request.path == kEventsPath) {
    const bool events = request.path == kEventsPath;
    if (request.method != (events ? "GET" : "POST")) {
      send_error(connection, 405, "method not allowed");
      close_gracefully(connection);
      return;
    }
    std::optional<std::string> label;
    // Two token headers count as none, even if both are right, and end in 403.
    if (request.tokens.size() == 1) label = label_for_token(request.tokens.front());
    if (!label) {
      send_forbidden(connection);
      close_gracefully(connection);
      return;
    }
    if (events) {
      serve_events(connection, *label);
    } else {
      serve_invoke(connection, request, *label);
    }
    return;
  }
  // Other paths under /ipc/ end here and never reach the page files.
  if (request.path.starts_with("/ipc/")) {
    send_error(connection, 404, "not found");
    close_gracefully(connection);
    return;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    send_error(connection, 405, "method not allowed");
    close_gracefully(connection);
    return;
  }
  // The page key, from a window's address or from the cookie its first load left.
  const auto key_in_query = query_parameter(request.target, kPageKeyParameter);
  // Kept apart from key_ok because only a key that came in the address makes serve_page set the
  // cookie; a browser that sent the cookie already has it.
  const bool key_from_query = key_in_query && same_token(*key_in_query, page_key_);
  bool key_ok = key_from_query;
  for (std::string_view value : cookie_values(request.cookies, cookie_name_)) key_ok = key_ok || same_token(value, page_key_);
  if (!key_ok) {
    send_forbidden(connection);
    close_gracefully(connection);
    return;
  }
  serve_page(connection, request, key_from_query);
}

void BrowserTransport::serve_invoke(support::TcpConnection& connection, const Request& request,
                                    const std::string& label) {
  // Refusals go through the draining close, since part of the body may still be on its way.
  auto refuse = [&](std::string_view cause) {
    send_bad_request(connection, cause);
    close_gracefully(connection);
  };
  if (request.has_transfer_encoding) return refuse("a body needs a Content-Length");
  if (request.content_lengths.empty()) return refuse("no Content-Length");
  std::optional<std::uint64_t> length;
  for (const auto& text : request.content_lengths) {
    auto value = support::parse_decimal_u64(text);
    // Repeated lengths are accepted if they agree: "5" and "5" give 5, while "5" and "6" are
    // refused, as is text that is no decimal number.
    if (!value || (length && *length != *value)) return refuse("bad Content-Length");
    length = value;
  }
  // Tested before any reading, so an oversized body is never collected. The default limit is
  // 67174400 bytes, 64 MiB and 64 KiB.
  if (*length > options_.max_body_bytes) {
    return refuse(fmt::format("body larger than {} bytes", options_.max_body_bytes));
  }
  // A placeholder: each path that leaves the block below without returning has replaced it.
  Result<json::Value> parsed = fail("");
  {
    // The raw body is let go once parsed: a large export is not held twice
    // while its command runs.
    auto body = support::read_request_body(connection, request.received, *length, 65536);
    if (!body) return;  // the client stopped sending
    if (body->size() < *length) return refuse("body shorter than its Content-Length");
    parsed = json::parse(*body, ipc_parse_options());
  }
  if (!parsed) return refuse(parsed.error());
  if (!parsed->is_object()) return refuse("body is not a JSON object");
  auto cmd = parsed->find("cmd");
  if (cmd == parsed->end() || !cmd->is_string()) return refuse("cmd is not a string");
  if (cmd->get_ref<const std::string&>().empty()) return refuse("cmd is empty");
  // Whatever the page sent as arguments goes on: the command's own rules judge it.
  json::Value args = json::Value::object();
  // Missing arguments become an empty object. Moving the value out leaves its key in the object,
  // so the cmd iterator found above stays valid.
  if (auto a = parsed->find("args"); a != parsed->end()) args = std::move(*a);

  auto pending = std::make_shared<PendingCall>();
  {
    std::lock_guard hold(mutex_);
    if (stopping_) {
      send_error(connection, 503, "shutting down");
      return;
    }
    pending_.insert(pending);
  }
  // The label comes from the token, never from the body, so a page cannot call as another window.
  // No lock is held here, because the reply may run before invoke returns and takes the call's
  // mutex.
  shell_.invoke(CommandCall{cmd->get<std::string>(), std::move(args), label},
                [pending](Result<json::Value> result) {
                  std::lock_guard hold(pending->mutex);
                  // Only the first reply counts.
                  if (!pending->result) pending->result = std::move(result);
                  pending->answered.notify_all();
                });
  std::optional<Result<json::Value>> result;
  {
    std::unique_lock hold(pending->mutex);
    // Asynchronous commands answer when they are done, however long that takes.
    pending->answered.wait(hold, [&] { return pending->result.has_value() || pending->abandoned; });
    // Stays empty only if stop() abandoned the call before a reply came, which becomes the 503
    // below; a result that arrived in time is still sent.
    result = std::move(pending->result);
  }
  {
    std::lock_guard hold(mutex_);
    pending_.erase(pending);
  }
  if (!result) {
    send_error(connection, 503, "shutting down");
    return;
  }
  // A command that failed still answers 200, with ok false and its error; other statuses are for
  // calls that never got a command's result.
  if (*result) {
    send_json(connection, 200, json::Value{{"ok", true}, {"value", std::move(**result)}});
  } else {
    send_json(connection, 200, json::Value{{"ok", false}, {"error", result->error()}});
  }
}

void BrowserTransport::serve_events(support::TcpConnection& connection, const std::string& label) {
  auto stream = std::make_shared<Stream>(label);
  if (stream->wake_fd < 0) {
    send_error(connection, 503, "no event stream available");
    return;
  }
  {
    std::lock_guard hold(mutex_);
    if (stopping_) return;
    // Counted under the same lock that inserts the stream, so two connections cannot both take the
    // last place. With the default of 4, a window's fifth stream gets 429.
    const auto held = std::count_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s->label == label; });
    if (static_cast<std::size_t>(held) >= options_.max_streams_per_window) {
      // The page tries again later; a page that went away has freed its stream by then.
      send_error(connection, 429, "too many event streams");
      return;
    }
    // Registered before "ready" goes out: whatever is emitted after the page saw it reaches the page.
    streams_.insert(stream);
  }
  // Takes the mutex itself, so it must be called without it; the break inside the loop's locked
  // block releases the lock on its way out.
  auto unregister = [&] {
    std::lock_guard hold(mutex_);
    streams_.erase(stream);
  };
  const std::string ready = "event: ready\ndata: " + json::to_compact(json::Value{{"label", label}}) + "\n\n";
  // No Content-Length is given, because the stream has no known end and lasts until the connection
  // closes.
  if (!send_head(connection, 200, "text/event-stream", std::nullopt, kNoStore) || !connection.send_all(ready)) {
    unregister();
    return;
  }
  // Capped at one hour so the count fits poll's int: the default 15000 stays, 7200000 becomes
  // 3600000.
  const int wait_ms = static_cast<int>(std::min<std::int64_t>(options_.keep_alive_interval.count(), 3'600'000));
  for (;;) {
    std::string batch;
    {
      std::lock_guard hold(mutex_);
      if (stopping_ || stream->dropped) break;
      // The waiting frames are joined into one batch under the lock but sent after it is released,
      // so a slow reader holds up its own thread and not deliver().
      for (auto& frame : stream->queue) batch += frame;
      stream->queue.clear();
    }
    if (batch.empty()) {
      // Woken by a message, by stop, or by the page hanging up.
      std::array<pollfd, 2> fds{pollfd{.fd = connection.native_handle(), .events = POLLRDHUP, .revents = 0},
                                pollfd{.fd = stream->wake_fd, .events = POLLIN, .revents = 0}};
      const int ready_count = ::poll(fds.data(), fds.size(), wait_ms);
      // A signal is no failure: poll gives -1 with both revents still zero, so the loop goes round
      // again at the ready_count test below.
      if (ready_count < 0 && errno != EINTR) break;
      if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) break;
      if ((fds[1].revents & POLLIN) != 0) {
        // The wake is cleared before the queue is read again. A message queued in between leaves a
        // new wake behind, so none is left waiting for the timeout.
        stream->clear_wake();
        continue;
      }
      if (ready_count != 0) continue;
      // Reached only when the wait timed out. A line starting with a colon is a comment in an
      // event stream, which the page ignores, and sending it can reveal a dead connection.
      batch = ": keep-alive\n\n";
    }
    if (!connection.send_all(batch)) break;
  }
  unregister();
}

void BrowserTransport::serve_page(support::TcpConnection& connection, const Request& request, bool set_cookie) {
  // "/{label}/{file}" is a window's page; any other path is served outside every window.
  std::string label;
  std::string rest = request.target;
  const std::string_view path = request.path;
  // For "/pet/index.html?window=pet" the second slash is at 4, so first is "pet" and rest becomes
  // "/index.html?window=pet". "/pet" alone leaves an empty rest, which becomes "/", and "/pet?a=1"
  // becomes "/?a=1".
  const auto slash = path.find('/', 1);
  const std::string first(path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
  if (urls_.contains(first)) {
    label = first;
    rest = request.target.substr(1 + first.size());
    if (rest.empty() || rest.front() != '/') rest.insert(0, "/");
  }
  const AssetResponse response = shell_.serve(label, rest);
  std::string content_type = "application/octet-stream";
  std::string extra;
  for (const auto& [name, value] : response.headers) {
    // Taken out of the list because send_head writes Content-Type itself and it would otherwise
    // appear twice.
    if (support::ascii_iequals(name, "Content-Type")) {
      content_type = value;
    } else {
      extra += name + ": " + value + "\r\n";
    }
  }
  // A page carries its window's token, which changes with every start.
  extra += kNoStore;
  if (set_cookie) {
    // HttpOnly hides the key from scripts, SameSite=Strict keeps it off requests started by other
    // sites, and Path=/ lets it serve every window's files. With no expiry given, it is a session
    // cookie.
    extra += fmt::format("Set-Cookie: {}={}; Path=/; HttpOnly; SameSite=Strict\r\n", cookie_name_, page_key_);
  }
  if (!send_head(connection, response.status, content_type, response.body.size(), extra)) return;
  // HEAD gets the same head as GET, with the length of the full body, but no body.
  if (request.method == "GET") (void)connection.send_all(response.body);
}

}  // namespace tovik::shell
