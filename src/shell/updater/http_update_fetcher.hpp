// The updater's fetcher over the program's HTTP client: redirects are followed
// by the client under the program's redirect policy, and the body is streamed
// to the updater as it arrives.
#pragma once

#include <chrono>

#include "shell/updater/updater.hpp"

namespace tovik::shell {

struct HttpUpdateFetcherOptions {
  // Without one, no redirect is followed: a redirect fails with
  // "redirect not followed: {target}".
  RedirectCheck redirect_check;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
};

// Safe to use from several threads at once: every request has a client of its own.
class HttpUpdateFetcher final : public UpdateFetcher {
 public:
  explicit HttpUpdateFetcher(HttpUpdateFetcherOptions options);

  Result<FetchHead> get(const std::string& url, const FetchLimits& limits,
                        const std::function<Status(const FetchHead&)>& on_head,
                        const std::function<Status(std::span<const std::uint8_t>)>& on_chunk) override;

 private:
  HttpUpdateFetcherOptions options_;
};

}  // namespace tovik::shell
