// Link imports and package downloads against a loopback server: the allow-list,
// redirects, resumed and restarted transfers, size limits, retries, the
// already-imported answer and the two events.
#include "pets/packages/site_import.hpp"

#include <gtest/gtest.h>

#include "app/local_api_services.hpp"
#include "pets/packages/package_import.hpp"
#include "support/event_recorder.hpp"
#include "support/loopback_http_server.hpp"
#include "support/pet_package_builder.hpp"
#include "support/settings_fixture.hpp"
#include "support/test_app_state.hpp"

namespace tovik::pets {
namespace {

namespace json = support::json;
namespace fs = std::filesystem;
using test_support::LoopbackReply;
using test_support::LoopbackRequest;

// Tests script a loopback server's replies, run a transfer against it, and compare the outcome
// with the requests the server saw and the files left on disk. SiteImportTest takes the whole
// path: the address is checked, the package goes to a temporary folder and is imported, and a
// start and a result event frame the run. PackageDownloadTest calls download_package alone, where
// a test sets the size limit and the file services. Requests and events add up within a test until
// they are cleared.
class SiteImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The package is built once as a real file and read back, so package_ holds the exact bytes
    // the server sends. The file lies in the fixture's base folder, not in temp_, because later
    // checks expect temp_ to be empty after a run.
    json::Value manifest = test_support::good_manifest("mochi");
    manifest["name"] = "麻糬";
    manifest["nameEn"] = "Mochi";
    // Random-looking pixels keep the package from compressing to nothing.
    const std::string sheet = test_support::make_webp(64, 64, [](std::uint32_t x, std::uint32_t y) {
      // The casts keep the low byte: at (1, 0) the sum is 7919, so v is 239, v * 3 = 717 becomes
      // 205, and v ^ 0x5a is 181.
      const auto v = static_cast<std::uint8_t>((x * 7919 + y * 104729) ^ (x * y));
      return test_support::Rgba{v, static_cast<std::uint8_t>(v * 3), static_cast<std::uint8_t>(v ^ 0x5a), 255};
    });
    const fs::path path = fixture_.base / "source.tovik-skin";
    test_support::write_package(path, manifest, sheet);
    package_ = test_support::read_file(path);
    options_.temp_dir = temp_.path();
    options_.download.files = &fixture_.files;
  }

  SiteImportOutcome run(const std::string& url) { return run_site_import(*state_, events_, url, options_); }

  // Just the two ends are compared, because a successful import puts settings-changed between
  // them.
  void expect_events(const json::Value& result) {
    const auto sent = events_.events();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front().name, "site-import-start");
    EXPECT_TRUE(sent.front().payload.is_null());
    EXPECT_EQ(sent.back().name, "site-import-result");
    EXPECT_EQ(sent.back().payload, result);
  }

  testing::SettingsFixture fixture_;
  std::shared_ptr<core::AppState> state_ = testing::make_test_app_state(fixture_);
  testing::EventRecorder events_;
  test_support::TempDir temp_;
  test_support::LoopbackHttpServer server_;
  SiteImportOptions options_;
  std::string package_;
};

TEST_F(SiteImportTest, ImportsThroughTwoRedirectsAndLeavesNoTemporaryFile) {
  // One target is a path and the other a full address, so both forms have to be resolved. Two hops
  // still pass; the chain of three in RedirectsBeyondThePolicyFail does not.
  server_.on("/r1", LoopbackReply::redirect(302, "/r2"));
  server_.on("/r2", LoopbackReply::redirect(301, server_.url("/pkg")));
  server_.on("/pkg", LoopbackReply{.body = package_});
  const auto outcome = run(server_.url("/r1"));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, "麻糬");
  expect_events({{"ok", true}, {"name", "麻糬"}});
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"site-import-start", "settings-changed", "site-import-result"}));
  EXPECT_TRUE(fs::is_directory(imported_pets_dir(fixture_.base.path()) / "mochi"));
  EXPECT_TRUE(test_support::list_names(temp_.path()).empty());
}

