// Pet packages read from archives the test builds: what passes, and the exact
// text of every refusal, including archives that lie about their entries.
#include "pets/packages/package_reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/sim/faulty_file_services.hpp"

#include "support/pet_package_builder.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

namespace json = support::json;
using test_support::write_zip;
using test_support::ZipEntrySpec;

// The explicit length of 12 keeps the three zero bytes of the size field; built from a plain
// literal, the string would end after "RIFF\x10". The text behind the header is no real picture,
// yet the package passes, so these tests rely on the reader checking the header and not decoding
// the image.
const std::string kSheet = std::string("RIFF\x10\0\0\0WEBP", 12) + "VP8L anything";

std::string manifest_text() { return json::to_compact(test_support::good_manifest("mochi")); }

class PackageReaderTest : public ::testing::Test {
 protected:
  // All archives of one test go to the same path, so a path returned earlier names whatever was
  // written last.
  std::string package(const std::vector<ZipEntrySpec>& entries) {
    write_zip(path_, entries);
    return path_.string();
  }
  // Uses EXPECT because ASSERT cannot return from a function with a result. An accepted package
  // yields "<accepted>", so the caller's comparison fails too and prints its label, and error() is
  // not called on a value.
  std::string error_of(const std::vector<ZipEntrySpec>& entries) {
    auto read = read_pet_package(package(entries));
    EXPECT_FALSE(read.has_value());
    return read ? std::string("<accepted>") : read.error();
  }

  // Must stay above path_: members are initialised in declaration order and path_ is built from
  // this folder.
  test_support::TempDir dir_;
  std::filesystem::path path_ = dir_ / "a.tovik-skin";
};

TEST_F(PackageReaderTest, AcceptsBothEntriesWhateverTheirLetterCaseAndKeepsTheBytes) {
  // The sheet comes first and both names have unusual capitals, so neither entry order nor letter
  // case may matter.
  auto read = read_pet_package(package({{"SpriteSheet.WEBP", kSheet, false}, {"PET.JSON", manifest_text()}}));
  // The streamed error() is evaluated only when the check fails, so it is not called on a
  // successful read.
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->spritesheet, kSheet);
  EXPECT_EQ(read->manifest.at("id"), "mochi");
}

TEST_F(PackageReaderTest, RefusesBadArchivesWithTheFirstProblemFound) {
  const std::string m = manifest_text();
  struct Case {
    std::string label;
    std::vector<ZipEntrySpec> entries;
    std::string error;
  };
  // Several rows hold two problems and fix which one is named. An archive with only notes.md also
  // lacks both required entries, yet the unexpected name is reported; "skin/" is named before the
  // subpath entry behind it. Two dots are refused even inside a plain file name, a trailing
  // backslash makes a folder just as a slash does, and PET.JSON duplicates pet.json because case
  // is ignored. The short sheet has 11 bytes, one fewer than the header needs.
  const std::vector<Case> cases = {
      {"empty", {}, "package: missing pet.json"},
      {"only manifest", {{"pet.json", m}}, "package: missing spritesheet.webp"},
      {"third entry", {{"pet.json", m}, {"spritesheet.webp", kSheet}, {"readme.txt", "hi"}},
       "package: unexpected entry: readme.txt"},
      {"unexpected before missing", {{"notes.md", "x"}}, "package: unexpected entry: notes.md"},
      {"folder entry first", {{"skin/", ""}, {"skin/pet.json", m}}, "package: directory entry not allowed: skin/"},
      {"files in a folder", {{"skin/pet.json", m}, {"skin/spritesheet.webp", kSheet}},
       "package: subpath entry not allowed: skin/pet.json"},
      {"leading slash", {{"/pet.json", m}}, "package: subpath entry not allowed: /pet.json"},
      {"backslash", {{"a\\pet.json", m}}, "package: subpath entry not allowed: a\\pet.json"},
      {"backslash at the end", {{"skin\\", ""}}, "package: directory entry not allowed: skin\\"},
      {"two dots", {{"pet..json", m}}, "package: path traversal entry rejected: pet..json"},
      {"drive letter", {{"C:pet.json", m}}, "package: unexpected entry: C:pet.json"},
      {"duplicate", {{"pet.json", m}, {"spritesheet.webp", kSheet}, {"PET.JSON", m}},
       "package: duplicate entry: PET.JSON"},
      {"png as sheet", {{"pet.json", m}, {"spritesheet.webp", "\x89PNG\r\n\x1a\n0000000000"}},
       "package: spritesheet.webp is not WebP (RIFF/WEBP header mismatch)"},
      {"short sheet", {{"pet.json", m}, {"spritesheet.webp", "RIFF0000WEB"}},
       "package: spritesheet.webp is not WebP (RIFF/WEBP header mismatch)"},
      {"manifest invalid", {{"pet.json", R"({"id":" "})"}, {"spritesheet.webp", kSheet}}, "pet.json: missing id"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the label tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.entries), c.error) << c.label;
}

