// The allow-list runs on every redirect and every local request's Origin; it
// must not allocate. The "allocs/iter" counter shows it (expected 0); parsing is
// measured beside it for scale.
#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/url/url_policy.hpp"
#include "build_settings.hpp"
#include "support/url.hpp"

namespace {
}  // namespace


namespace {

// The order of the list matters: BM_CheckRedirectTarget takes the first entry as its chain and the
// second as its target. The six entries vary in scheme, host, port and path, so the check does not
// see just one shape of URL.
std::vector<tovik::support::Url> sample_urls() {
  const std::string www = "https://www." + std::string(tovik::build::kSecondaryHost) + ":8443/a?b#c";
  std::vector<tovik::support::Url> urls;
  for (const std::string& text :
       {std::string("http://localhost:17631/api/status"), std::string("http://[::1]/"), www,
        std::string("https://evil.test/x"), std::string("ws://localhost/"),
        std::string("http://") + std::string(tovik::build::kPrimaryHost) + "/"}) {
    urls.push_back(*tovik::support::Url::parse(text));
  }
  return urls;
}

void BM_IsAllowedUrl(benchmark::State& state) {
  const auto urls = sample_urls();
  // Read after the samples are parsed, so their allocations stay out of the difference.
  const long before = static_cast<long>(tovik::bench::thread_allocations());
  long checks = 0;
  for (auto _ : state) {
    for (const auto& url : urls) benchmark::DoNotOptimize(tovik::support::url::is_allowed_url(url));
    // One iteration checks all six URLs, so 100 iterations count as 600 items. The allocation
    // figure is per iteration instead: a single allocating URL would show as 1, not as a sixth.
    checks += long(urls.size());
  }
  state.counters["allocs/iter"] =
      benchmark::Counter(double(static_cast<long>(tovik::bench::thread_allocations()) - before), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(checks);
}
BENCHMARK(BM_IsAllowedUrl);

void BM_CheckRedirectTarget(benchmark::State& state) {
  const auto urls = sample_urls();
  // The chain holds a copy of the first URL only, made before the counter is read. The loop then
  // passes the same vector each time, so building it costs nothing there.
  const std::vector<tovik::support::Url> chain(urls.begin(), urls.begin() + 1);
  const long before = static_cast<long>(tovik::bench::thread_allocations());
  for (auto _ : state) benchmark::DoNotOptimize(tovik::support::url::check_redirect_target(urls[1], chain));
  state.counters["allocs/iter"] =
      benchmark::Counter(double(static_cast<long>(tovik::bench::thread_allocations()) - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CheckRedirectTarget);

void BM_ParseUrl(benchmark::State& state) {
  // The text gives the parser varied work: upper case in scheme and host, user details, an
  // explicit port, dot segments, percent escapes, a query and a fragment.
  const std::string text = "HTTPS://user:pw@Example.COM:443/a/./b/../c%20d?q=1&r=%41#frag";
  const long before = static_cast<long>(tovik::bench::thread_allocations());
  for (auto _ : state) benchmark::DoNotOptimize(tovik::support::Url::parse(text));
  // Non-zero here shows that the counter sees allocations.
  state.counters["allocs/iter"] =
      benchmark::Counter(double(static_cast<long>(tovik::bench::thread_allocations()) - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParseUrl);

void BM_ParseInternationalUrl(benchmark::State& state) {
  // The host and the path both hold UTF-8 bytes outside ASCII. A hex escape takes in every hex
  // digit after it, so the plain letter that follows must not be one of a to f. Only time is
  // reported here.
  const std::string text = "https://m\xC3\xBCnchen.example/\xE6\x97\xA5\xE6\x9C\xAC";
  for (auto _ : state) benchmark::DoNotOptimize(tovik::support::Url::parse(text));
}
BENCHMARK(BM_ParseInternationalUrl);

}  // namespace
