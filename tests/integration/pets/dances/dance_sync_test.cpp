// The dance library synchronisation against loopback stand-ins for the
// service's two hosts, on a temporary base folder.
#include "pets/dances/dance_sync.hpp"

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pets/packages/package_download.hpp"
#include "pets/dances/dance_library.hpp"
#include "support/loopback_http_server.hpp"
#include "support/sha256.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using test_support::list_names;
using test_support::LoopbackHttpServer;
using test_support::LoopbackReply;
using test_support::LoopbackRequest;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the dance sync against local servers and judges it by the returned result or error, the
// files in the pet's folder and the requests the servers logged. A test usually builds entries
// with item(), which also serves the clip, publishes the library document, then calls
// sync_pet_dances with options(). The cases pin an order: the document is fetched first, clips
// follow in document order by way of a temporary name, and lines.json is written last. A failed
// clip ends the run, leaving earlier clips and the old lines.json in place.
const std::string kLibraryTarget = "/api/dance/library.json?pet=capybara";

// The EBML magic followed by a tag that makes contents differ, so clip("a") is five bytes. The tag
// is joined at run time because a hex escape takes in any hex digits that follow it: an "a"
// written directly after \xA3 would become part of the escape.
std::string clip(std::string_view tag) { return std::string("\x1A\x45\xDF\xA3", 4) + std::string(tag); }

class DanceSync : public ::testing::Test {
 protected:
  // The base of a host that refuses connections.
  static std::string closed_base() {
    // The address is taken while the server lives; its destructor then runs on return, and nothing
    // listens there any more.
    LoopbackHttpServer gone;
    return gone.url("");
  }

  DanceSyncOptions options() {
    DanceSyncOptions o;
    // Order matters: the primary is asked first, and most tests expect the secondary to stay
    // silent or play no part.
    o.service_bases = {primary.url(""), secondary.url("")};
    o.request_timeout = std::chrono::seconds(10);
    return o;
  }

  // Serves `document` as the library and each clip under /clips/.
  void publish(const json::Value& document, LoopbackHttpServer& host) {
    host.on(std::string(kDanceLibraryPath), LoopbackReply{.body = document.dump()});
  }
  void publish(const json::Value& document) { publish(document, primary); }

  // Serves the content on the primary and returns the matching library entry, with the digest
  // computed from the same bytes. A test that needs a mismatch edits the returned entry or
  // registers another reply for the path afterwards, which replaces this one.
  json::Value item(std::string_view file, const std::string& content, bool with_digest = true) {
    const std::string path = "/clips/" + std::string(file);
    primary.on(path, LoopbackReply{.body = content});
    json::Value out = {{"url", primary.url(path)}, {"file", file}};
    if (with_digest) out["sha256"] = support::sha256_hex(content);
    return out;
  }

  std::vector<std::string> clip_requests() {
    std::vector<std::string> out;
    for (const LoopbackRequest& r : primary.requests()) {
      // Seven is the length of "/clips/", so "/clips/a.webm" becomes "a.webm". Repeated requests
      // are kept, which lets tests count retries.
      if (r.path.starts_with("/clips/")) out.push_back(r.path.substr(7));
    }
    return out;
  }

  std::vector<std::string> listed() {
    std::vector<std::string> out;
    // The assets folder is an empty temporary one, so only clips in the download folder can
    // appear.
    for (const DanceEntry& e : list_dances(base.path(), assets.path(), "capybara")) out.push_back(e.file);
    return out;
  }

  LoopbackHttpServer primary;
  LoopbackHttpServer secondary;
  TempDir base;
  TempDir assets;
  // Initialised from base, so it must be declared after it. This only forms the path; the folder
  // does not exist until a test or the sync creates it.
  fs::path folder = base / "dance" / "capybara";
};