TEST_F(PackageReaderTest, AnArchiveOfManyEntriesIsRefusedByItsEndRecordBeforeItIsParsed) {
  const std::string m = manifest_text();
  std::vector<ZipEntrySpec> entries = {{"pet.json", m}, {"spritesheet.webp", kSheet}};
  // 2 + 14 = 16 entries, the largest archive here that is still examined by name, so the first
  // extra one is reported.
  for (int i = 0; i < 14; ++i) entries.push_back({"extra" + std::to_string(i), ""});
  EXPECT_EQ(error_of(entries), "package: unexpected entry: extra0") << "a few entries still get the precise text";
  // The seventeenth entry changes the answer from a name to a count, which puts the boundary
  // between 16 and 17.
  entries.push_back({"extra14", ""});
  EXPECT_EQ(error_of(entries), "package: too many entries (17)");

  // An end record that declares 65535 entries the archive does not hold: the
  // count alone refuses it.
  write_zip(path_, {{"pet.json", m}, {"spritesheet.webp", kSheet}});
  std::string bytes = test_support::read_file(path_);
  // Searched from the back because the end record closes a ZIP archive, while the same four bytes
  // might also turn up in earlier data.
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  // Offsets 10 and 11 of the end record hold the total entry count, low byte first; 0xFF in both
  // gives 65535. The separate count for this disk, at offset 8, keeps its old value.
  bytes[end + 10] = bytes[end + 11] = '\xFF';
  test_support::write_file(path_, bytes);
  auto read = read_pet_package(path_.string());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "package: too many entries (65535)");
}

TEST_F(PackageReaderTest, ManifestThatIsNotJsonNamesTheParser) {
  // The text stops after the colon, where a value must follow. Only the prefix and the line
  // position are compared, which leaves the parser free in the rest of its wording.
  const std::string error = error_of({{"pet.json", "{\"id\": "}, {"spritesheet.webp", kSheet}});
  EXPECT_TRUE(error.starts_with("pet.json: parse: ")) << error;
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

TEST_F(PackageReaderTest, SizeLimitsHoldToTheByte) {
  std::string sheet = kSheet;
  // Growing the string appends zeros behind the intact header, so size is the only thing under
  // test. The limit is 12 * 1048576 = 12582912 bytes, and exactly that many must pass.
  sheet.resize(kSpritesheetLimit, '\0');
  auto read = read_pet_package(package({{"pet.json", manifest_text()}, {"spritesheet.webp", sheet}}));
  EXPECT_TRUE(read.has_value()) << read.error();

  // One byte more, 12582913, must be refused.
  sheet.push_back('\0');
  EXPECT_EQ(error_of({{"pet.json", manifest_text()}, {"spritesheet.webp", sheet}}),
            "package: spritesheet.webp exceeds size limit 12582912");
  // This archive also lacks a sheet, and spaces are not valid JSON, but the size is reported: that
  // check comes before both others.
  EXPECT_EQ(error_of({{"pet.json", std::string(kManifestLimit + 1, ' ')}}),
            "package: pet.json exceeds size limit 1048576");
}

// An entry that declares a small size but inflates to far more is cut off at
// its limit while it is read, whatever its header says.
TEST_F(PackageReaderTest, EntryLyingAboutItsSizeIsRefusedWhileReading) {
  // Three times the limit in equal characters deflates to very little, so the archive itself stays
  // small.
  write_zip(path_, {{"pet.json", std::string(3 * kManifestLimit, ' ')}, {"spritesheet.webp", kSheet}});
  // A declared size of 100 is far below the limit and would pass a check of the header alone. The
  // refusal has to come from counting the bytes that are inflated.
  test_support::patch_uncompressed_size(path_, "pet.json", 100);
  auto read = read_pet_package(path_.string());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "package: pet.json exceeds size limit 1048576");
}

