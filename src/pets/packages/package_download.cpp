// The download loop over the blocking HTTP client. The body goes through a
// sink rather than the client's own file target, so that this loop alone
// decides what counts as held: only bytes this download wrote.
#include "pets/packages/package_download.hpp"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "support/url/url_policy.hpp"
#include "support/http_client.hpp"

namespace tovik::pets {

namespace {

// Supplies the words for the error text only; a code outside the list, such as 599, gets the
// default.
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// The file side of one download: which file is open, and how many bytes of
// the resource it holds.
class DownloadFile {
 public:
  // The path and the file services are kept as references, so both must outlive this object.
  DownloadFile(const std::filesystem::path& path, platform::FileServices& files, std::uint64_t max_bytes)
      : path_(path), files_(files), max_bytes_(max_bytes) {}

  std::uint64_t held() const { return held_; }

  // Runs when a reply's head arrives and decides whether its body continues the file or replaces
  // it.
  Status start(const support::HttpResponseHead& head) {
    // The handle of an earlier attempt is dropped before the same path is opened again.
    file_.reset();
    if (head.resumed && held_ > 0) {
      auto file = files_.open_for_append(path_);
      if (!file) return fail(fmt::format("open tmp file: {}", file.error().text()));
      file_ = std::move(*file);
      return {};
    }
    // A reply that is not a resumed one carries the resource from its first byte, so earlier bytes
    // no longer count. If 4000 were held, the count returns to 0 and the file is created anew.
    held_ = 0;
    auto file = files_.create_for_writing(path_);
    if (!file) return fail(fmt::format("create tmp file: {}", file.error().text()));
    file_ = std::move(*file);
    return {};
  }

  Status write(std::span<const std::uint8_t> bytes) {
    // The limit covers the bytes of all attempts together and is checked before writing. With a
    // limit of 100 and 60 held, a block of 40 fits, while one of 41 is refused whole.
    if (held_ + bytes.size() > max_bytes_) {
      return fail(std::string(kPackageTooLarge));
    }
    auto written = platform::write_all(
        *file_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) return fail(fmt::format("write tmp file: {}", written.error().text()));
    // Counted only after the full block is written, because the next attempt asks for the rest
    // starting at this number.
    held_ += bytes.size();
    return {};
  }

  Status finish() {
    if (!file_) return {};
    // Closing can still report a failed write, so its result decides whether the download
    // succeeded. The handle is released either way.
    auto closed = file_->close();
    file_.reset();
    if (!closed) return fail(fmt::format("write tmp file: {}", closed.error().text()));
    return {};
  }

  // Lets go of the handle but keeps the count, which is what allows the next attempt to resume.
  void abandon() { file_.reset(); }

 private:
  const std::filesystem::path& path_;
  platform::FileServices& files_;
  const std::uint64_t max_bytes_;
  std::unique_ptr<platform::WritableFile> file_;
  std::uint64_t held_ = 0;
};

}  // namespace

std::string http_status_line_text(std::uint16_t status) {
  return fmt::format("{} {}", status, reason_phrase(status));
}

Status download_package(const support::Url& url, const std::filesystem::path& path,
                        const PackageDownloadOptions& options) {
  auto client = support::HttpClient::create({.redirect_policy = &support::url::check_redirect_target});
  if (!client) return fail(fmt::format("http client: {}", client.error()));

  // Created outside the loop so that the count of held bytes carries over from one attempt to the
  // next.
  DownloadFile file(path, *options.files, options.max_bytes);
  // Both callbacks refer to the one file object, so each attempt feeds the same file. A failure
  // they return comes back from the client as an error of kind sink.
  const support::HttpBodySink sink{
      .on_head = [&](const support::HttpResponseHead& head) { return file.start(head); },
      .on_data = [&](std::span<const std::uint8_t> bytes) { return file.write(bytes); },
  };

  // The loop has no condition of its own; it ends through a return, at the latest when the
  // attempts run out.
  for (int attempt = 1;; ++attempt) {
    support::HttpRequest request;
    request.url = url;
    request.total_timeout = options.request_timeout;
    request.max_body_bytes = options.max_bytes;
    // The first attempt asks for the whole resource. With 1000 bytes held, numbers 0 to 999 are on
    // disk, so the range starts at 1000.
    if (file.held() > 0) request.range = support::ByteRange{.first = file.held()};

    auto reply = client->send_to_sink(request, sink);
    if (reply) {
      // A complete reply with a status outside 200 to 299 ends the download at once, without
      // another attempt.
      if (reply->status < 200 || reply->status > 299) {
        file.abandon();
        return fail(fmt::format("download failed: HTTP {}", http_status_line_text(reply->status)));
      }
      return file.finish();
    }
    // Comes before the switch so that the file is closed on each error path, whether the download
    // ends or tries again.
    file.abandon();
    const support::HttpError& error = reply.error();
    switch (error.kind) {
      case support::HttpErrorKind::too_large: return fail(std::string(kPackageTooLarge));
      // The sink's own texts (tmp file, size) pass through unchanged.
      case support::HttpErrorKind::sink: return fail(error.message);
      // These two kinds end the download straight away. Kinds not named in the switch fall through
      // to the attempt check.
      case support::HttpErrorKind::invalid_request:
      case support::HttpErrorKind::bad_reply: return fail(fmt::format("download failed: {}", error.message));
      default: break;
    }
    // The text returned is that of the last attempt; messages of earlier ones are dropped.
    // Otherwise the loop goes round again without a pause.
    if (attempt >= kPackageDownloadAttempts) return fail(fmt::format("download failed: {}", error.message));
  }
}

}  // namespace tovik::pets
