// Package import end to end on a temporary base folder: ids, duplicates,
// suffixes, distinct names, the written pet folder, its avatar's pixels, the
// active pet and the pages' event; failures and what they leave behind.
#include "pets/packages/package_import.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "pets/packages/atlas_image.hpp"
#include "pets/packages/import_folders.hpp"
#include "support/event_recorder.hpp"
#include "support/image.hpp"
#include "support/siphash.hpp"
#include "support/pet_package_builder.hpp"
#include "support/settings_fixture.hpp"
#include "support/test_app_state.hpp"

namespace tovik::pets {
namespace {

namespace json = support::json;
namespace fs = std::filesystem;
using test_support::Rgba;

// The fixture tests pack a manifest and a generated sheet into a file, hand it to
// import_pet_package with the fixture's state and event recorder, and compare the answer with what
// reached the disk, the settings and the recorder. Imports inside one test share the pets folder
// and the settings, so a later one meets the ids and names an earlier one took. Failures are armed
// in the fixture's file services just before the import that should meet them.
const Rgba kRed{255, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};

// 1024 x 512: the left half red, the right half blue.
std::string two_colour_sheet() {
  // The colours meet at column 512, the right edge of the first frame, so a crop one column too
  // wide would bring blue into the avatar.
  return test_support::make_webp(1024, 512, [](std::uint32_t x, std::uint32_t) { return x < 512 ? kRed : kBlue; });
}

// The shade stands for the sheet's identity: the same number has to give the same bytes again,
// because tests compare a stored sheet with a fresh call.
std::string small_sheet(std::uint8_t shade) {
  return test_support::make_webp(4, 4, [shade](std::uint32_t, std::uint32_t) { return Rgba{shade, shade, shade, 255}; });
}

// Pixels lie row by row, so the first byte is (y * width + x) * channels: in a 128-wide image with
// four channels, (0, 127) starts at byte 65024. An image without a fourth channel counts as opaque
// and so compares equal to colours written with alpha 255.
Rgba pixel_at(const support::RasterImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * image.channels];
  return Rgba{p[0], p[1], p[2], image.channels == 4 ? p[3] : std::uint8_t{255}};
}

class PackageImportTest : public ::testing::Test {
 protected:
  // The counter gives pkg-1, pkg-2 and so on, so a later call leaves earlier package files alone
  // even when the manifest is the same.
  std::string package(const json::Value& manifest, const std::string& sheet) {
    const fs::path path = fixture_.base / ("pkg-" + std::to_string(++count_) + ".tovik-skin");
    test_support::write_package(path, manifest, sheet);
    return path.string();
  }
  Result<ImportResult> import(const json::Value& manifest, const std::string& sheet, bool overwrite = false) {
    return import_pet_package(*state_, events_, package(manifest, sheet), overwrite);
  }
  json::Value named(std::string_view id, std::string_view zh, std::string_view en) {
    json::Value m = test_support::good_manifest(id);
    m["name"] = std::string(zh);
    m["nameEn"] = std::string(en);
    return m;
  }
  fs::path pets_dir() const { return imported_pets_dir(fixture_.base.path()); }
  std::string active_pet() { return core::snapshot_settings(state_->settings).activePetId; }