TEST_F(DanceSync, AddsNewClipsWritesTheirLinesAndLeavesUnchangedOnesAlone) {
  json::Value upper = item("a.webm", clip("a"));
  // An upper-case digest must match the computed one, both after the download and on the second
  // run.
  for (char& c : upper["sha256"].get_ref<std::string&>()) c = static_cast<char>(std::toupper(c));
  json::Value b = item("b.webm", clip("b"), false);
  // The extra "mood" key must not reach lines.json, which keeps only the two languages.
  b["lines"] = json::Value::array({{{"zh", "乙"}, {"en", "B"}, {"mood", "x"}}});
  b["durationMs"] = 4200;
  json::Value quiet = item("c.webm", clip("c"));
  // An empty list of lines leaves the clip out of lines.json, just as a missing list does for
  // a.webm.
  quiet["lines"] = json::Value::array();
  publish({{"version", 7}, {"items", {upper, b, quiet}}});
  fs::create_directories(folder);
  // The sync removes this file, whose name is not open to downloads, but keeps old.webm although
  // the document no longer names it.
  write_file(folder / "dance-07.webm", clip("reserved"));
  write_file(folder / "old.webm", clip("no longer published"));

  auto first = sync_pet_dances(base.path(), "capybara", options());
  ASSERT_TRUE(first.has_value()) << first.error();
  // The total counts the document's three items, not the folder's clips: old.webm makes four on
  // disk, and the listing below returns four.
  EXPECT_EQ(*first, (DanceSyncResult{.added = 3, .total = 3, .version = "7"}));
  EXPECT_EQ(read_file(folder / "a.webm"), clip("a"));
  EXPECT_EQ(read_file(folder / "b.webm"), clip("b"));
  EXPECT_EQ(read_file(folder / "lines.json"),
            "{\n  \"b.webm\": [\n    {\n      \"zh\": \"乙\",\n      \"en\": \"B\"\n    }\n  ]\n}");
  EXPECT_THAT(list_names(folder), ElementsAre("a.webm", "b.webm", "c.webm", "lines.json", "old.webm"));
  EXPECT_EQ(primary.requests().front().target, kLibraryTarget);
  EXPECT_TRUE(secondary.requests().empty());

  const auto entries = list_dances(base.path(), assets.path(), "capybara");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].file, "b.webm");
  EXPECT_EQ(entries[1].source, "download");
  EXPECT_THAT(entries[1].lines, ElementsAre(DanceLine{"乙", "B"}));

  // Unchanged document: digests match (the upper-case one too), the clip
  // without a digest is kept as it is, lines.json is written again the same.
  const std::string lines_before = read_file(folder / "lines.json");
  auto second = sync_pet_dances(base.path(), "capybara", options());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, (DanceSyncResult{.added = 0, .total = 3, .version = "7"}));
  // The log spans both runs, so three names mean that the second run fetched no clip.
  EXPECT_THAT(clip_requests(), ElementsAre("a.webm", "b.webm", "c.webm"));
  EXPECT_EQ(read_file(folder / "lines.json"), lines_before);
  EXPECT_EQ(dance_sync_result_to_json(*second).dump(), R"({"added":0,"total":3,"version":"7"})");
}

TEST_F(DanceSync, AChangedDigestReplacesTheClipOnDisk) {
  fs::create_directories(folder);
  write_file(folder / "a.webm", clip("old"));
  publish({{"items", {item("a.webm", clip("new"))}}});
  auto result = sync_pet_dances(base.path(), "capybara", options());
  ASSERT_TRUE(result.has_value()) << result.error();
  // Replacing a clip counts as adding it.
  EXPECT_EQ(result->added, 1u);
  EXPECT_EQ(read_file(folder / "a.webm"), clip("new"));
  // No temporary file remains, and lines.json is written even though no item carried lines.
  EXPECT_THAT(list_names(folder), ElementsAre("a.webm", "lines.json"));
}

TEST_F(DanceSync, ItemsForOtherPetsOrWithUnsafeNamesAreIgnoredAndNeverTouchTheDisk) {
  json::Value items = json::Value::array();
  items.push_back(item("ok.webm", clip("ok")));
  // The explicit lengths keep embedded null bytes: nul\0.webm is passed as nine bytes, where a
  // plain literal would stop after three.
  for (const std::string& name : std::vector<std::string>{"Dance-07.webm", "dance-07.webm", "clip.mp4", ".webm", ".hidden.webm",
                           "../escape.webm", "../../escape.webm", "sub/x.webm", "..\\escape.webm",
                           std::string("a\0/../../escape.webm", 21), std::string("nul\0.webm", 9)}) {
    // The refused names share one address under /clips/, so an attempt to fetch any of them would
    // show up in clip_requests.
    json::Value bad = {{"url", primary.url("/clips/bad.webm")}, {"file", name}};
    items.push_back(bad);
  }
  json::Value other = item("nene.webm", clip("nene"));
  other["pet"] = "nene";
  other["lines"] = json::Value::array({{{"zh", "别"}, {"en", "other"}}});
  items.push_back(other);
  // Counted, but the clip is never fetched from outside the allow-list.
  items.push_back({{"url", "https://example.com/far.webm"}, {"file", "far.webm"}});
  publish({{"items", items}});

  auto result = sync_pet_dances(base.path(), "capybara", options());
  ASSERT_TRUE(result.has_value()) << result.error();
  // ok.webm is the one clip added; far.webm brings the total to two and is skipped without failing
  // the run. The refused names and the other pet's item are not counted.
  EXPECT_EQ(*result, (DanceSyncResult{.added = 1, .total = 2, .version = ""}));
  EXPECT_THAT(clip_requests(), ElementsAre("ok.webm"));
  // Each level is listed because the names aim at different ones: from the pet's folder,
  // "../escape.webm" would land in dance and "../../escape.webm" in the base folder.
  EXPECT_THAT(list_names(base.path()), ElementsAre("dance"));
  EXPECT_THAT(list_names(base / "dance"), ElementsAre("capybara"));
  EXPECT_THAT(list_names(folder), ElementsAre("lines.json", "ok.webm"));
  // The other pet's lines must not slip in, even though its clip was skipped.
  EXPECT_EQ(read_file(folder / "lines.json"), "{}");
}