TEST_F(SiteImportTest, RefusedAddressesNeverReachTheNetwork) {
  EXPECT_EQ(run("https://example.com/a.tovik-skin").error(), "url not allowed: https://example.com/a.tovik-skin");
  // This has to come before the next run, whose own result event would then be the last one.
  expect_events({{"ok", false}, {"error", "url not allowed: https://example.com/a.tovik-skin"}});
  const auto invalid = run("not a link");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_TRUE(invalid.error().starts_with("invalid url: ")) << invalid.error();
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(test_support::list_names(temp_.path()).empty());
}

TEST_F(SiteImportTest, RedirectsBeyondThePolicyFail) {
  server_.on("/s1", LoopbackReply::redirect(302, "/s2"));
  server_.on("/s2", LoopbackReply::redirect(302, "/s3"));
  server_.on("/s3", LoopbackReply::redirect(302, "/pkg"));
  server_.on("/out", LoopbackReply::redirect(302, "https://example.com/pkg"));
  server_.on("/pkg", LoopbackReply{.body = package_});
  EXPECT_EQ(run(server_.url("/s1")).error(), "download failed: too many redirects");
  EXPECT_EQ(run(server_.url("/out")).error(), "download failed: redirect target not in allowlist");
  EXPECT_TRUE(test_support::list_names(temp_.path()).empty());
}

TEST_F(SiteImportTest, ErrorStatusIsNotRetried) {
  // No reply was set for this path, so the server answers 404. A complete answer is final, unlike
  // a broken connection, which is tried again.
  const auto outcome = run(server_.url("/missing"));
  EXPECT_EQ(outcome.error(), "download failed: HTTP 404 Not Found");
  EXPECT_EQ(server_.requests().size(), 1u);
  expect_events({{"ok", false}, {"error", "download failed: HTTP 404 Not Found"}});
}

TEST_F(SiteImportTest, BrokenTransferResumesWithARange) {
  const std::size_t half = package_.size() / 2;
  server_.on("/pkg", [&](const LoopbackRequest& request) {
    // The first request has no Range and is cut after half the bytes; the second has to ask from
    // the first byte still needed, so after 500 of 1000 bytes it sends bytes=500-.
    if (!request.header("Range")) return LoopbackReply{.body = package_, .drop_after = half};
    return LoopbackReply{.body = package_, .ranges = true};
  });
  ASSERT_TRUE(run(server_.url("/pkg")).has_value());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(half) + "-");
}

TEST_F(SiteImportTest, AlreadyImportedPetIsSuccessWithItsStoredName) {
  server_.on("/pkg", LoopbackReply{.body = package_});
  ASSERT_TRUE(run(server_.url("/pkg")).has_value());
  // The language and the active pet are changed so that the second run shows two things: the
  // answer is the stored name in the present language, and an already imported pet does not become
  // active again.
  ASSERT_TRUE(core::update_settings(state_->settings, [](core::PetSettings& s) {
    s.language = "en";
    s.activePetId = "viza";
  }));
  events_.clear();
  EXPECT_EQ(run(server_.url("/pkg")).value(), "Mochi");
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"site-import-start", "site-import-result"}));
  EXPECT_EQ(core::snapshot_settings(state_->settings).activePetId, "viza");

  // The sheet is still there and still equal, so the package counts as imported, but the name
  // cannot be read and a fixed text stands in.
  test_support::write_file(imported_pets_dir(fixture_.base.path()) / "mochi" / "pet.json", "{broken");
  EXPECT_EQ(run(server_.url("/pkg")).value(), "（已存在的小伙伴）");
  EXPECT_TRUE(test_support::list_names(temp_.path()).empty());
}

TEST_F(SiteImportTest, LocalApiServicesReachTheImportAndTheDecoder) {
  http_api::HttpApiServices services;
  app::add_pet_content_services(services, state_, events_, options_);
  EXPECT_TRUE(services.is_valid_pet_id("mochi"));
  EXPECT_FALSE(services.is_valid_pet_id("Mochi"));
  const auto sheet = services.decode_atlas_image(test_support::make_webp(3, 2, [](std::uint32_t, std::uint32_t) {
    return test_support::Rgba{1, 2, 3, 128};
  }));
  ASSERT_TRUE(sheet.has_value());
  EXPECT_EQ(sheet->width, 3u);
  EXPECT_EQ(sheet->channels, 4u);
  EXPECT_EQ(services.run_site_import("https://example.com/x").error(), "url not allowed: https://example.com/x");
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"site-import-start", "site-import-result"}));
}

