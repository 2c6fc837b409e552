/*
 * Runs the HTTP fetcher against a loopback server to pin down which heads and bytes a caller gets,
 * which redirects are followed and how limits fail. The helper `fetch` turns the callback
 * interface into one record: the returned result, the heads seen and the joined body. The first
 * two tests use it on the fetcher alone. The last one puts the same fetcher under an `Updater` and
 * goes from manifest to download to runner, with signatures made on the spot. Routes must be
 * registered before the request that needs them.
 */
#include "shell/updater/http_update_fetcher.hpp"

#include <gtest/gtest.h>

#include "support/url/url_policy.hpp"
#include "support/base64.hpp"
#include "support/loopback_http_server.hpp"
#include "support/minisign_signer.hpp"
#include "support/temp_dir.hpp"

namespace tovik::shell {
namespace {

using test_support::LoopbackHttpServer;
using test_support::LoopbackReply;

// Keeps what the callbacks saw apart from what `get` returned, so a test can tell a failure before
// the head from one after it.
struct Fetched {
  Result<FetchHead> result;
  std::vector<FetchHead> heads;
  std::string body;
};

Fetched fetch(UpdateFetcher& fetcher, const std::string& url, FetchLimits limits = {}) {
  // The placeholder error is overwritten by the result of `get` below.
  Fetched out{.result = fail("not run")};
  out.result = fetcher.get(
      url, limits,
      [&](const FetchHead& head) -> Status {
        out.heads.push_back(head);
        // An empty status lets the transfer go on, so an early end comes from the fetcher and not
        // from this helper.
        return {};
      },
      [&](std::span<const std::uint8_t> bytes) -> Status {
        out.body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
      });
  return out;
}

TEST(HttpUpdateFetcher, StreamsTheBodyAndGivesErrorRepliesOnlyTheirHead) {
  LoopbackHttpServer server;
  const std::string body(200000, 'x');
  server.on("/setup.exe", LoopbackReply{.body = body});
  // A 404 still counts as a successful fetch: the result holds a value and the head says 404, but
  // the text "not here" must not reach the chunk callback.
  server.on("/gone", LoopbackReply{.status = 404, .body = "not here"});
  HttpUpdateFetcher fetcher({.redirect_check = support::url::check_redirect_target});

  auto ok = fetch(fetcher, server.url("/setup.exe"));
  ASSERT_TRUE(ok.result.has_value()) << ok.result.error();
  ASSERT_EQ(ok.heads.size(), 1u);
  EXPECT_EQ(ok.heads[0].status, 200);
  EXPECT_EQ(ok.heads[0].content_length, body.size());
  EXPECT_EQ(ok.body, body);

  auto missing = fetch(fetcher, server.url("/gone"));
  ASSERT_TRUE(missing.result.has_value()) << missing.result.error();
  ASSERT_EQ(missing.heads.size(), 1u);
  EXPECT_EQ(missing.heads[0].status, 404);
  EXPECT_EQ(missing.body, "");

  // A declared length beyond the limit ends the transfer before any byte arrives.
  auto large = fetch(fetcher, server.url("/setup.exe"), {.max_bytes = 1000});
  ASSERT_FALSE(large.result.has_value());
  // The route is the 200000-byte one from above, so only the limit differs from the fetch that
  // succeeded.
  EXPECT_NE(large.result.error().find("more than the limit of 1000"), std::string::npos) << large.result.error();
  EXPECT_EQ(large.body, "");

  // `rfind(..., 0) == 0` means "starts with", which leaves the reason after the prefix open.
  EXPECT_EQ(fetch(fetcher, "not a url").result.error().rfind("bad address not a url: ", 0), 0u);
}

TEST(HttpUpdateFetcher, FollowsRedirectsOnlyWhereThePolicyAllows) {
  LoopbackHttpServer server;
  // The target is a bare path, so the fetcher has to resolve it against the server's address; the
  // strict case below expects the full address in its error.
  server.on("/releases/latest", LoopbackReply::redirect(302, "/mirror/setup.exe"));
  server.on("/mirror/setup.exe", LoopbackReply{.body = "MZ bytes"});
  server.on("/elsewhere", LoopbackReply::redirect(302, "https://evil.example/setup.exe"));

  HttpUpdateFetcher fetcher({.redirect_check = support::url::check_redirect_target});
  auto followed = fetch(fetcher, server.url("/releases/latest"));
  ASSERT_TRUE(followed.result.has_value()) << followed.result.error();
  EXPECT_EQ(followed.body, "MZ bytes");
  ASSERT_EQ(followed.heads.size(), 1u);  // the redirect's own head is never seen
  EXPECT_EQ(followed.heads[0].status, 200);

  auto refused = fetch(fetcher, server.url("/elsewhere"));
  EXPECT_EQ(refused.result.error(), support::url::kRedirectNotAllowed);
  // The refusal comes before any head is handed over, so a caller never takes the 302 for an
  // answer.
  EXPECT_TRUE(refused.heads.empty());

  // Without a policy no redirect is followed, not even one to the same host.
  HttpUpdateFetcher strict({});
  auto unfollowed = fetch(strict, server.url("/releases/latest"));
  EXPECT_EQ(unfollowed.result.error(), "redirect not followed: " + server.url("/mirror/setup.exe"));
  // Three requests came from the first fetcher (/releases/latest, /mirror/setup.exe, /elsewhere)
  // and one from the strict one. A fifth would mean that it had followed the redirect after all.
  EXPECT_EQ(server.requests().size(), 4u);
}

// Takes the signature as plain text and encodes it here, as the manifest carries it in base64. The
// address goes into the JSON unescaped, so it must not contain quotes or backslashes.
std::string manifest(std::string_view url, const std::string& signature) {
  return R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":")" + std::string(url) +
         R"(","signature":")" + support::base64_encode(signature) + R"("}}})";
}