TEST_F(DanceSync, AWrongDigestFailsTheRunWithoutAHalfDoneClip) {
  fs::create_directories(folder);
  write_file(folder / "lines.json", R"({"old.webm": [{"zh": "旧", "en": "old"}]})");
  json::Value wrong = item("b.webm", clip("b"));
  // As long as a real SHA-256 in hex, but not the digest of this clip, so the download succeeds
  // and the comparison fails.
  wrong["sha256"] = std::string(64, '0');
  wrong["lines"] = json::Value::array({{{"zh", "乙"}, {"en", "B"}}});
  // The failing item sits in the middle: a.webm is already in place by then, and c.webm is never
  // reached.
  publish({{"items", {item("a.webm", clip("a")), wrong, item("c.webm", clip("c"))}}});

  auto result = sync_pet_dances(base.path(), "capybara", options());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "hash mismatch: b.webm");
  // What was put in place before stays; the checked-out clip and the rest never join.
  EXPECT_THAT(list_names(folder), ElementsAre("a.webm", "lines.json"));
  EXPECT_EQ(read_file(folder / "lines.json"), R"({"old.webm": [{"zh": "旧", "en": "old"}]})");
}

TEST_F(DanceSync, AClipBeyondFiftyMebibytesIsRefusedBeforeAnyByteIsWritten) {
  // Announces one byte more than the limit while sending seven. The server's own length header is
  // switched off so that the false one stands alone, and the refusal must rest on the header, not
  // on bytes received.
  primary.on("/clips/big.webm",
             LoopbackReply{.headers = {{"Content-Length", std::to_string(kMaxPackageDownloadBytes + 1)}},
                           .body = clip("big"),
                           .declare_length = false});
  publish({{"items", json::Value::array({{{"url", primary.url("/clips/big.webm")}, {"file", "big.webm"}}})}});

  auto result = sync_pet_dances(base.path(), "capybara", options());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "download big.webm: package exceeds 50MB limit");
  EXPECT_THAT(list_names(folder), ::testing::IsEmpty());
}

TEST_F(DanceSync, ANetworkFailureHalfwayKeepsTheLibraryIntact) {
  fs::create_directories(folder);
  write_file(folder / "b.webm", clip("old b"));
  write_file(folder / "lines.json", "{}\n");
  json::Value b = item("b.webm", clip("new b"));
  // Every attempt breaks off after a few bytes.
  primary.on("/clips/b.webm", LoopbackReply{.body = clip("new b") + std::string(5000, 'x'), .drop_after = 7});
  // The digest matches the full 5009-byte body, so the broken transfer is the only reason left for
  // the run to fail.
  b["sha256"] = support::sha256_hex(clip("new b") + std::string(5000, 'x'));
  json::Value a = item("a.webm", clip("a"));
  a["lines"] = json::Value::array({{{"zh", "甲"}, {"en", "A"}}});
  publish({{"items", {a, b, item("c.webm", clip("c"))}}});

  auto result = sync_pet_dances(base.path(), "capybara", options());
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error(), StartsWith("download b.webm: download failed: "));
  // Five attempts are made for b.webm before the run gives up; c.webm is not asked for.
  EXPECT_THAT(clip_requests(), ElementsAre("a.webm", "b.webm", "b.webm", "b.webm", "b.webm", "b.webm"));
  EXPECT_THAT(list_names(folder), ElementsAre("a.webm", "b.webm", "lines.json"));
  // The old clip survives because new bytes go to a temporary name and replace it only once
  // complete.
  EXPECT_EQ(read_file(folder / "b.webm"), clip("old b"));
  EXPECT_EQ(read_file(folder / "lines.json"), "{}\n");
  EXPECT_THAT(listed(), ElementsAre("a.webm", "b.webm"));
}

