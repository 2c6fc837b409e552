#include "shell/updater/updater.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/sim/faulty_file_services.hpp"

#include <map>

#include "support/minisign_signer.hpp"
#include "shell/updater/minisign.hpp"
#include "support/base64.hpp"
#include "support/temp_dir.hpp"

namespace tovik::shell {
namespace {

using test_support::MinisignSigner;

struct FakeReply {
  std::uint16_t status = 200;
  std::string body;
  std::optional<std::string> error;  // a transport failure
};

class FakeFetcher : public UpdateFetcher {
 public:
  std::map<std::string, FakeReply> replies;
  std::vector<std::string> asked;
  std::vector<FetchLimits> limits;
  std::size_t chunk = 4;

  Result<FetchHead> get(const std::string& url, const FetchLimits& given,
                        const std::function<Status(const FetchHead&)>& on_head,
                        const std::function<Status(std::span<const std::uint8_t>)>& on_chunk) override {
    asked.push_back(url);
    limits.push_back(given);
    auto it = replies.find(url);
    if (it == replies.end()) return fail("connection refused");
    if (it->second.error) return fail(*it->second.error);
    FetchHead head{it->second.status, it->second.body.size()};
    if (auto ok = on_head(head); !ok) return std::unexpected(ok.error());
    const auto& body = it->second.body;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      auto piece = std::string_view(body).substr(at, chunk);
      if (auto ok = on_chunk({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}); !ok) {
        return std::unexpected(ok.error());
      }
    }
    return head;
  }
};

class FakeRunner : public platform::InstallerRunner {
 public:
  std::vector<std::pair<std::filesystem::path, std::string>> runs;
  std::string content;
  Status run(const std::filesystem::path& installer, std::string_view mode) override {
    runs.emplace_back(installer, std::string(mode));
    content = test_support::read_file(installer);
    return {};
  }
};

std::string manifest(std::string_view version, std::string_view url, std::string_view signature) {
  return R"({"version":")" + std::string(version) + R"(","notes":"fixes","pub_date":"2026-01-05T10:00:00Z",)" +
         R"("platforms":{"windows-x86_64":{"url":")" + std::string(url) + R"(","signature":")" +
         support::base64_encode(signature) + R"("}}})";
}

class UpdaterTest : public ::testing::Test {
 protected:
  MinisignSigner signer;
  FakeFetcher fetcher;
  FakeRunner runner;
  test_support::TempDir dir;
  std::string installer = "MZ installer bytes of release 1.0.8";
  const std::string primary = "https://p.example/api/versions/latest.json";
  const std::string secondary = "https://s.example/api/versions/latest.json";
  const std::string download = "https://p.example/releases/setup-1.0.8.exe";

  UpdaterOptions options(std::string key) {
    return UpdaterOptions{
        .endpoints = {primary, secondary},
        .public_key = std::move(key),
        .install_mode = "passive",
        .current_version = "1.0.7",
        .package_name = "tovikfelba",
        .download_folder = dir.path(),
        .fetcher = &fetcher,
        .runner = &runner,
    };
  }

  AvailableUpdate offer(std::string signature) {
    return AvailableUpdate{.version = "1.0.8", .current_version = "1.0.7", .download_url = download,
                           .signature = std::move(signature)};
  }
};

TEST(Version, OrdersLikeSemanticVersions) {
  auto v = [](const char* t) { return *Version::parse(t); };
  EXPECT_LT(v("1.0.7"), v("1.0.8"));
  EXPECT_LT(v("1.0.9"), v("1.0.10"));
  EXPECT_LT(v("1.9.0"), v("2.0.0"));
  EXPECT_LT(v("1.0.8-beta.2"), v("1.0.8-beta.11"));
  EXPECT_LT(v("1.0.8-beta"), v("1.0.8"));
  EXPECT_LT(v("1.0.8-1"), v("1.0.8-alpha"));
  EXPECT_EQ(v("v1.0.7"), v("1.0.7+build.5"));
  for (const char* bad : {"", "1.0", "1.0.7.1", "01.0.0", "1.x.0", "1.0.0-", "1.0.0-a..b"}) {
    EXPECT_FALSE(Version::parse(bad).has_value()) << bad;
  }
}

TEST_F(UpdaterTest, CheckAsksEndpointsInOrderAndOffersANewerRelease) {
  fetcher.replies[primary] = {.status = 503};
  fetcher.replies[secondary] = {.body = manifest("1.0.8", download, "sig")};
  Updater updater(options(signer.public_key_setting()));
  auto found = updater.check();
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.0.8");
  EXPECT_EQ((*found)->current_version, "1.0.7");
  EXPECT_EQ((*found)->date, "2026-01-05T10:00:00Z");
  EXPECT_EQ((*found)->body, "fixes");
  EXPECT_EQ((*found)->signature, "sig");
  EXPECT_EQ(fetcher.asked, (std::vector<std::string>{primary, secondary}));
  for (const auto& limits : fetcher.limits) EXPECT_EQ(limits.max_bytes, kMaxManifestBytes);

  // The same version (or an older one) is no update, and the second endpoint is not asked.
  fetcher.asked.clear();
  fetcher.replies[primary] = {.body = manifest("1.0.7", download, "sig")};
  auto none = updater.check();
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(fetcher.asked.size(), 1u);
}

TEST_F(UpdaterTest, CheckFailsWithTheLastEndpointsError) {
  fetcher.replies[primary] = {.body = "{not json"};
  fetcher.replies[secondary] = {.error = "timed out"};
  Updater updater(options(signer.public_key_setting()));
  EXPECT_EQ(updater.check().error(), "check for updates: " + secondary + ": timed out");
}

