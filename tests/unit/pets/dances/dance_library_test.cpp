/*
 * Exercises listing, reading and resolving dance clips for one pet against real temporary folders.
 * Two roots stand side by side, a download folder and a builtin folder, and each test fills them
 * before calling the library. Where both hold a clip, the downloaded one decides. Pet id and file
 * name are checked before any file is touched, and a simulated file service counts calls or
 * injects a failure to show this. Line texts come from a separate JSON file in each folder and are
 * merged onto the clips found.
 */
#include "pets/dances/dance_library.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pets/dances/dance_file_name.hpp"
#include "platform/sim/faulty_file_services.hpp"
#include "support/base64.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using platform::sim::FaultyFileServices;
using platform::sim::FileOp;
using test_support::TempDir;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The reader accepts a file as a clip only when it starts with these four bytes. The text is
// appended as a literal of its own because a hex escape swallows following hex digits, so "\xA3c"
// would be read as one escape.
const std::string kWebm = std::string("\x1A\x45\xDF\xA3", 4) + "clip";

// Both pet folders exist before each test body runs, so a test only has to write files. A test for
// missing folders therefore needs roots of its own.
class DanceLibrary : public ::testing::Test {
 protected:
  DanceLibrary() {
    fs::create_directories(download);
    fs::create_directories(builtin);
  }

  // Joins name and source into one string, such as "a.webm@download", so a single matcher checks
  // order, names and precedence together.
  std::vector<std::string> listed_files(std::string_view pet = "capybara") {
    std::vector<std::string> out;
    for (const DanceEntry& e : list_dances(base.path(), assets.path(), pet)) out.push_back(e.file + "@" + e.source);
    return out;
  }

  // The two roots must stay declared above the paths, because members are initialised in
  // declaration order and the paths are built from the roots.
  TempDir base;
  TempDir assets;
  fs::path download = base / "dance" / "capybara";
  fs::path builtin = assets / "dance" / "capybara";
};

TEST_F(DanceLibrary, ListsBothFoldersSortedWithDownloadedClipsFirstInPrecedence) {
  // "shared.webm" is put in both folders on purpose: it must come out once, with the download
  // source.
  for (const char* name : {"dance-10.webm", "shared.webm", "a.webm"}) write_file(download / name, kWebm);
  for (const char* name : {"dance-02.webm", "shared.webm", "dance-1.webm"}) write_file(builtin / name, kWebm);
  // Not clips: wrong extension, hidden, the temporary names of a running sync, too long.
  for (const std::string& name : std::vector<std::string>{"clip.mp4", ".webm", ".x.webm", "b.webm.tmp",
                                                          "lines.json.tmp", std::string(125, 'n') + ".webm"}) {
    // The last name has 125 + 5 = 130 characters, which is over the accepted length although its
    // extension is right.
    write_file(download / name, kWebm);
  }

  // The order is plain character order, not numeric: '0' sorts before '1', and '.' before '0', so
  // the result is 02, 1, 10. The source plays no part in the sorting.
  EXPECT_THAT(listed_files(), ElementsAre("a.webm@download", "dance-02.webm@builtin", "dance-1.webm@builtin",
                                          "dance-10.webm@download", "shared.webm@download"));
}

TEST_F(DanceLibrary, OnlyTheDancingPetHasDancesAndOtherIdsTouchNothing) {
  write_file(download / "dance-07.webm", kWebm);
  write_file(builtin / "a.webm", kWebm);
  // Ids must match exactly, including case. A path that merely leads to a folder of the right name
  // is not accepted either.
  for (const char* pet : {"Capybara", "coco", "", "../capybara"}) {
    EXPECT_THAT(listed_files(pet), IsEmpty()) << pet;
  }
  // Listing the right pet would delete this reserved clip, so its survival shows that a refused id
  // returns before the clean-up.
  EXPECT_TRUE(fs::exists(download / "dance-07.webm"));
}

TEST_F(DanceLibrary, ListingDeletesTheReservedClipAndNeverShowsItInAnyCase) {
  write_file(download / "dance-07.webm", kWebm);
  // On a file system that ignores case this overwrites the file written just above; elsewhere it
  // is a second file. The expected list is the same both ways.
  write_file(download / "Dance-07.WEBM", kWebm);
  write_file(builtin / "DANCE-07.webm", kWebm);
  write_file(builtin / "dance-06.webm", kWebm);

  EXPECT_THAT(listed_files(), ElementsAre("dance-06.webm@builtin"));
  // Deletion is checked for the lower-case name in the download folder only. For the builtin copy
  // the test asks no more than that it stays out of the list.
  EXPECT_FALSE(fs::exists(download / "dance-07.webm"));
}

TEST_F(DanceLibrary, MissingFoldersGiveAnEmptyList) {
  // The temporary root exists but the two folders named below do not, so a missing folder counts
  // as an empty one rather than as an error.
  TempDir empty;
  EXPECT_THAT(list_dances(empty / "base", empty / "assets", "capybara"), IsEmpty());
}

