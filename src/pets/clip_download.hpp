// Downloads one clip into a file for the dance library synchronisation: every
// redirect passes the service's redirect policy, the size is bounded while the
// body arrives, and a transfer that breaks off is resumed by byte range.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/result.hpp"
#include "support/url.hpp"

namespace tovik::pets {

// 50 MiB: the most a downloaded clip (or package) may hold.
inline constexpr std::uint64_t kMaxDownloadBytes = 52'428'800;
inline constexpr int kMaxDownloadAttempts = 5;
inline constexpr std::string_view kDownloadTooLarge = "package exceeds 50MB limit";

struct ClipDownloadOptions {
  std::chrono::milliseconds timeout{60'000};  // per request
  std::uint64_t max_bytes = kMaxDownloadBytes;
};

// The whole body of a 2xx reply into `target` (replaced if it exists). Send and
// read failures are retried at once, up to five requests in all, each later one
// asking for the bytes not yet held. Errors: "http client: {}",
// "download failed: {}", "download failed: HTTP {code} {reason}",
// "package exceeds 50MB limit", "create tmp file: {}", "open tmp file: {}",
// "write tmp file: {}". A failed download may leave part of the file behind.
Status download_clip(const support::Url& url, const std::filesystem::path& target,
                     const ClipDownloadOptions& options = {});

// "404 Not Found"; "<unknown status code>" stands in for a reason the table lacks.
std::string http_status_text(std::uint16_t status);

}  // namespace tovik::pets