TEST_F(UpdaterTest, AcceptsAGoodInstallerWithProgressAndHandsItOverPassively) {
  fetcher.replies[download] = {.body = installer};
  Updater updater(options(signer.public_key_setting()));
  std::vector<DownloadEvent> events;
  for (bool legacy : {false, true}) {
    events.clear();
    runner.runs.clear();
    auto ok = updater.download_and_install(offer(signer.sign(installer, legacy)),
                                           [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(ok.has_value()) << ok.error();
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0].second, "passive");
    // In a folder of its own that only its owner may enter.
    const auto& run = runner.runs[0].first;
    EXPECT_EQ(run.filename(), "tovikfelba-1.0.8-setup.exe");
    EXPECT_EQ(run.parent_path().parent_path(), dir.path());
    EXPECT_TRUE(run.parent_path().filename().string().starts_with("tovikfelba-update-"));
    EXPECT_EQ(std::filesystem::status(run.parent_path()).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(runner.content, installer);
  }
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, DownloadEvent::Kind::started);
  EXPECT_EQ(events.front().content_length, installer.size());
  EXPECT_EQ(events.back().kind, DownloadEvent::Kind::finished);
  std::uint64_t total = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, DownloadEvent::Kind::progress);
    total += events[i].chunk_length;
  }
  EXPECT_EQ(total, installer.size());
}

TEST_F(UpdaterTest, AFailedSaveOfTheInstallerIsTheAnswerAndNothingIsRun) {
  fetcher.replies[download] = {.body = installer};
  const std::string folder = (dir / "tovikfelba-update-").string() + "??????/";
  const auto part = folder + "tovikfelba-1.0.8-setup.exe.part";
  const auto final_path = folder + "tovikfelba-1.0.8-setup.exe";
  const platform::IoError full = platform::IoError::from_os(ENOSPC);
  struct Case {
    platform::sim::FileOp op;
    std::string expected;
  };
  const std::vector<Case> cases{
      {platform::sim::FileOp::create_for_writing, "save update " + part + ": " + full.text()},
      {platform::sim::FileOp::write, "save update " + part + ": " + full.text()},
      {platform::sim::FileOp::rename, "save update " + final_path + ": " + full.text()},
  };
  for (const auto& c : cases) {
    platform::sim::FaultyFileServices files;
    files.fail_next(c.op, "setup.exe", full);
    auto with_files = options(signer.public_key_setting());
    with_files.files = &files;
    Updater updater(std::move(with_files));
    runner.runs.clear();
    auto ok = updater.download_and_install(offer(signer.sign(installer, false)), [](const DownloadEvent&) {});
    ASSERT_FALSE(ok.has_value());
    // "??????" stands for the private folder's random part.
    const auto hole = c.expected.find("??????");
    EXPECT_EQ(ok.error().size(), c.expected.size()) << ok.error();
    EXPECT_TRUE(ok.error().starts_with(c.expected.substr(0, hole))) << ok.error();
    EXPECT_TRUE(ok.error().ends_with(c.expected.substr(hole + 6))) << ok.error();
    EXPECT_TRUE(runner.runs.empty());
  }
}

TEST_F(UpdaterTest, RefusesTamperedFileWrongKeyAndBadSignatureLines) {
  const std::string good = signer.sign(installer);
  MinisignSigner other;
  std::string tampered = installer;
  tampered[3] ^= 1;

  // A signature file whose signature line is damaged, or whose trusted comment was changed.
  auto lines_of = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      auto nl = text.find('\n', at);
      out.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  };
  auto joined = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  };
  auto lines = lines_of(good);
  auto bad_line = lines;
  bad_line[1] = bad_line[1].substr(0, 20);
  auto flipped = lines;
  flipped[1][30] = flipped[1][30] == 'A' ? 'B' : 'A';
  auto comment = lines;
  comment[2] = "trusted comment: timestamp:1800000000\tfile:other.exe";

  struct Case {
    const char* name;
    std::string key;
    std::string body;
    std::string signature;
    std::string error;
  } cases[] = {
      {"tampered file", signer.public_key_setting(), tampered, good,
       "verify update: signature: the file does not match its signature"},
      {"wrong key", other.public_key_setting(), installer, good, "verify update: signature: made with key"},
      {"signature of another key with its id", signer.public_key_setting(), installer,
       other.sign(installer), "verify update: signature: made with key"},
      {"short signature line", signer.public_key_setting(), installer, joined(bad_line),
       "verify update: signature: wrong length"},
      {"altered signature line", signer.public_key_setting(), installer, joined(flipped),
       "verify update: signature: the file does not match its signature"},
      {"changed trusted comment", signer.public_key_setting(), installer, joined(comment),
       "verify update: signature: the trusted comment does not match its signature"},
      {"not a signature", signer.public_key_setting(), installer, "hello",
       "verify update: signature: expected four lines"},
      {"bad key setting", "not-base64!", installer, good, "verify update: public key: not base64"},
  };
  for (const auto& c : cases) {
    runner.runs.clear();
    fetcher.replies[download] = {.body = c.body};
    Updater updater(options(c.key));
    auto ok = updater.download_and_install(offer(c.signature), [](const DownloadEvent&) {});
    ASSERT_FALSE(ok.has_value()) << c.name;
    EXPECT_TRUE(ok.error().starts_with(c.error)) << c.name << ": " << ok.error();
    EXPECT_TRUE(runner.runs.empty()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "tovikfelba-1.0.8-setup.exe")) << c.name;
  }
}

TEST(Minisign, ParsesTheBuildsKeySetting) {
  MinisignSigner signer;
  EXPECT_EQ(signer.public_key_setting().size(), 152u);
  auto key = decode_minisign_public_key(signer.public_key_setting());
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_NE(signer.public_key_text().find(key_id_text(key->key_id)), std::string::npos);
}

}  // namespace
}  // namespace tovik::shell
