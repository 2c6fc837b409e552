/*
 * Checks how pets are listed and how their manifests are found, using a temporary base folder and
 * assets folder for each test. get_all_pets puts five built-ins first and then adds an entry for
 * each usable folder under the user's pets folder, with the folder's name as the id.
 * get_pet_manifest checks the id, tries the user's copy and then the assets copy. Where a failure
 * must be forced or disk access counted, a faulty file service is passed as the last argument.
 */
#include "pets/catalogue/pet_catalogue.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/faulty_file_services.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using test_support::TempDir;
using test_support::write_file;

class PetCatalogueTest : public ::testing::Test {
 protected:
  fs::path base() const { return dir_ / "base"; }
  fs::path assets() const { return dir_ / "assets"; }
  fs::path pets_root() const { return base() / "data" / "pets"; }

  // A folder under the per-user pets folder, with pet.json when given.
  fs::path add_pet(const std::string& name, const std::string* manifest) {
    fs::path folder = pets_root() / name;
    fs::create_directories(folder);
    if (manifest) write_file(folder / "pet.json", *manifest);
    return folder;
  }
  // A null manifest picks the pointer overload above, while string literals can only convert to
  // this one.
  fs::path add_pet(const std::string& name, const std::string& manifest) { return add_pet(name, &manifest); }

  // Relies on the built-ins coming first and drops five entries. The size check is EXPECT because
  // ASSERT needs a function returning void.
  std::vector<PetEntry> imported() const {
    auto all = get_all_pets(base());
    EXPECT_GE(all.size(), 5u);
    return {all.begin() + 5, all.end()};
  }

  // Sorted because the order in which a directory is listed is not specified.
  std::vector<std::string> imported_ids() const {
    std::vector<std::string> ids;
    for (const auto& entry : imported()) ids.push_back(entry.id);
    std::ranges::sort(ids);
    return ids;
  }

  TempDir dir_;
};

TEST_F(PetCatalogueTest, WithoutPetsFolderListsTheFiveBuiltinsInTableOrder) {
  auto pets = get_all_pets(base());
  ASSERT_EQ(pets.size(), 5u);
  const char* order[] = {"zestimor", "viza", "capybara", "xiaojue", "nene"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pets[i].id, order[i]);
    EXPECT_FALSE(pets[i].imported);
  }
  // PetEntry is filled by position, in the order of the JSON keys checked below: id, nameZh,
  // nameEn, species, escapeAnimation, escapeDurationMs, removable, avatarKind, dance, imported.
  // Swapping two fields of one type would still compile.
  EXPECT_EQ(pets[3], (PetEntry{"xiaojue", "小觉", "Little Zen", "humanoid", "ufo-abduct", 2500, true, "fixed",
                               false, false}));
  EXPECT_TRUE(pets[2].dance);
  EXPECT_EQ(pets[2].avatarKind, "first-frame");
}

TEST_F(PetCatalogueTest, JsonFormsKeepTheirKeyOrder) {
  add_pet("mochi", R"({"name": "Mochi"})");
  auto all = pet_entries_to_json(get_all_pets(base()));
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(json::to_compact(all[0]),
            R"({"id":"zestimor","nameZh":"泽斯莫","nameEn":"Tovik","species":"animal",)"
            R"("escapeAnimation":"dig-hole","escapeDurationMs":3000,"removable":false,)"
            R"("avatarKind":"fixed","dance":false,"imported":false})");
  EXPECT_EQ(json::to_compact(all[5]),
            R"({"id":"mochi","nameZh":"Mochi","nameEn":"Mochi","species":"animal",)"
            R"("escapeAnimation":"","escapeDurationMs":0,"removable":true,)"
            R"("avatarKind":"first-frame","dance":false,"imported":true})");

  // The built-in form leaves out the imported key that the full listing carries.
  auto builtins = builtin_pets_to_json();
  ASSERT_EQ(builtins.size(), 5u);
  EXPECT_EQ(json::to_compact(builtins[2]),
            R"({"id":"capybara","nameZh":"zu","nameEn":"Doviru","species":"animal",)"
            R"("escapeAnimation":"dig-hole","escapeDurationMs":3000,"removable":false,)"
            R"("avatarKind":"first-frame","dance":true})");
}

