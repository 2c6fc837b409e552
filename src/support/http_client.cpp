/*
 * Carries out HTTP requests over a libcurl that is opened at run time, and delivers the body to
 * memory, a file or a sink. The three send methods only pick a target and meet in run, which makes
 * one libcurl transfer per hop and follows redirects itself. During a transfer the callbacks feed
 * a Transfer: header lines build up the response, the end of the final head decides where the body
 * goes, and body chunks follow. A callback stops a transfer by returning a short count or a
 * non-zero value, after noting the reason in the Transfer, so run reads those notes before
 * libcurl's own code. A client reuses one easy handle for its requests, so two threads must not
 * send through it at once.
 */
#include "support/http_client.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>

namespace tovik::support {
namespace {

// A policy that never refuses must still not let a server loop the client forever.
constexpr std::size_t kRedirectCeiling = 20;

// Independent of the locale, and bytes outside A to Z come back unchanged, so header names compare
// the same everywhere.
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Line ends are cut only at the back, so a raw header line ending in CR LF comes out clean and the
// blank line that closes a head becomes empty, which is how header_line recognises it.
std::string_view trim_ows(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The whole trimmed text has to be one decimal number: "42 " gives 42, while "", "-1", "12a" and a
// value too large for 64 bits give nothing.
std::optional<std::uint64_t> parse_u64(std::string_view s) noexcept {
  s = trim_ows(s);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

// The first byte of a "Content-Range: bytes {first}-{last}/{size}" header.
std::optional<std::uint64_t> content_range_first(std::string_view value) noexcept {
  value = trim_ows(value);
  constexpr std::string_view unit = "bytes ";
  if (value.size() < unit.size() || !iequals(value.substr(0, unit.size()), unit)) return std::nullopt;
  value.remove_prefix(unit.size());
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return parse_u64(value.substr(0, dash));
}

// Other 3xx codes, such as 300 and 304, are not followed and reach the caller as ordinary replies.
bool is_redirect_status(std::uint16_t status) noexcept {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(const Url& a, const Url& b) noexcept {
  return a.scheme() == b.scheme() && a.host_text() == b.host_text() && a.port() == b.port();
}

bool is_http_scheme(const Url& url) noexcept { return url.scheme() == "http" || url.scheme() == "https"; }

// libcurl, with the TLS, directory and authentication libraries it brings,
// is opened with the first client: a program that never makes a request
// never maps them.
struct Curl {
  // The types come from curl's header, so calls through the pointers are checked like direct ones.
  // The option setter is variadic, however, so its arguments must already have the type libcurl
  // reads, hence the L suffixes and casts to long in run.
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The opened and initialised library, or why it is not there. Once opened it stays for the process.
const Result<Curl>& curl_library() {
  // A function-local static is initialised once even when several threads arrive together, which
  // also keeps the global initialisation to a single call. A failure is kept as well: later calls
  // return the same error without trying again.
  static const Result<Curl> library = []() -> Result<Curl> {
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = ::dlerror();
      return fail(fmt::format("open libcurl: {}", why != nullptr ? why : "not found"));
    }
    Curl c;
    std::string missing;
    // Looks up one function and remembers the name if it is absent; with several absent, the last
    // one is reported.
    auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(lib, name));
      if (slot == nullptr) missing = name;
    };
    bind(c.global_init, "curl_global_init");
    bind(c.easy_init, "curl_easy_init");
    bind(c.easy_cleanup, "curl_easy_cleanup");
    bind(c.easy_reset, "curl_easy_reset");
    bind(c.easy_setopt, "curl_easy_setopt");
    bind(c.easy_perform, "curl_easy_perform");
    bind(c.easy_strerror, "curl_easy_strerror");
    bind(c.slist_append, "curl_slist_append");
    bind(c.slist_free_all, "curl_slist_free_all");
    // Must come before the first call through the table, since an absent function is a null
    // pointer.
    if (!missing.empty()) return fail(fmt::format("open libcurl: it has no {}", missing));
    if (const CURLcode init = c.global_init(CURL_GLOBAL_DEFAULT); init != CURLE_OK) {
      return fail(fmt::format("curl_global_init: {}", c.easy_strerror(init)));
    }
    return c;
  }();
  return library;
}

// Only reached with a client made, so with the library open.
const Curl& curl() { return *curl_library(); }

HttpError make_error(HttpErrorKind kind, std::string message) {
  return HttpError{.kind = kind, .message = std::move(message)};
}

struct SlistDeleter {
  // Frees the whole chain, so a Slist must hold the head of the list.
  void operator()(curl_slist* list) const noexcept { curl().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

class Fd {
 public:
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  // Closes the descriptor held so far before taking the new one; without an argument it only
  // closes, and -1 stands for holding none.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

// ---- headers ---------------------------------------------------------------

void HttpHeaders::add(std::string name, std::string value) {
  entries_.push_back({std::move(name), std::move(value)});
}

void HttpHeaders::set(std::string name, std::string value) {
  // Drops all entries of that name, whatever their case, so exactly one remains, placed at the
  // end. It has to run before the name is moved from.
  remove(name);
  add(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(entries_, [&](const HttpHeader& h) { return iequals(h.name, name); });
}

// With duplicates the first entry wins. The view points into the stored value, so it must not be
// used after the headers change.
std::optional<std::string_view> HttpHeaders::find(std::string_view name) const {
  for (const HttpHeader& h : entries_) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::vector<std::string_view> HttpHeaders::find_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const HttpHeader& h : entries_) {
    if (iequals(h.name, name)) values.push_back(h.value);
  }
  return values;
}

// Accepts the characters of an HTTP token. The request method is checked with it too, as it
// follows the same rule.
bool is_valid_header_name(std::string_view text) noexcept {
  if (text.empty()) return false;
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  for (const char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_valid_header_value(std::string_view text) noexcept {
  // Reading the bytes as unsigned keeps those from 0x80 up out of the control range, so they pass.
  // CR and LF are refused because they would end the line and begin another header; a tab is
  // refused as well.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// ---- one transfer ------------------------------------------------------------

struct HttpClient::Target {
  // The order matters: run casts the kind to an int, and Transfer compares it with 0, 1 and 2.
  enum class Kind { memory, file, sink };
  Kind kind = Kind::memory;
  // Borrowed from the caller of the send method, and only needed while run works.
  const std::filesystem::path* path = nullptr;
  const HttpBodySink* sink = nullptr;
};

namespace {

// The state of one hop of a request: one libcurl perform.
struct Transfer {
  const HttpRequest* request = nullptr;
  HttpClient* client = nullptr;
  bool follow_redirects = false;
  bool is_head = false;
  // The range asked of this hop (redirects keep it).
  std::optional<ByteRange> range;

  // What the callbacks learn.
  HttpResponse response;
  // Set once the final head is in. From then on header lines count as trailers, and the body
  // timeout replaces the head timeout.
  bool head_done = false;
  std::chrono::steady_clock::time_point head_deadline;  // when head_timeout is set
  std::chrono::steady_clock::time_point head_at;
  bool head_timed_out = false;
  bool body_timed_out = false;
  bool stopped_for_redirect = false;
  bool ended_at_head = false;
  bool body_to_target = false;
  // The resume offset of a partial reply, otherwise 0. Size limits are measured from it, so they
  // cover the whole resource and not just the part sent now.
  std::uint64_t limit_base = 0;
  // The declared length of this reply's body, without the resume offset; unset when the server
  // gave none or no body is due.
  std::optional<std::uint64_t> expected;
  std::optional<HttpError> failure;
  std::optional<Sha256> hasher;
  Fd fd;

  // Where a 2xx body goes.
  int target_kind = 0;  // 0 memory, 1 file, 2 sink
  const std::filesystem::path* path = nullptr;
  const HttpBodySink* sink = nullptr;

  // Returns false so that a caller can pass it straight up to the libcurl callback, which then
  // aborts the transfer; run finds the recorded error afterwards.
  bool fail(HttpErrorKind kind, std::string message) {
    failure = make_error(kind, std::move(message));
    return false;
  }

  // Called when a 2xx head is complete, so a refused request or a failed connection leaves an
  // existing file untouched.
  bool open_file() {
    if (response.resumed) {
      // Without O_CREAT on purpose of the resume: the earlier bytes must already be there, and a
      // file that does not exist is an error.
      const int fd_value = ::open(path->c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_value < 0) return fail(HttpErrorKind::file_open, errno_text(errno));
      fd.reset(fd_value);
      struct stat info {};
      if (::fstat(fd.get(), &info) != 0) return fail(HttpErrorKind::file_open, errno_text(errno));
      const std::uint64_t first = range->first;
      // A shorter file would get a gap of zeros between its end and the resumed bytes. A file of
      // 300 bytes with offset 500 is refused here.
      if (static_cast<std::uint64_t>(info.st_size) < first) {
        return fail(HttpErrorKind::file_open,
                    fmt::format("the file holds {} bytes, fewer than the resume offset {}",
                                info.st_size, first));
      }
      // Bytes beyond the offset would otherwise sit behind the resumed body.
      if (::ftruncate(fd.get(), static_cast<off_t>(first)) != 0 ||
          ::lseek(fd.get(), 0, SEEK_END) < 0) {
        return fail(HttpErrorKind::file_open, errno_text(errno));
      }
      return true;
    }
    // Also taken when a range was asked for but the server answered with another 2xx status than
    // 206: the file is then emptied and written from its start.
    const int fd_value = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_value < 0) return fail(HttpErrorKind::file_create, errno_text(errno));
    fd.reset(fd_value);
    return true;
  }

  bool write_file(const char* data, std::size_t size) {
    while (size > 0) {
      // A write may take fewer bytes than offered, so the loop moves on by what was taken and
      // repeats a call that a signal interrupted.
      const ssize_t n = ::write(fd.get(), data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(HttpErrorKind::file_write, errno_text(errno));
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Decides, once the final head is in, what becomes of the body.
  bool head_complete() {
    head_done = true;
    head_at = std::chrono::steady_clock::now();
    const std::uint16_t status = response.status;
    // Tested first, so a followed redirect never reaches end_at_status, the sink or the file.
    // Returning false makes libcurl report an error, which run expects when this flag is set.
    if (follow_redirects && is_redirect_status(status) && response.headers.contains("Location")) {
      stopped_for_redirect = true;
      return false;
    }
    if (request->end_at_status && request->end_at_status(status)) {
      ended_at_head = true;
      return false;
    }
    response.resumed = range.has_value() && status == 206;
    if (response.resumed) {
      // A partial reply from another offset would corrupt the joined result, so it is refused. A
      // 206 without this header is accepted as it is.
      if (const auto content_range = response.headers.find("Content-Range")) {
        const auto first = content_range_first(*content_range);
        if (!first || *first != range->first) {
          return fail(HttpErrorKind::bad_reply,
                      fmt::format("partial reply \"{}\" does not start at byte {}", *content_range,
                                  range->first));
        }
      }
      limit_base = range->first;
    }
    // A reply to HEAD, and a 304, may name the length of a body that is not sent; it must not
    // count as expected.
    const bool has_body = !is_head && status != 204 && status != 304;
    if (has_body) {
      if (const auto length = response.headers.find("Content-Length")) expected = parse_u64(*length);
    }
    // Refuses an oversized reply before any body byte is handled. With offset 1000 and a declared
    // length of 500, 1500 is compared with the limit.
    if (expected && request->max_body_bytes && limit_base + *expected > *request->max_body_bytes) {
      return fail(HttpErrorKind::too_large,
                  fmt::format("the reply declares {} bytes, more than the limit of {}",
                              limit_base + *expected, *request->max_body_bytes));
    }
    // Bodies of other statuses collect in the response's memory even for a file or sink target, so
    // an error page never replaces the file's content.
    body_to_target = target_kind != 0 && status >= 200 && status <= 299;
    if (!body_to_target) return true;
    if (target_kind == 1) return open_file();
    if (sink->on_head) {
      if (auto status_ok = sink->on_head(response); !status_ok) {
        return fail(HttpErrorKind::sink, std::move(status_ok.error()));
      }
    }
    return true;
  }

  bool header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      // A new head (after a 100 Continue, for one) replaces what came before.
      response.headers = HttpHeaders();
      response.status = 0;
      const std::size_t space = line.find(' ');
      // Needs three characters after the first space: in "HTTP/1.1 200 OK" the space is at index 8
      // and the code is read from 9 to 11. If that fails the status stays 0.
      if (space != std::string_view::npos && line.size() >= space + 4) {
        std::uint16_t code = 0;
        const char* first = line.data() + space + 1;
        const auto [end, ec] = std::from_chars(first, first + 3, code);
        if (ec == std::errc() && end == first + 3) response.status = code;
      }
      return true;
    }
    if (head_done) return true;  // trailers after a chunked body
    if (trim_ows(line).empty()) {
      // An interim head is not the reply; the final head follows and starts afresh at its own
      // status line.
      if (response.status >= 100 && response.status < 200) return true;
      return head_complete();
    }
    if ((line.front() == ' ' || line.front() == '\t') && !response.headers.empty()) {
      // An obsolete folded line continues the previous value.
      auto& last = const_cast<HttpHeader&>(response.headers.entries().back());
      last.value += ' ';
      last.value += trim_ows(line);
      return true;
    }
    const std::size_t colon = line.find(':');
    // A line without a colon is skipped and does not fail the transfer.
    if (colon == std::string_view::npos) return true;
    response.headers.add(std::string(trim_ows(line.substr(0, colon))),
                         std::string(trim_ows(line.substr(colon + 1))));
    return true;
  }

  bool body_bytes(const char* data, std::size_t size) {
    // Counted before the check, and the check comes before storing, so the chunk that crosses the
    // limit is not kept. With offset 600 and limit 1000, 400 bytes pass and the 401st fails. This
    // also covers replies that declare no length.
    response.body_bytes += size;
    if (request->max_body_bytes && limit_base + response.body_bytes > *request->max_body_bytes) {
      return fail(HttpErrorKind::too_large,
                  fmt::format("the reply exceeds the limit of {} bytes", *request->max_body_bytes));
    }
    // Covers only the bytes of this reply; on a resumed download the part already in the file is
    // not included.
    if (hasher) hasher->update(std::string_view(data, size));
    if (!body_to_target) {
      response.body.append(data, size);
    } else if (target_kind == 1) {
      if (!write_file(data, size)) return false;
    } else {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
      if (auto ok = sink->on_data(std::span<const std::uint8_t>(bytes, size)); !ok) {
        return fail(HttpErrorKind::sink, std::move(ok.error()));
      }
    }
    // Reported after the chunk was stored or handed over. The count leaves out the resume offset,
    // as the expected length does.
    if (request->on_progress) {
      request->on_progress(HttpProgress{.received = response.body_bytes, .expected = expected});
    }
    return true;
  }
};

// libcurl passes one complete header line at a time, not null-terminated. Any answer other than
// the full count aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  return transfer->header_line(std::string_view(data, n)) ? n : 0;
}

// Enforces head_timeout and body_timeout; a non-zero answer aborts the transfer.
int on_progress_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // libcurl calls this at its own pace, about once a second when nothing moves, so a timeout can
  // be noticed somewhat late.
  const auto now = std::chrono::steady_clock::now();
  if (!transfer->head_done) {
    if (transfer->request->head_timeout.count() > 0 && now >= transfer->head_deadline) {
      transfer->head_timed_out = true;
      return 1;
    }
  } else if (transfer->request->body_timeout.count() > 0 &&
             now >= transfer->head_at + transfer->request->body_timeout) {
    transfer->body_timed_out = true;
    return 1;
  }
  return 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  return transfer->body_bytes(data, n) ? n : 0;
}

// Runs before anything is sent and reports the first problem found. The quoted texts are printed
// escaped, so control characters in them stay visible in the message.
HttpResult<void> validate(const HttpRequest& request) {
  if (!is_http_scheme(request.url)) {
    return std::unexpected(make_error(HttpErrorKind::invalid_request,
                                      fmt::format("unsupported scheme: {}", request.url.scheme())));
  }
  if (!is_valid_header_name(request.method)) {
    return std::unexpected(make_error(HttpErrorKind::invalid_request,
                                      fmt::format("invalid method: {:?}", request.method)));
  }
  for (const HttpHeader& h : request.headers.entries()) {
    if (!is_valid_header_name(h.name)) {
      return std::unexpected(make_error(HttpErrorKind::invalid_request,
                                        fmt::format("invalid header name: {:?}", h.name)));
    }
    if (!is_valid_header_value(h.value)) {
      return std::unexpected(make_error(HttpErrorKind::invalid_request,
                                        fmt::format("invalid value of header {}", h.name)));
    }
  }
  return {};
}

}  // namespace

// ---- client ------------------------------------------------------------------

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  // Each client passes through here, which is what lets later code use the library table without
  // checking it.
  const Result<Curl>& library = curl_library();
  if (!library) return std::unexpected(library.error());
  CURL* handle = library->easy_init();
  if (handle == nullptr) return fail("curl_easy_init: could not create a transfer handle");
  return HttpClient(handle, std::move(options));
}

HttpClient::HttpClient(CURL* handle, HttpClientOptions options)
    : handle_(handle), options_(std::move(options)) {}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), options_(std::move(other.options_)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    // The handle held so far is released before it is overwritten. A non-null handle also means
    // the library is open.
    if (handle_ != nullptr) curl().easy_cleanup(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    options_ = std::move(other.options_);
  }
  return *this;
}

HttpClient::~HttpClient() {
  if (handle_ != nullptr) curl().easy_cleanup(handle_);
}

HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request) {
  Target target;
  return run(request, target);
}

HttpResult<HttpResponse> HttpClient::send_to_file(const HttpRequest& request,
                                                  const std::filesystem::path& path) {
  Target target{.kind = Target::Kind::file, .path = &path};
  return run(request, target);
}

HttpResult<HttpResponse> HttpClient::send_to_sink(const HttpRequest& request,
                                                  const HttpBodySink& sink) {
  // body_bytes calls on_data without a check, so it is required here; on_head may be left out.
  if (!sink.on_data) {
    return std::unexpected(make_error(HttpErrorKind::invalid_request, "sink without on_data"));
  }
  Target target{.kind = Target::Kind::sink, .sink = &sink};
  return run(request, target);
}

// Each pass of the loop is one hop with a new Transfer. It ends by returning the reply or an
// error, or by adding the redirect's target to the list and going round again.
HttpResult<HttpResponse> HttpClient::run(const HttpRequest& request, Target& target) {
  if (auto valid = validate(request); !valid) return std::unexpected(std::move(valid.error()));
  const Curl& lib = curl();

  using Clock = std::chrono::steady_clock;
  // Both deadlines are fixed before the first hop, so redirects share one budget and do not
  // restart it. They are consulted only when their timeout is above zero.
  const auto deadline = Clock::now() + request.total_timeout;
  const auto deadline_for_head = Clock::now() + request.head_timeout;

  // What changes from hop to hop.
  std::string method = request.method;
  std::string body = request.body;
  HttpHeaders headers = request.headers;
  if (request.range) {
    // First 500 and last 999 give "bytes=500-999", and no last gives "bytes=500-". Any Range
    // header of the caller is replaced.
    headers.set("Range", request.range->last
                             ? fmt::format("bytes={}-{}", request.range->first, *request.range->last)
                             : fmt::format("bytes={}-", request.range->first));
  }
  // The addresses requested so far, the current one last; the redirect policy receives it and its
  // length bounds the hops.
  std::vector<Url> requested{request.url};

  for (;;) {
    const Url& current = requested.back();
    Transfer transfer;
    transfer.request = &request;
    // Without a policy a redirect is not followed but returned to the caller as the reply.
    transfer.follow_redirects = static_cast<bool>(options_.redirect_policy);
    transfer.is_head = method == "HEAD";
    transfer.range = request.range;
    transfer.target_kind = static_cast<int>(target.kind);
    transfer.path = target.path;
    transfer.sink = target.sink;
    transfer.response.url = current;
    transfer.head_deadline = deadline_for_head;
    if (request.compute_sha256) transfer.hasher.emplace();

    // libcurl keeps only a pointer to this list, so it must live until the transfer has ended.
    Slist list;
    const auto append = [&](const std::string& line) {
      // Returns the head of the extended list, or null with the old list intact, which is then
      // still freed. Ownership is released before the reset because the head is usually the same
      // pointer, and resetting first would free the list just extended.
      curl_slist* next = lib.slist_append(list.get(), line.c_str());
      if (next == nullptr) throw std::bad_alloc();
      (void)list.release();
      list.reset(next);
    };
    for (const HttpHeader& h : headers.entries()) {
      // "Name:" would remove a header of libcurl's; "Name;" sends it empty.
      append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    // A waiting "100-continue" handshake only delays bodies of any size.
    if (!headers.contains("Expect")) append("Expect:");

    // These three methods send a body even when it is empty, so the server is told a length of 0.
    const bool sends_body = method == "POST" || method == "PUT" || method == "PATCH" || !body.empty();
    // libcurl would label a body as a form otherwise.
    if (sends_body && !headers.contains("Content-Type")) append("Content-Type:");

    CURL* h = handle_;
    lib.easy_reset(h);  // keeps the connection cache
    // libcurl writes into this local buffer, so it is detached right after the transfer; the
    // handle outlives it.
    char error_text[CURL_ERROR_SIZE] = {};
    // The fragment is meant for the client and is not sent to a server.
    const std::string url_text = current.href_without_fragment();
    lib.easy_setopt(h, CURLOPT_URL, url_text.c_str());
    lib.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the loop, since the policy, the method change and the removal of
    // credentials have to happen between hops.
    lib.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which is unsafe in a program with several
    // threads.
    lib.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Loopback never goes through a proxy from the environment.
    lib.easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    // A proxy's answer to CONNECT would otherwise reach on_header and be taken for the reply's
    // head.
    lib.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    lib.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    lib.easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
    lib.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    lib.easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    lib.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    lib.easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    lib.easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    if (request.connect_timeout.count() > 0) {
      lib.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    }
    if (request.total_timeout.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Checked here because libcurl reads a timeout of 0 as no limit. Of 30000 ms with 12000 used
      // by earlier hops, 18000 are passed on.
      if (left.count() <= 0) {
        return std::unexpected(HttpError{
            .kind = HttpErrorKind::network,
            .message = fmt::format("timed out after {} ms", request.total_timeout.count()),
            .timed_out = true});
      }
      lib.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    if (request.head_timeout.count() > 0 || request.body_timeout.count() > 0) {
      if (request.head_timeout.count() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_for_head - Clock::now());
        if (left.count() <= 0) {
          return std::unexpected(HttpError{
              .kind = HttpErrorKind::network,
              .message = fmt::format("no reply within {} ms", request.head_timeout.count()),
              .timed_out = true});
        }
        // libcurl keeps the connect phase to the time left exactly.
        if (request.connect_timeout.count() == 0 || left < request.connect_timeout) {
          lib.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));
        }
      }
      lib.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress_tick);
      lib.easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
      // libcurl calls the progress function only when this is switched off.
      lib.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    // Comes before the body case, so a HEAD request never sends one. Changing only the method's
    // name would leave libcurl waiting for a body.
    if (transfer.is_head) {
      lib.easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (sends_body) {
      // The data is not copied, so the string must stay unchanged during the transfer. Its size is
      // given explicitly, so zero bytes in it are sent too.
      lib.easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
      lib.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      // Setting the fields already makes the request a POST; this only replaces the method's name.
      if (method != "POST") lib.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
      lib.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      lib.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const CURLcode code = lib.easy_perform(h);
    lib.easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    transfer.fd.reset();

    // Looked at first, because a callback's refusal shows up in libcurl's code only as a general
    // write error.
    if (transfer.failure) return std::unexpected(std::move(*transfer.failure));

    if (transfer.stopped_for_redirect) {
      // The header is present: head_complete sets the flag only when it is. A relative location is
      // resolved against the current address.
      const std::string_view location = *transfer.response.headers.find("Location");
      auto next = Url::parse(location, &current);
      if (!next) {
        return std::unexpected(make_error(
            HttpErrorKind::redirect, fmt::format("invalid redirect location: {}", next.error())));
      }
      if (auto allowed = options_.redirect_policy(*next, requested); !allowed) {
        return std::unexpected(make_error(HttpErrorKind::redirect, std::move(allowed.error())));
      }
      if (!is_http_scheme(*next)) {
        return std::unexpected(make_error(
            HttpErrorKind::redirect, fmt::format("redirect to unsupported scheme: {}", next->scheme())));
      }
      // The list holds one entry before the first redirect, so 20 redirects are followed and the
      // 21st is refused.
      if (requested.size() > kRedirectCeiling) {
        return std::unexpected(make_error(HttpErrorKind::redirect, "too many redirects"));
      }
      const std::uint16_t status = transfer.response.status;
      // As browsers do: 303 turns everything but HEAD into GET, 301 and 302 turn POST into GET.
      if ((status == 303 && method != "GET" && method != "HEAD") ||
          ((status == 301 || status == 302) && method == "POST")) {
        // 307 and 308 do not get here and repeat the method and body. The headers removed below
        // describe the body that is dropped.
        method = "GET";
        body.clear();
        for (const char* name : {"Content-Type", "Content-Length", "Content-Encoding",
                                 "Content-Language", "Content-Location"}) {
          headers.remove(name);
        }
      }
      // Credentials stay with the origin they were given for.
      if (!same_origin(current, *next)) headers.remove("Authorization");
      // Must be the last step: growing the list may move its elements, which leaves the reference
      // to the current address dangling.
      requested.push_back(std::move(*next));
      continue;
    }

    if (transfer.ended_at_head) {
      transfer.response.body_complete = false;
      return std::move(transfer.response);
    }
    // Comes before the timeout checks, so a body cut off by a timeout is also returned with what
    // had arrived. The hash is not filled in for such a reply.
    if (code != CURLE_OK && transfer.head_done && request.keep_broken_body) {
      transfer.response.body_complete = false;
      return std::move(transfer.response);
    }
    // The two flags are tested before libcurl's code, which would only say that a callback aborted
    // the transfer.
    if (transfer.head_timed_out) {
      return std::unexpected(HttpError{.kind = HttpErrorKind::network,
                                       .message = fmt::format("no reply within {} ms", request.head_timeout.count()),
                                       .timed_out = true});
    }
    if (transfer.body_timed_out) {
      return std::unexpected(HttpError{
          .kind = HttpErrorKind::network,
          .message = fmt::format("the reply's body took longer than {} ms", request.body_timeout.count()),
          .timed_out = true});
    }
    // The detailed text is preferred; libcurl does not fill the buffer for every error, and then
    // the code's general description is used.
    if (code != CURLE_OK) {
      return std::unexpected(HttpError{
          .kind = HttpErrorKind::network,
          .message = error_text[0] != '\0' ? std::string(error_text) : lib.easy_strerror(code),
          .timed_out = code == CURLE_OPERATION_TIMEDOUT});
    }
    if (!transfer.head_done) {
      // No head at all is no HTTP reply.
      return std::unexpected(make_error(HttpErrorKind::network, "the server sent no reply head"));
    }
    if (transfer.hasher) transfer.response.sha256 = transfer.hasher->finish();
    return std::move(transfer.response);
  }
}

}  // namespace tovik::support