class PackageDownloadTest : public ::testing::Test {
 protected:
  Status download(const std::string& path) {
    return download_package(*support::Url::parse(server_.url(path)), target_, options_);
  }

  test_support::TempDir dir_;
  fs::path target_ = dir_ / "download.tovik-skin";
  test_support::LoopbackHttpServer server_;
  PackageDownloadOptions options_;
  // The two letters make a misplaced piece visible when the file is compared with the body.
  const std::string body_ = std::string(10'000, 'x') + std::string(10'000, 'y');
};

// A server that will not resume sends the whole file again: that reply is
// measured alone, not on top of the bytes the broken attempt had delivered.
TEST_F(PackageDownloadTest, RestartAfterARefusedResumeCountsOnlyTheNewReply) {
  // The limit is 30000 bytes. The broken attempt delivers 20000 * 4 / 5 = 16000 and the restart
  // 20000: together 36000 would be too much, while the new reply alone fits.
  options_.max_bytes = body_.size() + body_.size() / 2;
  server_.on("/f", [&](const LoopbackRequest& request) {
    if (!request.header("Range")) return LoopbackReply{.body = body_, .drop_after = body_.size() * 4 / 5};
    return LoopbackReply{.body = body_};  // 200, from the first byte
  });
  ASSERT_TRUE(download("/f").has_value());
  EXPECT_EQ(test_support::read_file(target_), body_);
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(PackageDownloadTest, ResumedReplyIsAppended) {
  server_.on("/f", [&](const LoopbackRequest& request) {
    // The cut falls inside the y half, so the resumed part is 7655 bytes of y; writing it over the
    // file instead of after it would lose the x half.
    if (!request.header("Range")) return LoopbackReply{.body = body_, .drop_after = 12'345};
    return LoopbackReply{.body = body_, .ranges = true};
  });
  ASSERT_TRUE(download("/f").has_value());
  EXPECT_EQ(test_support::read_file(target_), body_);
}

TEST_F(PackageDownloadTest, TooLargeDeclaredOrReceived) {
  // One byte less than the body. With a declared length the transfer is refused from the header;
  // without one the bytes have to be counted as they arrive. The message names 50MB whatever limit
  // is set.
  options_.max_bytes = body_.size() - 1;
  server_.on("/declared", LoopbackReply{.body = body_});
  server_.on("/undeclared", LoopbackReply{.body = body_, .declare_length = false});
  EXPECT_EQ(download("/declared").error(), "package exceeds 50MB limit");
  EXPECT_FALSE(fs::exists(target_));  // refused before any byte was written
  EXPECT_EQ(download("/undeclared").error(), "package exceeds 50MB limit");
  EXPECT_EQ(server_.requests().size(), 2u);

  // A body of exactly the limit is accepted.
  options_.max_bytes = body_.size();
  EXPECT_TRUE(download("/declared").has_value());
}

TEST_F(PackageDownloadTest, GivesUpAfterFiveBrokenAttempts) {
  // The connection breaks before the first body byte, so no attempt makes progress; the first one
  // counts among the five.
  server_.on("/f", LoopbackReply{.body = body_, .drop_after = 0});
  const auto failed = download("/f");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("download failed: ")) << failed.error();
  EXPECT_EQ(server_.requests().size(), 5u);
}

TEST_F(PackageDownloadTest, TemporaryFileErrorsAreNamed) {
  platform::sim::FaultyFileServices files;
  files.fail_next(platform::sim::FileOp::create_for_writing, "download", platform::IoError::from_os(EACCES));
  options_.files = &files;
  server_.on("/f", LoopbackReply{.body = body_});
  EXPECT_EQ(download("/f").error(), "create tmp file: Permission denied (os error 13)");
  // An armed fault strikes once, so this download gets past creating the file and fails at the
  // write.
  files.fail_next(platform::sim::FileOp::write, "download", platform::IoError::from_os(ENOSPC));
  EXPECT_EQ(download("/f").error(), "write tmp file: No space left on device (os error 28)");
}

TEST(HttpStatusLineTextTest, StandardPhraseOrPlaceholder) {
  EXPECT_EQ(http_status_line_text(404), "404 Not Found");
  EXPECT_EQ(http_status_line_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_line_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace tovik::pets