// The manifest must be strict JSON: a byte order mark, a comment, trailing text or bad UTF-8 drops
// the pet without failing the listing. The value need not be an object, since [] is listed. Names
// of 72 letters pass and 73 do not, and a symlink to a folder is followed under the link's own
// name.
TEST_F(PetCatalogueTest, OnlyFoldersWithPetIdNamesAndReadableManifestsAreListed) {
  const std::string valid = R"({"name": "ok"})";
  add_pet("My-Pet", valid);
  add_pet("-cat", valid);
  add_pet("cat-", valid);
  add_pet("c", valid);
  add_pet(".staging-12-345", valid);
  add_pet(std::string(73, 'a'), valid);
  add_pet(std::string(72, 'a'), valid);
  add_pet("viza", valid);  // a built-in id is never a second pet
  add_pet("no-manifest", nullptr);
  add_pet("broken", R"({"name": )");
  add_pet("trailing", R"({"name": "x"} x)");
  add_pet("with-bom", "\xEF\xBB\xBF{\"name\": \"x\"}");
  add_pet("not-utf8", "{\"name\": \"\xff\"}");
  add_pet("commented", "// hi\n{}");
  add_pet("empty-array", "[]");
  write_file(pets_root() / "loose-file", valid);
  fs::path target = add_pet("linked-target", valid);
  fs::create_directory_symlink(target, pets_root() / "via-link");

  EXPECT_EQ(imported_ids(), (std::vector<std::string>{std::string(72, 'a'), "empty-array", "linked-target",
                                                      "via-link"}));
}

// The id comes from the folder, not from the manifest. The blank name gives way to displayName and
// the blank species to animal. 0-walk sorts first, but its escape is a string and not true, so it
// is passed over; aa-dig then wins over zz-fly by key order, although it is written later, and its
// 50 becomes the duration. avatar.png makes the avatar kind fixed.
TEST_F(PetCatalogueTest, ImportedEntryFromAnOddManifest) {
  add_pet("empty-array", "[]");
  fs::path folder = add_pet("mochi", R"({
    "id": "something-else", "name": "   ", "displayName": "Mochi", "species": " ",
    "animations": {
      "zz-fly": {"escape": true, "frameDurationsMs": [100, 200]},
      "aa-dig": {"escape": true, "frameDurationsMs": [50]},
      "0-walk": {"escape": "true", "frameDurationsMs": [7]}
    }})");
  write_file(folder / "avatar.png", "png");

  auto entries = imported();
  ASSERT_EQ(entries.size(), 2u);
  std::ranges::sort(entries, {}, &PetEntry::id);
  EXPECT_EQ(entries[0], (PetEntry{"empty-array", "empty-array", "empty-array", "animal", "", 0, true,
                                  "first-frame", false, true}));
  EXPECT_EQ(entries[1], (PetEntry{"mochi", "Mochi", "Mochi", "animal", "aa-dig", 50, true, "fixed", false, true}));
}

// In the first case 120.5, -3 and the string are skipped, leaving 100. Sums stop at the 32-bit
// maximum: 4294967295 + 10 stays 4294967295, and 18446744073709551615 + 1, which would wrap to 0
// in 64 bits, gives the same.
TEST_F(PetCatalogueTest, EscapeDurationCountsOnlyNonNegativeIntegers) {
  struct Case {
    const char* animation;
    std::uint32_t duration;
  };
  const Case cases[] = {
      {R"({"escape": true, "frameDurationsMs": [100, 120.5, -3, "7"]})", 100},
      {R"({"escape": true, "frameDurationsMs": []})", 0},
      {R"({"escape": true, "frameDurationsMs": 300})", 0},
      {R"({"escape": true})", 0},
      {R"({"escape": true, "frameDurationsMs": [4294967295, 10]})", 4294967295u},
      {R"({"escape": true, "frameDurationsMs": [18446744073709551615, 1]})", 4294967295u},
  };
  for (const Case& c : cases) {
    auto manifest = json::parse(std::string(R"({"animations": {"run": )") + c.animation + "}}");
    ASSERT_TRUE(manifest) << c.animation;
    PetEntry entry = imported_pet_entry("pet", *manifest, false);
    EXPECT_EQ(entry.escapeAnimation, "run") << c.animation;
    EXPECT_EQ(entry.escapeDurationMs, c.duration) << c.animation;
  }
  auto not_object = json::parse(R"({"animations": ["run"]})").value();
  EXPECT_EQ(imported_pet_entry("pet", not_object, false).escapeAnimation, "");
}

