/*
 * Performs one update request over an HTTP client built for that call, streaming the reply to the
 * caller's callbacks. The client's head is first reduced to a status and an optional length, which
 * on_head receives before the function returns that same head. A bad address, a client that cannot
 * be made, a failed transfer or an error from on_head on the late path comes back as an error.
 */
#include "shell/updater/http_update_fetcher.hpp"

#include <charconv>

#include "support/http_client.hpp"

namespace tovik::shell {

namespace {

FetchHead head_of(const support::HttpResponseHead& head) {
  FetchHead out{.status = head.status};
  if (auto length = head.headers.find("Content-Length")) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
    // The length is set only if the whole value parses: "1024" gives 1024, while "1024x", an empty
    // value or a number beyond 64 bits leaves it unset.
    if (ec == std::errc() && end == length->data() + length->size()) out.content_length = value;
  }
  return out;
}

}  // namespace

HttpUpdateFetcher::HttpUpdateFetcher(HttpUpdateFetcherOptions options) : options_(std::move(options)) {}

Result<FetchHead> HttpUpdateFetcher::get(const std::string& url, const FetchLimits& limits,
                                         const std::function<Status(const FetchHead&)>& on_head,
                                         const std::function<Status(std::span<const std::uint8_t>)>& on_chunk) {
  auto target = support::Url::parse(url);
  if (!target) return fail("bad address " + url + ": " + target.error());

  // Copied, because the move into the client below would otherwise empty the stored check for
  // later calls.
  support::RedirectPolicy policy = options_.redirect_check;
  if (!policy) {
    policy = [](const support::Url& next, std::span<const support::Url>) -> Status {
      return fail("redirect not followed: " + next.href());
    };
  }
  auto client = support::HttpClient::create({.redirect_policy = std::move(policy)});
  if (!client) return std::unexpected(client.error());

  support::HttpRequest request;
  request.url = std::move(*target);
  request.connect_timeout = options_.connect_timeout;
  request.total_timeout = limits.timeout;
  request.max_body_bytes = limits.max_bytes;

  // Records that the sink already passed the head on, so on_head is not called again after the
  // transfer.
  std::optional<FetchHead> delivered;
  const support::HttpBodySink sink{
      .on_head = [&](const support::HttpResponseHead& head) -> Status {
        delivered = head_of(head);
        return on_head(*delivered);
      },
      .on_data = on_chunk,
  };
  auto reply = client->send_to_sink(request, sink);
  if (!reply) return fail(reply.error().message);
  if (delivered) return *delivered;
  // A reply outside 2xx: its body is an error page, and only its head matters.
  FetchHead head = head_of(*reply);
  if (auto ok = on_head(head); !ok) return std::unexpected(ok.error());
  return head;
}

}  // namespace tovik::shell
