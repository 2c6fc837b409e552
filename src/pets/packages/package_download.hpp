// The program's one resumable download of a web address into a file: the link
// import fetches pet packages with it, the dance synchronisation its clips.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_services.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace tovik::pets {

inline constexpr std::uint64_t kMaxPackageDownloadBytes = 52'428'800;
inline constexpr int kPackageDownloadAttempts = 5;
inline constexpr std::string_view kPackageTooLarge = "package exceeds 50MB limit";

struct PackageDownloadOptions {
  std::chrono::milliseconds request_timeout{60'000};
  std::uint64_t max_bytes = kMaxPackageDownloadBytes;
  platform::FileServices* files = &platform::default_file_services();
};

// GETs `url` into `path`, following redirects only where check_redirect_target
// allows. A send or read failure is retried at once, five requests in all; a
// retry asks for the bytes not yet held and appends a 206 reply, while any
// other 2xx reply starts the file afresh. The size limit counts what the file
// will hold after the current reply: a server that refuses to resume and sends
// the whole file again is measured by that reply alone.
// Errors: "http client: {}", "download failed: {}", "download failed: HTTP {}"
// (code and reason), "package exceeds 50MB limit", "open tmp file: {}",
// "create tmp file: {}", "write tmp file: {}". The file is left as far as it
// got on failure.
Status download_package(const support::Url& url, const std::filesystem::path& path,
                        const PackageDownloadOptions& options = {});

// "404 Not Found"; "<unknown status code>" for a code without a standard phrase.
std::string http_status_line_text(std::uint16_t status);

}  // namespace tovik::pets