TEST_F(DanceSync, AListingDuringADownloadNeverShowsThePartialClip) {
  publish({{"items", {item("a.webm", clip("a"))}}});
  std::vector<std::string> seen_during;
  DanceSyncOptions o = options();
  // The hook does the real download, then lists the library before returning, at the moment when
  // the bytes are on disk but the clip has not yet got its final name. The listing must pass over
  // a.webm.tmp.
  o.download = [&](const support::Url& url, const fs::path& target) {
    auto done = download_package(url, target);
    EXPECT_EQ(target.filename(), "a.webm.tmp");
    EXPECT_TRUE(fs::exists(target));
    seen_during = listed();
    return done;
  };
  ASSERT_TRUE(sync_pet_dances(base.path(), "capybara", o).has_value());
  EXPECT_TRUE(seen_during.empty());
  EXPECT_THAT(listed(), ElementsAre("a.webm"));
}

TEST_F(DanceSync, UnreachableServiceChangesNothing) {
  DanceSyncOptions o = options();
  o.service_bases = {closed_base(), closed_base()};
  auto result = sync_pet_dances(base.path(), "capybara", o);
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error(), StartsWith("network: "));
  // The document is fetched before any folder is created, so a failed fetch leaves no trace.
  EXPECT_FALSE(fs::exists(base / "dance"));
}

TEST_F(DanceSync, HostsAreTriedInOrderAndOnlySomeFailuresMoveOn) {
  const json::Value secondary_document = {{"version", "from secondary"}, {"items", json::Value::array()}};
  // A null error marks the cases that succeed through the second host. 500, 502 and 504 move on to
  // it; 501, 503 and 404 end the run with the first host's answer.
  const struct {
    std::uint16_t status;
    bool asks_secondary;
    const char* error;
  } cases[] = {
      {500, true, nullptr},
      {502, true, nullptr},
      {504, true, nullptr},
      {501, false, "server: HTTP 501 Not Implemented"},
      {503, false, "server: HTTP 503 Service Unavailable"},
      {404, false, "server: HTTP 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Fresh servers for each case, so the request counts start at zero.
    LoopbackHttpServer first;
    LoopbackHttpServer second;
    first.on(std::string(kDanceLibraryPath), LoopbackReply{.status = c.status, .body = "down"});
    second.on(std::string(kDanceLibraryPath), LoopbackReply{.body = secondary_document.dump()});
    DanceSyncOptions o = options();
    o.service_bases = {first.url(""), second.url("")};
    auto result = sync_pet_dances(base.path(), "capybara", o);
    EXPECT_EQ(second.requests().size(), c.asks_secondary ? 1u : 0u);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      // The version is kept as JSON text: a string keeps its quotes, while the number 7 gives
      // plain 7.
      EXPECT_EQ(result->version, "\"from secondary\"");
      EXPECT_EQ(second.requests().front().target, kLibraryTarget);
    }
  }
}

TEST_F(DanceSync, AnUnreachablePrimaryOrARefusedRedirectFallsBackToTheSecondary) {
  publish({{"version", 2}, {"items", json::Value::array()}}, secondary);
  // The first round meets a refused connection, the second a redirect to a host outside the
  // allow-list. Both must lead to the secondary.
  for (const std::string& primary_base : {closed_base(), primary.url("")}) {
    primary.on(std::string(kDanceLibraryPath), LoopbackReply::redirect(302, "https://example.com/library.json"));
    DanceSyncOptions o = options();
    o.service_bases = {primary_base, secondary.url("")};
    auto result = sync_pet_dances(base.path(), "capybara", o);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->version, "2");
  }
  DanceSyncOptions only_primary = options();
  // With no second host to fall back on, the redirect's own error comes out. The primary still
  // serves the redirect registered in the loop.
  only_primary.service_bases = {primary.url("")};
  EXPECT_EQ(sync_pet_dances(base.path(), "capybara", only_primary).error(),
            "network: redirect target not in allowlist");
}