TEST_F(DanceLibrary, MergesLinesWithNonEmptyDownloadedListsWinning) {
  for (const char* name : {"a.webm", "b.webm", "c.webm", "d.webm"}) write_file(builtin / name, kWebm);
  write_file(builtin / "lines.json", R"({
    "a.webm": [{"zh": "甲一", "en": "A1"}, {"zh": "甲二", "en": "A2", "mood": "happy"}],
    "b.webm": [{"zh": "乙", "en": "B"}],
    "gone.webm": [{"zh": "无", "en": "none"}]
  })");
  // Each clip takes a different route: "a" has an empty downloaded list and keeps its builtin
  // lines, "b" is replaced, "c" has downloaded lines only, and "d" has none at all.
  write_file(download / "lines.json", R"({
    "a.webm": [],
    "b.webm": [{"zh": "新乙", "en": "new B"}],
    "c.webm": [{"zh": "丙", "en": "C"}]
  })");

  const auto entries = list_dances(base.path(), assets.path(), "capybara");
  // Four entries, not five: "gone.webm" has lines but no clip, and lines alone never create an
  // entry.
  ASSERT_EQ(entries.size(), 4u);
  // The extra "mood" member is ignored and does not make the file bad.
  EXPECT_THAT(entries[0].lines, ElementsAre(DanceLine{"甲一", "A1"}, DanceLine{"甲二", "A2"}));
  EXPECT_THAT(entries[1].lines, ElementsAre(DanceLine{"新乙", "new B"}));
  EXPECT_THAT(entries[2].lines, ElementsAre(DanceLine{"丙", "C"}));
  EXPECT_THAT(entries[3].lines, IsEmpty());

  // Source describes the clip, not its lines: here the clip is builtin while the lines came from
  // the download folder. An unknown duration is written as null instead of being left out.
  EXPECT_EQ(json::to_compact(dance_entry_to_json(entries[2])),
            R"({"file":"c.webm","durationMs":null,"source":"builtin","lines":[{"zh":"丙","en":"C"}]})");
}

TEST_F(DanceLibrary, ABadLinesFileCountsAsEmptyAsAWhole) {
  write_file(builtin / "a.webm", kWebm);
  // Each text has one fault. In the first, the complete line before the faulty one is dropped too,
  // since nothing is salvaged from a bad file.
  const char* bad_files[] = {
      R"({"a.webm": [{"zh": "甲", "en": "A"}, {"zh": "缺英文"}]})",  // one line lacks en
      R"({"a.webm": [{"zh": "甲", "en": 5}]})",
      R"({"a.webm": {"zh": "甲", "en": "A"}})",
      R"([{"zh": "甲", "en": "A"}])",
      R"({"a.webm": [{"zh": "甲", "en": "A"}]} trailing)",
      "\xEF\xBB\xBF{\"a.webm\": [{\"zh\": \"z\", \"en\": \"A\"}]}",  // byte-order mark
      R"({"a.webm": [{"zh": "甲", "en": "A"}]} // comment)",
      "{\"a.webm\": [{\"zh\": \"\xFF\", \"en\": \"A\"}]}",  // not UTF-8
  };
  for (const char* text : bad_files) {
    write_file(builtin / "lines.json", text);
    const auto entries = list_dances(base.path(), assets.path(), "capybara");
    // A bad lines file costs the clip its lines, not its place in the list.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_THAT(entries[0].lines, IsEmpty()) << text;
    // Reading the file directly shows that the whole map is empty, which the merged entry alone
    // would not prove.
    EXPECT_THAT(read_dance_lines_file(builtin), IsEmpty()) << text;
  }
}

TEST_F(DanceLibrary, ShippedLinesFileParses) {
  const fs::path shipped = fs::path(TOVIK_FIXTURES_DIR) / ".." / ".." / "assets" / "dance" / "capybara";
  const DanceLinesMap lines = read_dance_lines_file(shipped);
  // A file that cannot be read also gives an empty map, and the loop below would then pass without
  // checking anything.
  ASSERT_FALSE(lines.empty());
  for (const auto& [name, clip_lines] : lines) {
    EXPECT_TRUE(is_valid_dance_file_name(name)) << name;
    EXPECT_FALSE(clip_lines.empty()) << name;
    // Lines for a clip that is not in the folder would never be shown, so each name must have its
    // file.
    EXPECT_TRUE(fs::is_regular_file(shipped / name)) << name;
  }
}

TEST_F(DanceLibrary, ReadsAClipAsADataUrlDownloadedCopyFirst) {
  write_file(builtin / "a.webm", kWebm + "-builtin");
  EXPECT_EQ(read_dance_data_url(base.path(), assets.path(), "capybara", "a.webm"),
            "data:video/webm;base64," + support::base64_encode(kWebm + "-builtin"));
  // Only the files change between the two identical calls, so the second result also shows that
  // the first was not remembered.
  write_file(download / "a.webm", kWebm + "-download");
  EXPECT_EQ(read_dance_data_url(base.path(), assets.path(), "capybara", "a.webm"),
            "data:video/webm;base64," + support::base64_encode(kWebm + "-download"));
}