TEST_F(PetCatalogueTest, ManifestLookupUserCopyFirstThenAssets) {
  // A per-user folder with a built-in id is not listed but its manifest is served.
  add_pet("viza", R"({"from": "user"})");
  fs::create_directories(assets() / "pets" / "viza");
  write_file(assets() / "pets" / "viza" / "pet.json", R"({"from": "assets"})");
  EXPECT_EQ(get_pet_manifest(base(), assets(), "viza").value(), json::parse(R"({"from": "user"})").value());

  // A broken user copy falls through to the assets copy...
  add_pet("nene", "{broken");
  fs::create_directories(assets() / "pets" / "nene");
  write_file(assets() / "pets" / "nene" / "pet.json", R"({"from": "assets", "keys": {"b": 1, "a": 2}})");
  // Object keys come back in sorted order, a before b, although the file has them the other way
  // round.
  EXPECT_EQ(json::to_compact(get_pet_manifest(base(), assets(), "nene").value()),
            R"({"from":"assets","keys":{"a":2,"b":1}})");

  // ...and without one, the error names the assets file.
  add_pet("mochi", "{broken");
  const fs::path missing = assets() / "pets" / "mochi" / "pet.json";
  auto none = get_pet_manifest(base(), assets(), "mochi");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "read " + missing.string() + ": No such file or directory (os error 2)");

  fs::create_directories(assets() / "pets" / "bad");
  write_file(assets() / "pets" / "bad" / "pet.json", "[1,]");
  auto bad = get_pet_manifest(base(), assets(), "bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("parse " + (assets() / "pets" / "bad" / "pet.json").string() + ": "))
      << bad.error();

  // A folder named pet.json in the user copy is not a file: the assets copy answers.
  fs::create_directories(pets_root() / "capybara" / "pet.json");
  fs::create_directories(assets() / "pets" / "capybara");
  write_file(assets() / "pets" / "capybara" / "pet.json", "7");
  // A bare number is served as it is; the lookup does not ask for an object.
  EXPECT_EQ(get_pet_manifest(base(), assets(), "capybara").value(), json::Value(7));
}

TEST_F(PetCatalogueTest, InvalidManifestIdIsRefusedWithoutTouchingTheDisk) {
  platform::sim::FaultyFileServices files;
  for (const char* id : {"Zestimor", "../etc", "", "a/b"}) {
    auto result = get_pet_manifest(base(), assets(), id, files);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), std::string("invalid pet id: ") + id);
  }
  // Zero calls of both kinds show that the id is refused before a file is looked up or read, which
  // matters for an id like ../etc.
  EXPECT_EQ(files.calls(platform::sim::FileOp::metadata), 0u);
  EXPECT_EQ(files.calls(platform::sim::FileOp::read_file), 0u);
}

TEST_F(PetCatalogueTest, UnlistablePetsFolderGivesTheBuiltinsAlone) {
  add_pet("mochi", R"({})");
  platform::sim::FaultyFileServices files;
  files.fail_always(platform::sim::FileOp::list_directory, "pets",
                    platform::IoError::from_os(EACCES));
  EXPECT_EQ(get_all_pets(base(), files).size(), 5u);
  // With the fault removed, the same folder yields its sixth pet, so the count of five came from
  // the refused listing.
  files.clear();
  EXPECT_EQ(get_all_pets(base(), files).size(), 6u);
}

}  // namespace
}  // namespace tovik::pets
