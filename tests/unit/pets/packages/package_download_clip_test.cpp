/*
 * Runs the package downloader against a loopback HTTP server and checks the file it leaves, the
 * error text and the requests the server saw. A dropped connection is retried and resumed with a
 * Range header, while a bad status, an oversized body or a refused redirect ends the download at
 * once. Request counts matter as much as results here, since they tell a retry from a final
 * failure.
 */
#include "pets/packages/package_download.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/loopback_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

using test_support::LoopbackHttpServer;
using test_support::LoopbackReply;
using test_support::LoopbackRequest;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// For addresses known to be valid; a bad one fails the test at value().
support::Url url_of(const std::string& text) { return support::Url::parse(text).value(); }

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  // The letters run a, l, w, h and repeat only after 26 bytes, because 11 and 26 share no factor.
  // A resumed part written at a slightly wrong offset therefore changes the content.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 11) % 26);
  return text;
}

TEST(PackageDownloadOfAClip, ReplacesALeftoverWithTheWholeBody) {
  LoopbackHttpServer server;
  server.on("/clip", LoopbackReply{.body = "fresh bytes"});
  TempDir dir;
  // Longer than the new body, so a file that was overwritten but not cut to length would keep a
  // stale tail.
  write_file(dir / "clip.tmp", "stale leftover of an earlier run, longer than the body");
  ASSERT_TRUE(download_package(url_of(server.url("/clip")), dir / "clip.tmp").has_value());
  EXPECT_EQ(read_file(dir / "clip.tmp"), "fresh bytes");
  // A leftover from an earlier run is not taken as a start to resume from; only bytes received in
  // this call count.
  EXPECT_FALSE(server.requests().front().header("Range").has_value());
}

TEST(PackageDownloadOfAClip, AStatusOutside2xxFailsAtOnce) {
  LoopbackHttpServer server;
  // A status without a registered reason phrase, to reach the fallback wording.
  server.on("/teapot", LoopbackReply{.status = 499, .body = "no"});
  TempDir dir;
  auto missing = download_package(url_of(server.url("/missing")), dir / "a.tmp");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "download failed: HTTP 404 Not Found");
  auto teapot = download_package(url_of(server.url("/teapot")), dir / "a.tmp");
  EXPECT_EQ(teapot.error(), "download failed: HTTP 499 <unknown status code>");
  // One request for each address shows that neither status was retried.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(PackageDownloadOfAClip, ResumesAfterTheConnectionDrops) {
  const std::string content = pattern(300'000);
  for (const bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "server honours Range" : "server ignores Range");
    LoopbackHttpServer server;
    int calls = 0;
    // The first two replies break off after 100,000 bytes and the third runs to its end. The
    // counter is captured by reference and starts again for each round of the loop.
    server.on("/clip", [&](const LoopbackRequest&) {
      LoopbackReply reply{.body = content, .ranges = ranges};
      if (++calls <= 2) reply.drop_after = 100'000;
      return reply;
    });
    TempDir dir;
    auto done = download_package(url_of(server.url("/clip")), dir / "clip.tmp");
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(read_file(dir / "clip.tmp"), content);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=100000-");
    // A 200 reply to the resumed request started the file afresh.
    EXPECT_EQ(requests[2].header("Range"), ranges ? "bytes=200000-" : "bytes=100000-");
  }
}

TEST(PackageDownloadOfAClip, GivesUpAfterFiveAttempts) {
  LoopbackHttpServer server;
  // Every attempt yields at most 10 of 1000 bytes, so five attempts can never complete the body
  // and the limit on attempts must end the call.
  server.on("/clip", LoopbackReply{.body = pattern(1000), .drop_after = 10});
  TempDir dir;
  auto failed = download_package(url_of(server.url("/clip")), dir / "clip.tmp");
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error(), StartsWith("download failed: "));
  EXPECT_EQ(server.requests().size(), 5u);
}

TEST(PackageDownloadOfAClip, RefusesBodiesBeyondTheLimitDeclaredOrNot) {
  LoopbackHttpServer server;
  server.on("/declared", LoopbackReply{.body = pattern(2001)});
  // With no declared length the downloader can only notice the excess by counting bytes as they
  // arrive.
  server.on("/undeclared", LoopbackReply{.body = pattern(2001), .declare_length = false});
  // Exactly at the limit, which is still allowed.
  server.on("/exact", LoopbackReply{.body = pattern(2000), .declare_length = false});
  TempDir dir;
  const PackageDownloadOptions options{.max_bytes = 2000};
  for (const char* path : {"/declared", "/undeclared"}) {
    auto failed = download_package(url_of(server.url(path)), dir / "clip.tmp", options);
    ASSERT_FALSE(failed.has_value()) << path;
    // The wording is fixed and does not follow the smaller limit set in the options.
    EXPECT_EQ(failed.error(), "package exceeds 50MB limit");
  }
  EXPECT_EQ(server.requests().size(), 2u);  // never retried
  EXPECT_TRUE(download_package(url_of(server.url("/exact")), dir / "clip.tmp", options).has_value());
}

TEST(PackageDownloadOfAClip, RedirectsPassThePolicy) {
  LoopbackHttpServer server;
  server.on("/away", LoopbackReply::redirect(302, "https://example.com/clip.webm"));
  // These targets are relative, so they are resolved against the address that sent them, and two
  // hops in a row are followed.
  server.on("/hop1", LoopbackReply::redirect(302, "/hop2"));
  server.on("/hop2", LoopbackReply::redirect(302, "/clip"));
  server.on("/clip", LoopbackReply{.body = "clip"});
  TempDir dir;
  auto away = download_package(url_of(server.url("/away")), dir / "a.tmp");
  ASSERT_FALSE(away.has_value());
  EXPECT_EQ(away.error(), "download failed: redirect target not in allowlist");
  ASSERT_TRUE(download_package(url_of(server.url("/hop1")), dir / "b.tmp").has_value());
  EXPECT_EQ(read_file(dir / "b.tmp"), "clip");
}

TEST(PackageDownloadOfAClip, AFileThatCannotBeCreatedFailsWithItsStep) {
  LoopbackHttpServer server;
  server.on("/clip", LoopbackReply{.body = "clip"});
  TempDir dir;
  // Parent folders are not created by the downloader, so opening the file fails with "no such file
  // or directory", error 2.
  auto failed = download_package(url_of(server.url("/clip")), dir / "no" / "such" / "clip.tmp");
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error(), StartsWith("create tmp file: "));
  EXPECT_THAT(failed.error(), HasSubstr("os error 2"));
}

}  // namespace
}  // namespace tovik::pets