TEST_F(DanceLibrary, DataUrlRefusals) {
  write_file(download / "dance-07.webm", kWebm);
  write_file(download / "short.webm", "\x1A\x45\xDF");
  write_file(download / "text.webm", "not a video at all");
  write_file(builtin / "bad.webm", "xxxx");
  // A downloaded copy that is not a WebM decides even though the builtin one would pass.
  write_file(download / "both.webm", "nope");
  write_file(builtin / "both.webm", kWebm);
  {
    // The limit is 30 * 1024 * 1024 = 31457280 bytes, and this is one byte more.
    std::string big(kMaxDanceDataUrlBytes + 1, '\0');
    // The valid start replaces as many bytes as it has, so the length stays the same and size is
    // the only ground for refusal.
    big.replace(0, kWebm.size(), kWebm);
    write_file(download / "big.webm", big);
  }
  // The rows also fix the order of checks. "coco" is refused for its id although "a.webm" does not
  // exist, and "dance-07.webm" is refused for its name although it does.
  const struct {
    const char* pet;
    std::string file;
    std::string error;
  } cases[] = {
      {"coco", "a.webm", "not a dance pet: coco"},
      {"Capybara", "a.webm", "not a dance pet: Capybara"},
      {"capybara", "clip.mp4", "invalid dance file: clip.mp4"},
      {"capybara", ".webm", "invalid dance file: .webm"},
      {"capybara", "../capybara/a.webm", "invalid dance file: ../capybara/a.webm"},
      {"capybara", "dance-07.webm", "invalid dance file: dance-07.webm"},
      {"capybara", "DANCE-07.WEBM", "invalid dance file: DANCE-07.WEBM"},
      {"capybara", "big.webm", "dance too large (>31457280 bytes)"},
      {"capybara", "short.webm", "not a webm"},
      {"capybara", "text.webm", "not a webm"},
      {"capybara", "bad.webm", "not a webm"},
      {"capybara", "both.webm", "not a webm"},
      {"capybara", "missing.webm", "dance not found: missing.webm"},
  };
  for (const auto& c : cases) {
    auto result = read_dance_data_url(base.path(), assets.path(), c.pet, c.file);
    ASSERT_FALSE(result.has_value()) << c.file;
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST_F(DanceLibrary, DataUrlReportsAReadFailureWithThePath) {
  write_file(download / "a.webm", kWebm);
  FaultyFileServices files;
  // The file is present and valid, so the injected error is the only thing that can make this read
  // fail.
  files.fail_next(FileOp::read_file, "a.webm", platform::IoError::from_os(EACCES));
  auto result = read_dance_data_url(base.path(), assets.path(), "capybara", "a.webm", files);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "read " + (download / "a.webm").string() + ": Permission denied (os error 13)");
}

TEST_F(DanceLibrary, ResolvesTheFileToServe) {
  write_file(builtin / "only-builtin.webm", kWebm);
  write_file(builtin / "both.webm", kWebm);
  write_file(download / "both.webm", kWebm);
  // A folder of that name in the download folder does not hide the builtin file.
  fs::create_directories(download / "folder.webm");
  write_file(builtin / "folder.webm", kWebm);
  // The reserved clip really exists here, so the empty result below comes from its name and not
  // from a missing file.
  write_file(download / "dance-07.webm", kWebm);

  const auto resolve = [&](std::string_view pet, std::string_view file) {
    return resolve_dance_file(base.path(), assets.path(), pet, file);
  };
  EXPECT_EQ(resolve("capybara", "only-builtin.webm"), builtin / "only-builtin.webm");
  EXPECT_EQ(resolve("capybara", "both.webm"), download / "both.webm");
  EXPECT_EQ(resolve("capybara", "folder.webm"), builtin / "folder.webm");
  EXPECT_EQ(resolve("capybara", "missing.webm"), std::nullopt);
  EXPECT_EQ(resolve("capybara", "dance-07.webm"), std::nullopt);
  EXPECT_EQ(resolve("nene", "both.webm"), std::nullopt);
}

TEST_F(DanceLibrary, RefusedNamesNeverReachTheFileSystem) {
  using namespace std::string_literals;
  // From the pet's download folder, "../../secret.webm" leads exactly here. A name that slipped
  // through would find a real clip.
  write_file(base / "secret.webm", kWebm);
  FaultyFileServices files;
  // The s suffix keeps the embedded zero characters. As a plain literal "x.webm\0" would shrink to
  // the valid name "x.webm" and get past the name check.
  for (std::string file : {"../../secret.webm"s, "..\\..\\secret.webm"s, "/etc/x.webm"s, ".secret.webm"s,
                           "a\0/../../../secret.webm"s, "x.webm\0"s, "Dance-07.webm"s}) {
    EXPECT_EQ(resolve_dance_file(base.path(), assets.path(), "capybara", file, files), std::nullopt);
    EXPECT_FALSE(read_dance_data_url(base.path(), assets.path(), "capybara", file, files).has_value());
  }
  // The counts cover both functions over all the names, so a single lookup made before the name
  // check would show up.
  EXPECT_EQ(files.calls(FileOp::metadata), 0u);
  EXPECT_EQ(files.calls(FileOp::read_file), 0u);
}

}  // namespace
}  // namespace tovik::pets
