// The program's one blocking HTTP client (over libcurl). It follows redirects
// itself, so that every hop passes the caller's redirect policy and a bearer
// token never travels to another host or port; it bounds what a reply may
// deliver while it arrives, and streams large bodies to a file or a sink.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "support/sha256.hpp"
#include "support/url.hpp"

typedef void CURL;

namespace tovik::support {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Headers in the order they were given or received; names compare without
// regard to ASCII case.
class HttpHeaders {
 public:
  void add(std::string name, std::string value);
  // Replaces every header of that name with one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  // The first header of that name.
  std::optional<std::string_view> find(std::string_view name) const;
  std::vector<std::string_view> find_all(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }

  const std::vector<HttpHeader>& entries() const noexcept { return entries_; }
  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }

 private:
  std::vector<HttpHeader> entries_;
};

// A "Range: bytes={first}-{last}" request; without `last`, everything from `first`.
struct ByteRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};

struct HttpProgress {
  // Body bytes of the current reply so far (not counting a resume offset).
  std::uint64_t received = 0;
  // The reply's Content-Length, when it declared one.
  std::optional<std::uint64_t> expected;
};

struct HttpRequest {
  std::string method = "GET";
  Url url;
  HttpHeaders headers;
  std::string body;
  // Zero: libcurl's own connect limit. Applies to every connection of the request.
  std::chrono::milliseconds connect_timeout{0};
  // Zero: none. Covers the whole send, every redirect and the body included.
  std::chrono::milliseconds total_timeout{0};
  // Zero: none. From the start of the send until the head of the reply that is
  // not a followed redirect has arrived; every hop counts in. Checked whenever
  // libcurl reports progress, so it may be passed by up to a second.
  std::chrono::milliseconds head_timeout{0};
  // Zero: none. From that head until its body is complete; checked likewise.
  std::chrono::milliseconds body_timeout{0};
  // When the transfer fails once that head is in (a broken connection, the body
  // timeout), answer the response with body_complete false and the bytes that
  // came, instead of an error. For callers that judge a reply by its status and
  // must not send the request again once a server has answered it.
  bool keep_broken_body = false;
  std::optional<ByteRange> range;
  // The largest body accepted. Counted on the current reply only; for a 206
  // reply to a ranged request the range's first byte counts in as well, so the
  // limit bounds the whole resource as a resumed file will hold it. A declared
  // Content-Length beyond it fails before any byte is delivered.
  std::optional<std::uint64_t> max_body_bytes;
  // Digest the body bytes of the final reply as they arrive.
  bool compute_sha256 = false;
  // Called after every piece of the final reply's body.
  std::function<void(const HttpProgress&)> on_progress;
  // Asked once the final head is in: when it answers true, the transfer ends
  // there and the response comes back with that head and body_complete false,
  // no byte of its body read. For a caller that has its answer in the status.
  std::function<bool(std::uint16_t status)> end_at_status;
};

// The head of the reply that is not a followed redirect.
struct HttpResponseHead {
  std::uint16_t status = 0;
  HttpHeaders headers;
  // The URL that answered (the request's own, or the last redirect target).
  Url url;
  // True when this is a 206 answer to a ranged request: the body continues the
  // resource at the range's first byte. Otherwise the body is the resource from
  // its first byte, whatever was asked for.
  bool resumed = false;
};

struct HttpResponse : HttpResponseHead {
  // The body when it is read into memory; for send_to_file and send_to_sink
  // only the body of a reply outside 2xx (an error page) lands here.
  std::string body;
  // Body bytes received in this reply.
  std::uint64_t body_bytes = 0;
  // SHA-256 of those bytes, when the request asked for it.
  std::optional<Sha256Digest> sha256;
  // False under keep_broken_body when the body ended early, and when
  // end_at_status ended the transfer at the head.
  bool body_complete = true;
};

enum class HttpErrorKind {
  invalid_request,  // refused before sending: a header with a control byte, a bad method, not http(s)
  network,          // libcurl failed: name lookup, connection, TLS, timeout, a broken transfer
  redirect,         // the redirect policy refused a redirect, or its Location is not a URL
  too_large,        // the body exceeds max_body_bytes (declared or received)
  bad_reply,        // a 206 reply that does not start at the requested byte
  file_create,      // send_to_file: the target could not be created or emptied
  file_open,        // send_to_file: the target could not be opened to resume
  file_write,       // send_to_file: writing the target failed
  sink,             // the caller's sink refused the body
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::network;
  // libcurl's description, the policy's message, or the system's error text.
  std::string message;
  // A network failure caused by connect_timeout or total_timeout.
  bool timed_out = false;
};

template <typename T>
using HttpResult = std::expected<T, HttpError>;

// Decides whether to follow a redirect to `target` (already resolved against
// the URL that answered); `requested` holds the URLs of this request so far,
// the original first. An error ends the request with HttpErrorKind::redirect.
using RedirectPolicy =
    std::function<Status(const Url& target, std::span<const Url> requested)>;

// Receives the body of a 2xx reply. `on_head` (optional) comes first, once the
// head has arrived; a reply with resumed == false starts the resource afresh.
struct HttpBodySink {
  std::function<Status(const HttpResponseHead& head)> on_head;
  std::function<Status(std::span<const std::uint8_t> bytes)> on_data;
};

struct HttpClientOptions {
  // Without a policy, redirects are not followed: the 3xx reply is returned.
  RedirectPolicy redirect_policy;
};

// One client per thread: it keeps one libcurl handle, whose connections are
// reused by the client's later requests. Safe to create on any thread.
class HttpClient {
 public:
  static Result<HttpClient> create(HttpClientOptions options = {});

  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // The body is read into memory.
  HttpResult<HttpResponse> send(const HttpRequest& request);
  // A 2xx body goes to `path`: appended at range.first (the file cut to that
  // length) when the reply is resumed, else the file is created or emptied. A
  // file shorter than range.first cannot be resumed (file_open). The file is
  // touched only once a 2xx head has passed the size check, and is left as far
  // as it got when the transfer fails, so that it can be resumed.
  HttpResult<HttpResponse> send_to_file(const HttpRequest& request,
                                        const std::filesystem::path& path);
  // A 2xx body goes to the sink.
  HttpResult<HttpResponse> send_to_sink(const HttpRequest& request, const HttpBodySink& sink);

 private:
  struct Target;
  explicit HttpClient(CURL* handle, HttpClientOptions options);
  HttpResult<HttpResponse> run(const HttpRequest& request, Target& target);

  CURL* handle_ = nullptr;
  HttpClientOptions options_;
};

// Whether `text` may stand in a request as a header name (an HTTP token) or value
// (no control byte at all: none of 0x00-0x1F nor 0x7F).
bool is_valid_header_name(std::string_view text) noexcept;
bool is_valid_header_value(std::string_view text) noexcept;

}  // namespace tovik::support