// A NUL byte inside a stored name can never shorten it into an expected name.
TEST_F(PackageReaderTest, NameWithNulByteIsNoExpectedEntry) {
  write_zip(path_, {{"pet.jsonXab", manifest_text()}, {"spritesheet.webp", kSheet}});
  // Both names are 11 bytes long, so the offsets stored in the archive remain right. The explicit
  // length carries the NUL and the "ab" behind it; read as a C string, the name would end at
  // "pet.json" and match.
  test_support::patch_bytes(path_, "pet.jsonXab", std::string_view("pet.json\0ab", 11));
  auto read = read_pet_package(path_.string());
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with("package: unexpected entry: pet.json")) << read.error();
}

TEST_F(PackageReaderTest, DamagedDataIsAReadFailure) {
  const std::string text(200'000, 'x');
  write_zip(path_, {{"pet.json", manifest_text() + std::string(100, ' ')}, {"spritesheet.webp", text}});
  std::string bytes = test_support::read_file(path_);
  // Spoil the middle of the second entry's deflated data.
  const std::size_t at = bytes.find("spritesheet.webp") + 16 + 8;
  // Inverting guarantees that each touched byte changes, which writing a fixed value would not.
  for (std::size_t i = at; i < at + 40 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(~bytes[i]);
  test_support::write_file(path_, bytes);
  auto read = read_pet_package(path_.string());
  ASSERT_FALSE(read.has_value());
  // The sheet's text has no WebP header either, so this prefix also shows that the failed read is
  // reported before the header check.
  EXPECT_TRUE(read.error().starts_with("package: read spritesheet.webp: ")) << read.error();
}

TEST_F(PackageReaderTest, MissingFileAndNonZipAreNamed) {
  const std::string missing = (dir_ / "none.tovik-skin").string();
  EXPECT_EQ(read_pet_package(missing).error(), "open " + missing + ": No such file or directory (os error 2)");
  // This file opens without trouble and fails one step later, so its text starts with neither
  // "open" nor "package".
  test_support::write_file(path_, "just text, no archive");
  EXPECT_EQ(read_pet_package(path_.string()).error(), "not a zip (.tovik-skin): Not a zip archive");
}

// Takes the manifest by value, so the shared good one stays unchanged and each row of the table
// differs from it in just the named place.
json::Value with(json::Value manifest, const json::Value::json_pointer& at, json::Value value) {
  manifest[at] = std::move(value);
  return manifest;
}

TEST(ValidatePetManifestTest, ChecksInOrderWithExactTexts) {
  using P = json::Value::json_pointer;
  const json::Value good = test_support::good_manifest("mochi");
  // Two faults at once, a zero width and no sheet, to show that the frame is checked before the
  // sheet.
  json::Value no_sheet = with(good, P("/frame/width"), 0);
  no_sheet.erase("sheet");
  json::Value two_bad = good;
  // Added first and lacking a row, yet animation "a" must be the one reported: names are visited
  // in byte order, not in the order of insertion.
  two_bad["animations"]["b"] = {{"frames", 1}, {"frameDurationsMs", {1}}};
  two_bad["animations"]["a"] = {{"row", 5}, {"frames", 1}, {"frameDurationsMs", {1}}};
  struct Case {
    std::string label;
    json::Value manifest;
    std::string error;  // empty: passes
  };
  // The good manifest has one row and two columns, hence "rows 1" and "1..=2". Whole numbers
  // written as floats, such as 512.0, are refused, and a row of -0 counts as missing although row
  // 0 is valid. A spritesheetPath that is empty or not a string passes.
  const std::vector<Case> cases = {
      {"good", good, ""},
      {"not an object", json::Value::array(), "pet.json: missing id"},
      {"blank id", with(good, P("/id"), "  "), "pet.json: missing id"},
      {"numeric id", with(good, P("/id"), 5), "pet.json: missing id"},
      {"43 Chinese characters", with(good, P("/id"), [] {
         std::string s;
         // The character takes three bytes in UTF-8, so 43 of them make 129. The limit of 128
         // therefore counts bytes, although the message says chars.
         for (int i = 0; i < 43; ++i) s += "猫";
         return s;
       }()),
       "pet.json: id too long (>128 chars)"},
      {"100 letters", with(good, P("/id"), std::string(100, 'a')), ""},
      {"width 0 before missing sheet", no_sheet, "pet.json: /frame/width must be a positive integer"},
      {"width 512.0", with(good, P("/frame/width"), 512.0), "pet.json: /frame/width must be a positive integer"},
      {"height -1", with(good, P("/frame/height"), -1), "pet.json: /frame/height must be a positive integer"},
      {"columns text", with(good, P("/sheet/columns"), "2"), "pet.json: /sheet/columns must be a positive integer"},
      {"rows missing", with(good, P("/sheet"), json::Value{{"columns", 2}}),
       "pet.json: /sheet/rows must be a positive integer"},
      {"no animations", with(good, P("/animations"), json::Value::object()),
       "pet.json: animations must be a non-empty object"},
      {"animations list", with(good, P("/animations"), json::Value::array({1})),
       "pet.json: animations must be a non-empty object"},
      {"first by byte order", two_bad, "pet.json: animation a: row 5 >= rows 1"},
      {"not an object", with(good, P("/animations/idle"), 3), "pet.json: animation idle: missing row"},
      {"row = rows", with(good, P("/animations/idle/row"), 1), "pet.json: animation idle: row 1 >= rows 1"},
      {"row -0", with(good, P("/animations/idle/row"), json::parse("-0").value()),
       "pet.json: animation idle: missing row"},
      {"frames missing", with(good, P("/animations/idle/frames"), nullptr),
       "pet.json: animation idle: missing frames"},
      {"frames 0", with(good, P("/animations/idle/frames"), 0), "pet.json: animation idle: frames 0 out of 1..=2"},
      {"frames > columns", with(good, P("/animations/idle/frames"), 3),
       "pet.json: animation idle: frames 3 out of 1..=2"},
      {"durations missing", with(good, P("/animations/idle/frameDurationsMs"), "120"),
       "pet.json: animation idle: missing frameDurationsMs"},
      {"durations length", with(good, P("/animations/idle/frameDurationsMs"), {1, 2, 3}),
       "pet.json: animation idle: frameDurationsMs length 3 != frames 2"},
      {"duration 0", with(good, P("/animations/idle/frameDurationsMs"), {120, 0}),
       "pet.json: animation idle: frameDurationsMs must be > 0"},
      {"duration float", with(good, P("/animations/idle/frameDurationsMs"), {120, 1.5}),
       "pet.json: animation idle: frameDurationsMs must be > 0"},
      {"path fine", with(good, P("/spritesheetPath"), "art/sheet.webp"), ""},
      {"path empty", with(good, P("/spritesheetPath"), ""), ""},
      {"path number", with(good, P("/spritesheetPath"), 7), ""},
      {"path dots", with(good, P("/spritesheetPath"), "art/../x"), "pet.json: spritesheetPath escapes package dir"},
      {"path slash", with(good, P("/spritesheetPath"), "/x"), "pet.json: spritesheetPath escapes package dir"},
      {"path backslash", with(good, P("/spritesheetPath"), "\\x"), "pet.json: spritesheetPath escapes package dir"},
      {"path colon", with(good, P("/spritesheetPath"), "c:x"), "pet.json: spritesheetPath escapes package dir"},
  };
  for (const Case& c : cases) {
    auto checked = validate_pet_manifest(c.manifest);
    // A passing manifest becomes an empty string, the same value the table uses for success.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.label;
  }
}

TEST_F(PackageReaderTest, ReadsTheArchiveThroughTheFileLayer) {
  const std::string path = package({{"pet.json", manifest_text()}, {"spritesheet.webp", kSheet}});
  platform::sim::FaultyFileServices files;
  const platform::IoError denied = platform::IoError::from_os(EACCES);
  // Matches by file name and fails one read only. The archive was written without this layer, so
  // the fault can hit nothing but the reader.
  files.fail_next(platform::sim::FileOp::read_file, "a.tovik-skin", denied);
  EXPECT_EQ(read_pet_package(path, files).error(), "open " + path + ": " + denied.text());
  // The same call now succeeds, so the earlier failure left nothing behind in the file layer or
  // the reader.
  auto read = read_pet_package(path, files);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->spritesheet, kSheet);
}

}  // namespace
}  // namespace tovik::pets