TEST_F(DanceSync, ABadDocumentChangesNothing) {
  // Errors are compared as prefixes, so the last case leaves the parser's wording open. A repeated
  // key is an error here, not a case of the last value winning.
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"version": 1})", "bad manifest: missing field `items`"},
      {R"({"items": [{"url": "u", "file": "a.webm", "file": "b.webm"}]})", "bad manifest: duplicate field `file`"},
      {"<html>", "bad manifest: "},
  };
  for (const auto& c : cases) {
    primary.on(std::string(kDanceLibraryPath), LoopbackReply{.body = c.body});
    auto result = sync_pet_dances(base.path(), "capybara", options());
    ASSERT_FALSE(result.has_value()) << c.body;
    EXPECT_THAT(result.error(), StartsWith(c.error));
    EXPECT_FALSE(fs::exists(base / "dance"));
  }
}

TEST_F(DanceSync, AnItemWhoseUrlIsNoUrlFailsOnlyWhenItsClipMustBeFetched) {
  publish({{"items", json::Value::array({{{"url", "plain words"}, {"file", "a.webm"}}})}});
  auto missing = sync_pet_dances(base.path(), "capybara", options());
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error(), StartsWith("bad url: "));

  // With the clip on disk and no digest to compare, nothing has to be fetched, so the same
  // unusable address no longer matters.
  fs::create_directories(folder);
  write_file(folder / "a.webm", clip("a"));
  auto present = sync_pet_dances(base.path(), "capybara", options());
  ASSERT_TRUE(present.has_value()) << present.error();
  EXPECT_EQ(*present, (DanceSyncResult{.added = 0, .total = 1, .version = ""}));
}

TEST_F(DanceSync, FlaggedPetsAreSummedAndVersionsJoined) {
  // Answers by the query: capybara gets the document, while any other pet gets a 503. The handler
  // captures a copy because the document passed in is a temporary that is gone by the time a
  // request arrives.
  const auto library = [&](const json::Value& capybara_document) {
    primary.on(std::string(kDanceLibraryPath), [capybara_document](const LoopbackRequest& r) {
      if (r.target.ends_with("?pet=capybara")) return LoopbackReply{.body = capybara_document.dump()};
      return LoopbackReply{.status = 503, .body = "no"};
    });
  };
  const std::vector<std::string_view> both = {"capybara", "nene"};

  library({{"version", 7}, {"items", {item("a.webm", clip("a"))}}});
  auto synced = sync_flagged_dance_libraries(base.path(), both, options());
  ASSERT_TRUE(synced.has_value()) << synced.error();
  // One pet's success is enough: nene's failure adds nothing to the sums or the version and is not
  // reported.
  EXPECT_EQ(*synced, (DanceSyncResult{.added = 1, .total = 1, .version = "capybara:7"}));

  library({{"version", "v2"}, {"items", json::Value::array()}});
  EXPECT_EQ(sync_flagged_dance_libraries(base.path(), both, options())->version, "capybara:\"v2\"");
  // Without a version the pet still appears, with nothing after its colon.
  library({{"items", json::Value::array()}});
  EXPECT_EQ(sync_flagged_dance_libraries(base.path(), both, options())->version, "capybara:");
  // A repeated id is synced and listed twice, not merged.
  const std::vector<std::string_view> twice = {"capybara", "capybara"};
  EXPECT_EQ(sync_flagged_dance_libraries(base.path(), twice, options())->version, "capybara:,capybara:");

  // When every pet fails, the error is that of the last one, prefixed with its id.
  const std::vector<std::string_view> failing = {"nene", "viza"};
  EXPECT_EQ(sync_flagged_dance_libraries(base.path(), failing, options()).error(),
            "viza: server: HTTP 503 Service Unavailable");
  // An empty list is a failure too, with an empty message because no pet supplied one.
  EXPECT_EQ(sync_flagged_dance_libraries(base.path(), {}, options()).error(), "");
}

TEST(DanceSyncDefaults, TheProgramTalksToTheServiceHostsOverHttps) {
  const DanceSyncOptions options = default_dance_sync_options();
  // Must hold before the two bases are indexed below.
  ASSERT_EQ(options.service_bases.size(), 2u);
  for (const std::string& base : options.service_bases) EXPECT_THAT(base, StartsWith("https://"));
  // Two equal bases would make the fallback ask the same host again.
  EXPECT_NE(options.service_bases[0], options.service_bases[1]);
  EXPECT_EQ(options.request_timeout, std::chrono::seconds(20));
}

}  // namespace
}  // namespace tovik::pets
