// The clip downloader over the shared HTTP client.
#include "pets/clip_download.hpp"

#include <system_error>

#include <fmt/format.h>

#include "auth/url_policy.hpp"
#include "support/http_client.hpp"

namespace tovik::pets {

namespace {

// The views refer to string literals, so they stay valid after the return.
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

// The size of what this download has written so far (the file was removed
// before the first request, so whatever it holds is ours).
std::uint64_t held_bytes(const std::filesystem::path& target) {
  std::error_code error;
  const auto size = std::filesystem::file_size(target, error);
  // A file that is missing or cannot be measured counts as 0 bytes, which makes the next request
  // ask for the whole body.
  return error ? 0 : size;
}

}  // namespace

std::string http_status_text(std::uint16_t status) {
  return fmt::format("{} {}", status, reason_phrase(status));
}

Status download_clip(const support::Url& url, const std::filesystem::path& target,
                     const ClipDownloadOptions& options) {
  // The redirect policy belongs to the client, so it applies to the resumed requests as well as to
  // the first.
  auto client = support::HttpClient::create({.redirect_policy = &auth::check_redirect_target});
  if (!client) return fail(fmt::format("http client: {}", client.error()));

  // A leftover of an earlier run must not be taken for bytes already held.
  std::error_code ignored;
  std::filesystem::remove(target, ignored);

  std::uint64_t held = 0;
  // The loop has no condition of its own: each way out is a return, and the attempt test near the
  // end bounds the number of requests.
  for (int attempt = 1;; ++attempt) {
    support::HttpRequest request;
    request.url = url;
    // Set anew for each request, so five attempts at the default 60 seconds can take about five
    // minutes in all.
    request.total_timeout = options.timeout;
    request.max_body_bytes = options.max_bytes;
    // The first request has no range. Offsets count from 0, so with 1000 bytes held the next
    // request starts at 1000, the first byte still wanted.
    if (held > 0) request.range = support::ByteRange{.first = held};

    auto reply = client->send_to_file(request, target);
    if (reply) {
      // A status outside 2xx is a complete answer, not a broken transfer, so it is not retried: a
      // 503 ends the download at once.
      if (reply->status < 200 || reply->status > 299) {
        return fail(fmt::format("download failed: HTTP {}", http_status_text(reply->status)));
      }
      return {};
    }
    const support::HttpError& error = reply.error();
    // A body over the limit or a local file error ends the download here, without another request.
    // The remaining kinds fall through to the attempt test.
    switch (error.kind) {
      case support::HttpErrorKind::too_large: return fail(std::string(kDownloadTooLarge));
      case support::HttpErrorKind::file_create: return fail(fmt::format("create tmp file: {}", error.message));
      case support::HttpErrorKind::file_open: return fail(fmt::format("open tmp file: {}", error.message));
      case support::HttpErrorKind::file_write: return fail(fmt::format("write tmp file: {}", error.message));
      default: break;
    }
    // Attempts count from 1, so the fifth failure returns here with its own message; those of the
    // earlier attempts are dropped.
    if (attempt >= kMaxDownloadAttempts) return fail(fmt::format("download failed: {}", error.message));
    // Measured on disk after each failure, so the next range follows what was really written,
    // whichever attempt wrote it.
    held = held_bytes(target);
  }
}

}  // namespace tovik::pets