  testing::SettingsFixture fixture_;
  std::shared_ptr<core::AppState> state_ = testing::make_test_app_state(fixture_);
  testing::EventRecorder events_;
  int count_ = 0;
};

TEST(SanitizePetIdTest, KeepsValidIdsAndFingerprintsTheRest) {
  EXPECT_EQ(sanitize_pet_id("abc"), "abc");
  // Capitals make an id invalid, and it is replaced by pet- and 16 hexadecimal digits. The fixed
  // text pins the fingerprint, which names the pet's folder.
  EXPECT_EQ(sanitize_pet_id("ABC"), "pet-cd54a119cfdc6ead");
  EXPECT_EQ(sanitize_pet_id("My Cat"), sanitize_pet_id("My Cat"));
  EXPECT_TRUE(sanitize_pet_id(std::string(73, 'a')).starts_with("pet-"));
}

TEST(UniqueDisplayNameTest, FirstFreeSuffixUpToNinetyNine) {
  std::set<std::string> taken = {"Mochi", "Mochi-2"};
  EXPECT_EQ(unique_display_name("Bo", taken).value(), "Bo");
  EXPECT_EQ(unique_display_name("Mochi", taken).value(), "Mochi-3");
  // With Mochi, Mochi-2 and now 3 to 99 in the set, no candidate is left, and the function reports
  // that instead of going on to 100.
  for (int n = 3; n <= 99; ++n) taken.insert("Mochi-" + std::to_string(n));
  EXPECT_EQ(unique_display_name("Mochi", taken).error(), "package: no free -N suffix for display name Mochi (2–99)");
}

TEST_F(PackageImportTest, ImportsEndToEndWithAvatarActivePetAndEvent) {
  json::Value manifest = named("My Cat", "小猫", "Kitty");
  manifest["zzExtra"] = {{"kept", true}};
  const std::string sheet = two_colour_sheet();
  auto result = import(manifest, sheet);
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::string id = "pet-" + support::text_fingerprint_hex("My Cat");
  EXPECT_EQ(*result, (ImportResult{id, "小猫", "Kitty"}));
  EXPECT_EQ(json::to_compact(import_result_to_json(*result)),
            R"({"petId":")" + id + R"(","nameZh":"小猫","nameEn":"Kitty"})");

  const fs::path folder = pets_dir() / id;
  EXPECT_EQ(test_support::read_file(folder / "spritesheet.webp"), sheet);
  const std::string stored = test_support::read_file(folder / "pet.json");
  // The id is the one field the import rewrites; the rest, zzExtra included, has to be stored as
  // it was packed.
  manifest["id"] = id;
  EXPECT_EQ(stored, json::to_pretty(manifest));
  // The comparison above takes its expected text from to_pretty, so the order of the keys is
  // pinned separately: animations, frame, id.
  EXPECT_LT(stored.find("\"animations\""), stored.find("\"frame\""));
  EXPECT_LT(stored.find("\"frame\""), stored.find("\"id\""));

  // The avatar is the first 512 x 512 cell, which is all red.
  const std::string png = test_support::read_file(folder / "avatar.png");
  auto avatar = support::decode_image(support::ImageFormat::png, png, 1 << 20);
  ASSERT_TRUE(avatar.has_value()) << avatar.error();
  EXPECT_EQ(avatar->width, 128u);
  EXPECT_EQ(avatar->height, 128u);
  for (std::uint32_t y = 0; y < 128; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) ASSERT_EQ(pixel_at(*avatar, x, y), kRed) << x << "," << y;
  }

  EXPECT_EQ(active_pet(), id);
  const auto sent = events_.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "settings-changed");
  EXPECT_EQ(sent[0].payload.at("activePetId"), id);
  EXPECT_EQ(test_support::list_names(pets_dir()), std::vector<std::string>{id});  // no staging left
}

