/*
 * Checks the listing of speech identities and the lookup of their lines across the assets and user
 * folders. An identity is a folder with identity.json for the listing and lines.json for its
 * lines, and the two are read independently. The listing shows both roots, whereas a lines lookup
 * takes the user's copy first and ends at worker when an id gives nothing usable.
 */
#include "pets/catalogue/speech_identities.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using test_support::TempDir;
using test_support::write_file;

class SpeechIdentitiesTest : public ::testing::Test {
 protected:
  fs::path base() const { return dir_ / "base"; }
  fs::path assets() const { return dir_ / "assets"; }

  // Writes the given files of one identity under a root's identities folder.
  void add(const fs::path& root, const std::string& id, const char* identity, const char* lines) {
    fs::path folder = root / "identities" / id;
    fs::create_directories(folder);
    // A null text leaves that file out, while the folder itself still exists.
    if (identity) write_file(folder / "identity.json", identity);
    if (lines) write_file(folder / "lines.json", lines);
  }

  // Puts success and failure into one string so that a test can compare either with a single
  // expectation.
  std::string lines_of(const std::string& id) {
    auto lines = get_identity_lines(base(), assets(), id);
    return lines ? json::to_compact(*lines) : "error: " + lines.error();
  }

  TempDir dir_;
};

// worker exists in both roots and is listed twice, told apart by builtin. lines-only, broken and
// Upper are absent from the result: the first has no identity.json, the second does not parse and
// the third is not a valid id.
TEST_F(SpeechIdentitiesTest, ListsAssetsFirstThenTheUsersWithoutMerging) {
  add(assets(), "worker", R"({"name": "打工人", "name_en": "Worker", "other": 1})", "{}");
  add(base(), "worker", R"({"name": "我的打工人"})", "{}");
  add(base(), "english-only", R"({"name_en": "Poet"})", "{}");
  add(base(), "empty-name", R"({"name": ""})", "{}");
  add(base(), "not-object", R"([1, 2])", "{}");
  add(base(), "lines-only", nullptr, "{}");
  add(base(), "broken", "{", "{}");
  add(base(), "Upper", R"({"name": "x"})", "{}");

  auto entries = get_identities(base(), assets());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0], (IdentityEntry{"worker", "打工人", "Worker", true}));
  // The assets hold one identity here, so everything after entry 0 is the user's; it is sorted
  // because directory order is not fixed.
  std::vector<IdentityEntry> user(entries.begin() + 1, entries.end());
  std::ranges::sort(user, {}, &IdentityEntry::id);
  EXPECT_EQ(user, (std::vector<IdentityEntry>{
                      {"empty-name", "", "", false},
                      {"english-only", "english-only", "Poet", false},
                      {"not-object", "not-object", "", false},
                      {"worker", "我的打工人", "", false},
                  }));
  EXPECT_EQ(json::to_compact(identity_entries_to_json({entries[0]})),
            R"([{"id":"worker","name":"打工人","nameEn":"Worker","builtin":true}])");
}

TEST_F(SpeechIdentitiesTest, NoRootsListNothing) { EXPECT_TRUE(get_identities(base(), assets()).empty()); }

TEST_F(SpeechIdentitiesTest, LinesFallBackToWorker) {
  add(assets(), "worker", R"({})", R"({"who": "assets-worker"})");
  add(assets(), "poet", R"({})", R"({"who": "assets-poet"})");
  add(base(), "poet", R"({})", R"({"who": "user-poet"})");
  add(base(), "lines-only", nullptr, "7");
  add(base(), "sailor", R"({})", "{ not json");
  add(assets(), "sailor", R"({})", R"({"who": "assets-sailor"})");

  EXPECT_EQ(lines_of("poet"), R"({"who":"user-poet"})");  // the user's copy wins
  EXPECT_EQ(lines_of("lines-only"), "7");                  // served unchanged, without identity.json
  EXPECT_EQ(lines_of("sailor"), R"({"who":"assets-worker"})");  // a broken user copy is not replaced
  EXPECT_EQ(lines_of("Worker"), R"({"who":"assets-worker"})");  // not an id
  EXPECT_EQ(lines_of("missing"), R"({"who":"assets-worker"})");
  EXPECT_EQ(lines_of("../worker"), R"({"who":"assets-worker"})");

  // find_identity_lines does not fall back, so the error that get_identity_lines hides behind
  // worker's lines is visible here.
  auto direct = find_identity_lines(base(), assets(), "Worker");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error(), "invalid identity id: Worker");
}

// Once the requested id and worker both fail, the caller sees worker's error and not the one for
// the requested id. At first that is a read error on the assets file; after a broken user copy is
// added it is a parse error on that copy.
TEST_F(SpeechIdentitiesTest, WithoutWorkerTheWorkerLookupsErrorIsReported) {
  const fs::path worker_lines = assets() / "identities" / "worker" / "lines.json";
  EXPECT_EQ(lines_of("missing"), "error: read " + worker_lines.string() + ": No such file or directory (os error 2)");

  add(base(), "worker", R"({})", "[1,,]");
  auto broken = get_identity_lines(base(), assets(), "missing");
  ASSERT_FALSE(broken);
  const fs::path user_worker = base() / "identities" / "worker" / "lines.json";
  EXPECT_TRUE(broken.error().starts_with("parse " + user_worker.string() + ": ")) << broken.error();
}

}  // namespace
}  // namespace tovik::pets