TEST(HttpUpdateFetcher, CarriesTheUpdaterFromCheckToHandOver) {
  LoopbackHttpServer server;
  test_support::MinisignSigner signer;
  test_support::TempDir dir;
  const std::string installer(70000, 'i');
  server.on("/latest.json", LoopbackReply{.body = manifest(server.url("/download"), signer.sign(installer))});
  server.on("/download", LoopbackReply::redirect(302, "/files/setup.exe"));
  server.on("/files/setup.exe", LoopbackReply{.body = installer});
  // One byte over the manifest limit, the smallest size that must be refused.
  server.on("/huge.json", LoopbackReply{.body = std::string(kMaxManifestBytes + 1, ' ')});

  // Records the path and reports success without starting anything.
  struct Runner : platform::InstallerRunner {
    std::vector<std::filesystem::path> runs;
    Status run(const std::filesystem::path& path, std::string_view) override {
      runs.push_back(path);
      return {};
    }
  } runner;
  HttpUpdateFetcher fetcher({.redirect_check = support::url::check_redirect_target});
  // The oversized manifest comes first, so the check finds the update only if it moves on to the
  // next endpoint after a failure. Fetcher and runner are passed as pointers and are declared
  // earlier so that they outlive the updater.
  Updater updater(UpdaterOptions{.endpoints = {server.url("/huge.json"), server.url("/latest.json")},
                                 .public_key = signer.public_key_setting(),
                                 .install_mode = "passive",
                                 .current_version = "1.0.0",
                                 .package_name = "tovikfelba",
                                 .download_folder = dir.path(),
                                 .fetcher = &fetcher,
                                 .runner = &runner});
  auto found = updater.check();
  ASSERT_TRUE(found.has_value()) << found.error();
  // The outer result says that the check worked, the inner one that it found an update.
  ASSERT_TRUE(found->has_value());

  std::vector<DownloadEvent> events;
  auto ok = updater.download_and_install(**found, [&](const DownloadEvent& e) { events.push_back(e); });
  ASSERT_TRUE(ok.has_value()) << ok.error();
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].filename(), "tovikfelba-9.0.0-setup.exe");
  // Two levels up, because the installer lies in a subfolder of the download folder.
  EXPECT_EQ(runner.runs[0].parent_path().parent_path(), dir.path());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, DownloadEvent::Kind::started);
  // The length is that of the installer behind the redirect, not of the 302 reply.
  EXPECT_EQ(events.front().content_length, installer.size());
  EXPECT_EQ(events.back().kind, DownloadEvent::Kind::finished);
  std::uint64_t total = 0;
  // Skips the started event at the front and the finished event at the back; the chunks between
  // them must add up to 70000.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) total += events[i].chunk_length;
  EXPECT_EQ(total, installer.size());

  // A download redirected off the allow-list is refused with the policy's text.
  server.on("/elsewhere", LoopbackReply::redirect(302, "https://evil.example/setup.exe"));
  // A copy with only the address changed, so version and signature stay good and the redirect
  // alone causes the failure.
  AvailableUpdate moved = **found;
  moved.download_url = server.url("/elsewhere");
  EXPECT_EQ(updater.download_and_install(moved, [](const DownloadEvent&) {}).error(),
            "download update: " + std::string(support::url::kRedirectNotAllowed));
  // Still the one run from the good download: the refused one never got to the runner.
  EXPECT_EQ(runner.runs.size(), 1u);

  // The oversized manifest alone: the check reports its limit.
  Updater only_huge(UpdaterOptions{.endpoints = {server.url("/huge.json")},
                                   .current_version = "1.0.0",
                                   .fetcher = &fetcher});
  auto refused = only_huge.check();
  ASSERT_FALSE(refused.has_value());
  // Searches within the text because the updater may put its own words around the fetcher's error.
  EXPECT_NE(refused.error().find("more than the limit of " + std::to_string(kMaxManifestBytes)),
            std::string::npos)
      << refused.error();
}

}  // namespace
}  // namespace tovik::shell