TEST_F(PackageImportTest, AvatarStretchesASmallerFrameFromTheTopLeftCorner) {
  // 300 x 200 frames: the crop's left 150 columns are green, the rest red.
  json::Value manifest = test_support::good_manifest("stretch");
  // The crop goes from 300 x 200 to 128 x 128, each axis by its own factor, so the seam at column
  // 150 lands at 150 * 128 / 300 = 64.
  manifest["frame"] = {{"width", 300}, {"height", 200}};
  const std::string sheet = test_support::make_webp(1024, 512, [](std::uint32_t x, std::uint32_t y) {
    if (x >= 300 || y >= 200) return kBlue;
    return x < 150 ? Rgba{0, 255, 0, 255} : kRed;
  });
  ASSERT_TRUE(import(manifest, sheet).has_value());
  auto avatar = support::decode_image(support::ImageFormat::png,
                                      test_support::read_file(pets_dir() / "stretch" / "avatar.png"), 1 << 20);
  ASSERT_TRUE(avatar.has_value());
  auto at = [&](std::uint32_t x, std::uint32_t y) { return pixel_at(*avatar, x, y); };
  // No blue from outside the crop reaches the corners; the two halves stay apart.
  EXPECT_EQ(at(0, 0), (Rgba{0, 255, 0, 255}));
  // The corners are at least 63 columns from the seam, so their colours hold however the resize
  // blends neighbours.
  EXPECT_EQ(at(0, 127), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(at(127, 0), kRed);
  EXPECT_EQ(at(127, 127), kRed);
}

TEST_F(PackageImportTest, AnAnimatedSheetImportsWithoutAvatarAndWithoutDecodingItsCanvas) {
  const std::string frame = test_support::make_webp(8, 8, [](std::uint32_t, std::uint32_t) {
    return test_support::Rgba{9, 9, 9, 255};
  });
  // A canvas of 8192 x 8192 at four bytes a pixel would take 256 MiB, while the file holds one 8 x
  // 8 frame: its size says nothing about the cost of decoding.
  const std::string sheet = test_support::animated_webp(8192, 8192, frame, 8, 8);
  EXPECT_LT(sheet.size(), 120u);
  EXPECT_FALSE(decode_atlas_corner(sheet, {512, 512}).has_value());
  EXPECT_FALSE(support::decode_image(support::ImageFormat::webp, sheet, kMaxAtlasDecodeBytes).has_value());
  ASSERT_TRUE(import(test_support::good_manifest("moving"), sheet).has_value());
  EXPECT_FALSE(fs::exists(pets_dir() / "moving" / "avatar.png"));
  EXPECT_EQ(test_support::read_file(pets_dir() / "moving" / "spritesheet.webp"), sheet);
}

TEST_F(PackageImportTest, HugeSheetImportsWithoutAvatarAndSaysWhy) {
  std::vector<std::string> lines;
  // The data is a header without pixels, so the size has to be judged before decoding starts. The
  // callback takes the message here, which keeps this call out of the fixture's diagnostics
  // checked at the end.
  auto decoded = decode_atlas_corner(test_support::webp_header_only(8193, 8193), {512, 512},
                                     [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_FALSE(decoded.has_value());
  EXPECT_EQ(lines, std::vector<std::string>{"[tovik] 导入图集尺寸超限 8193x8193，跳过头像生成"});

  ASSERT_TRUE(import(test_support::good_manifest("huge"), test_support::webp_header_only(8193, 8193)).has_value());
  EXPECT_FALSE(fs::exists(pets_dir() / "huge" / "avatar.png"));
  EXPECT_TRUE(fs::exists(pets_dir() / "huge" / "spritesheet.webp"));
  EXPECT_EQ(fixture_.diagnostics(), std::vector<std::string>{"[tovik] 导入图集尺寸超限 8193x8193，跳过头像生成"});
}

TEST_F(PackageImportTest, SameSheetIsADuplicateUnlessOverwriteIsAsked) {
  const json::Value manifest = named("My Cat", "小猫", "Kitty");
  const auto first = import(manifest, small_sheet(10));
  ASSERT_TRUE(first.has_value());
  events_.clear();
  EXPECT_EQ(import(manifest, small_sheet(10)).error(), "DUPLICATE_PET");
  EXPECT_TRUE(events_.events().empty());

  json::Value renamed = manifest;
  renamed["nameEn"] = "Kitty Two";
  const auto again = import(renamed, small_sheet(10), true);
  ASSERT_TRUE(again.has_value()) << again.error();
  // Its own old names do not count as taken.
  EXPECT_EQ(*again, (ImportResult{first->petId, "小猫", "Kitty Two"}));
  EXPECT_NE(test_support::read_file(pets_dir() / first->petId / "pet.json").find("Kitty Two"), std::string::npos);
  EXPECT_EQ(test_support::list_names(pets_dir()), std::vector<std::string>{first->petId});  // backup removed
}

TEST_F(PackageImportTest, SameIdWithAnotherSheetGetsSuffixedIdAndNames) {
  const json::Value manifest = named("mochi", "麻糬", "Mochi");
  ASSERT_EQ(import(manifest, small_sheet(1))->petId, "mochi");
  // The sheet differs, so this is another pet: the id and both names take the first free number.
  // The third import finds 2 taken as well and moves on to 3.
  EXPECT_EQ(*import(manifest, small_sheet(2)), (ImportResult{"mochi-2", "麻糬-2", "Mochi-2"}));
  EXPECT_EQ(*import(manifest, small_sheet(3)), (ImportResult{"mochi-3", "麻糬-3", "Mochi-3"}));
  EXPECT_EQ(test_support::read_file(pets_dir() / "mochi" / "spritesheet.webp"), small_sheet(1));

  // A folder without a readable sheet counts as different.
  fs::remove(pets_dir() / "mochi" / "spritesheet.webp");
  // The sheet equals the one mochi had, but no file is left to compare with, so it is no
  // duplicate; 2 and 3 hold other sheets, and 4 is the first free id.
  EXPECT_EQ(import(manifest, small_sheet(1))->petId, "mochi-4");
}

TEST_F(PackageImportTest, BuiltinIdsAndNamesAreNeverReused) {
  EXPECT_EQ(import(test_support::good_manifest("capybara"), small_sheet(1))->petId, "imported-capybara");
  // The Chinese name is free, the English one is the default pet's.
  EXPECT_EQ(*import(named("bo", "波", "Tovik"), small_sheet(2)), (ImportResult{"bo", "波", "Tovik-2"}));
  // Only displayName: one name for both languages, taken by another import.
  json::Value only_display = test_support::good_manifest("mo");
  only_display["displayName"] = "波";
  // This relies on the import above, which took 波; the single name fills both languages, so both
  // get the suffix.
  EXPECT_EQ(*import(only_display, small_sheet(3)), (ImportResult{"mo", "波-2", "波-2"}));
}

TEST_F(PackageImportTest, CustomNameInTheSettingsBlocksThatName) {
  // No package called Lulu has been imported yet; the name comes from the settings alone, so the
  // search for taken names has to look there too.
  ASSERT_TRUE(core::update_settings(state_->settings, [](core::PetSettings& s) { s.petNames["viza"] = "Lulu"; }));
  EXPECT_EQ(import(named("lu", "Lulu", "Lulu"), small_sheet(1))->nameEn, "Lulu-2");
}

TEST_F(PackageImportTest, IdSuffixStopsAtThePetIdLength) {
  // An id of 71 letters is still valid, but -2 makes it 73, which is too long, so none of the
  // numbers 2 to 99 gives a usable id.
  const std::string id(71, 'a');
  ASSERT_TRUE(import(test_support::good_manifest(id), small_sheet(1)).has_value());
  EXPECT_EQ(import(test_support::good_manifest(id), small_sheet(2)).error(),
            "package: no free -N suffix for " + id + " (2–99)");
}

TEST_F(PackageImportTest, RefusedPackageLeavesNothing) {
  json::Value bad = test_support::good_manifest("bad");
  bad.erase("animations");
  EXPECT_EQ(import(bad, small_sheet(1)).error(), "pet.json: animations must be a non-empty object");
  EXPECT_FALSE(fs::exists(pets_dir()));
  EXPECT_EQ(active_pet(), "zestimor");
}

TEST_F(PackageImportTest, FailedMoveRestoresTheOldPetAndRemovesTheStaging) {
  const json::Value manifest = named("mochi", "麻糬", "Mochi");
  ASSERT_TRUE(import(manifest, small_sheet(1)).has_value());
  // The prefix singles out the rename that moves the staging folder into place; by then the old
  // pet has been set aside and must come back. Overwrite is needed to get this far, since the same
  // sheet would otherwise end in DUPLICATE_PET.
  fixture_.files.fail_next(platform::sim::FileOp::rename, std::string(kStagingPrefix),
                           platform::IoError::from_os(EXDEV));
  const auto failed = import(manifest, small_sheet(1), true);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "move into pets dir: Invalid cross-device link (os error 18)");
  EXPECT_EQ(test_support::list_names(pets_dir()), std::vector<std::string>{"mochi"});
  EXPECT_EQ(test_support::read_file(pets_dir() / "mochi" / "spritesheet.webp"), small_sheet(1));
}

TEST_F(PackageImportTest, FailedWriteRemovesTheStaging) {
  fixture_.files.fail_next(platform::sim::FileOp::create_for_writing, "spritesheet.webp",
                           platform::IoError::from_os(ENOSPC));
  EXPECT_EQ(import(test_support::good_manifest("mochi"), small_sheet(1)).error(),
            "write spritesheet.webp: No space left on device (os error 28)");
  EXPECT_TRUE(test_support::list_names(pets_dir()).empty());
}

TEST_F(PackageImportTest, FailedSettingsSaveKeepsThePetFolder) {
  // The pet folder is moved into place first, then the settings are saved, then the event is sent.
  // A failure at the second step therefore leaves a complete pet that is not active, and no page
  // is told of a change.
  fixture_.files.fail_next(platform::sim::FileOp::rename, "settings.toml", platform::IoError::from_os(EACCES));
  const auto failed = import(test_support::good_manifest("mochi"), small_sheet(1));
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("Permission denied"), std::string::npos) << failed.error();
  EXPECT_TRUE(fs::is_directory(pets_dir() / "mochi"));
  EXPECT_EQ(active_pet(), "zestimor");
  EXPECT_TRUE(events_.events().empty());
}

// Two imports at once never share a staging folder, whatever the clock says.
TEST_F(PackageImportTest, ConcurrentImportsBothSucceed) {
  std::vector<std::string> paths;
  // Ids and shades differ, so no import is a duplicate or needs a suffix. The packages are made
  // before the threads start because package() counts without a lock.
  for (int i = 0; i < 6; ++i) paths.push_back(package(test_support::good_manifest("p" + std::to_string(i)), small_sheet(static_cast<std::uint8_t>(i))));
  std::vector<std::thread> threads;
  // The vector has its full length before the threads start, so each thread writes its own slot
  // and nothing moves. A slot left untouched would fail with "not run".
  std::vector<Result<ImportResult>> results(paths.size(), fail("not run"));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = import_pet_package(*state_, events_, paths[i], false); });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i].has_value()) << results[i].error();
    EXPECT_EQ(test_support::read_file(pets_dir() / results[i]->petId / "spritesheet.webp"), small_sheet(static_cast<std::uint8_t>(i)));
  }
  EXPECT_EQ(test_support::list_names(pets_dir()).size(), paths.size());
}

}  // namespace
}  // namespace tovik::pets
