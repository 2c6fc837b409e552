// The content that ships with the program, read the way the program reads it:
// every built-in pet's manifest, sprite sheet and avatar, and the dancing pet's
// clips with their lines. A pet that lacked an animation the pages play would
// silently skip that reaction, so the names are checked one by one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pets/dances/dance_library.hpp"
#include "pets/dances/dance_lines.hpp"
#include "pets/packages/package_reader.hpp"
#include "pets/catalogue/pet_catalogue.hpp"
#include "support/image.hpp"
#include "support/json.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using test_support::read_file;

fs::path repository_assets() { return fs::path(TOVIK_FIXTURES_DIR).parent_path().parent_path() / "assets"; }

// The animations the pages look up by name (idle chains, click pools, gestures,
// scenes, roaming, escapes and their returns); the art generator's table in
// tools/art/tovik_art/animations.py draws the same list.
constexpr std::string_view kPageAnimations[] = {
    "idle",    "waving",   "jumping", "excited",     "failed",   "waiting",    "running",
    "running-left",        "running-right",          "review",   "doze",       "sleep",
    "shy",     "oops",     "stretch", "heart-hands", "dig-hole", "dig-return", "ufo-abduct",
    "ufo-return",
};

constexpr std::uint32_t kAvatarSide = 128;
// A whole sheet as RGBA with room to spare (12 × 20 cells of 512 px are 240 MiB).
constexpr std::size_t kSheetDecodeLimit = std::size_t{512} << 20;

std::uint64_t read_u64(const json::Value& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

const BuiltinPet& builtin_row(std::string_view id) {
  for (const BuiltinPet& row : get_builtin_pets()) {
    if (row.id == id) return row;
  }
  throw std::logic_error("not a built-in pet");
}

class BuiltinContent : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto read = get_pet_manifest(base.path(), repository_assets(), GetParam());
    ASSERT_TRUE(read) << read.error();
    manifest = std::move(*read);
  }

  fs::path folder() const { return repository_assets() / "pets" / GetParam(); }

  test_support::TempDir base;
  json::Value manifest;
};

TEST_P(BuiltinContent, ManifestPassesThePackageRules) {
  auto from_assets = read_asset_pet_manifest(repository_assets(), GetParam());
  ASSERT_TRUE(from_assets) << from_assets.error();
  EXPECT_EQ(*from_assets, manifest);
  Status valid = validate_pet_manifest(manifest);
  EXPECT_TRUE(valid) << valid.error();
  EXPECT_EQ(manifest.value("id", ""), GetParam());
}

TEST_P(BuiltinContent, EveryPageAnimationFitsTheSheet) {
  const std::uint64_t columns = read_u64(manifest["sheet"], "columns");
  const std::uint64_t rows = read_u64(manifest["sheet"], "rows");
  const json::Value& animations = manifest["animations"];
  for (std::string_view name : kPageAnimations) {
    SCOPED_TRACE(name);
    const auto it = animations.find(name);
    ASSERT_NE(it, animations.end());
    const std::uint64_t frames = read_u64(*it, "frames");
    EXPECT_GE(frames, 1u);
    EXPECT_LE(frames, columns);
    EXPECT_LT(read_u64(*it, "row"), rows);
    ASSERT_TRUE(it->contains("frameDurationsMs"));
    EXPECT_EQ((*it)["frameDurationsMs"].size(), frames);
  }
}

TEST_P(BuiltinContent, EscapeIsTheCataloguesAndLastsItsLength) {
  const BuiltinPet& row = builtin_row(GetParam());
  const json::Value& animations = manifest["animations"];
  for (const auto& [name, animation] : animations.items()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(animation.value("escape", false), name == row.escapeAnimation);
  }
  const auto escape = animations.find(row.escapeAnimation);
  ASSERT_NE(escape, animations.end());
  ASSERT_TRUE(escape->contains("frameDurationsMs"));
  std::uint64_t total_ms = 0;
  for (const json::Value& ms : (*escape)["frameDurationsMs"]) total_ms += ms.get<std::uint64_t>();
  EXPECT_EQ(total_ms, row.escapeDurationMs);
}

// Decodes the sheet (one pet per test, so the five heavy decodes run side by
// side and stay bearable under the sanitizers) and looks for drawn pixels in
// every cell a page animation plays.
TEST_P(BuiltinContent, SheetDecodesToTheGridWithEveryFrameDrawn) {
  const std::string bytes = read_file(folder() / "spritesheet.webp");
  ASSERT_EQ(support::sniff_image_format(bytes), support::ImageFormat::webp);
  auto sheet = support::decode_image(support::ImageFormat::webp, bytes, kSheetDecodeLimit);
  ASSERT_TRUE(sheet) << sheet.error();
  const std::uint64_t frame_w = read_u64(manifest["frame"], "width");
  const std::uint64_t frame_h = read_u64(manifest["frame"], "height");
  ASSERT_EQ(sheet->width, frame_w * read_u64(manifest["sheet"], "columns"));
  ASSERT_EQ(sheet->height, frame_h * read_u64(manifest["sheet"], "rows"));
  ASSERT_EQ(sheet->channels, 4u) << "the sheet needs alpha";

  const auto cell_has_ink = [&](std::uint64_t row, std::uint64_t column) {
    for (std::uint64_t y = row * frame_h; y < (row + 1) * frame_h; ++y) {
      const std::uint8_t* line = sheet->pixels.data() + y * sheet->stride();
      for (std::uint64_t x = column * frame_w; x < (column + 1) * frame_w; ++x) {
        if (line[x * 4 + 3] != 0) return true;
      }
    }
    return false;
  };
  for (std::string_view name : kPageAnimations) {
    const json::Value& animation = manifest["animations"][std::string(name)];
    const std::uint64_t row = read_u64(animation, "row");
    for (std::uint64_t frame = 0; frame < read_u64(animation, "frames"); ++frame) {
      EXPECT_TRUE(cell_has_ink(row, frame)) << name << " frame " << frame << " is empty";
    }
  }
}

// By id, so the test names stay readable and the same from run to run.
std::vector<std::string> builtin_ids() {
  std::vector<std::string> ids;
  for (const BuiltinPet& row : get_builtin_pets()) ids.emplace_back(row.id);
  return ids;
}

INSTANTIATE_TEST_SUITE_P(Pets, BuiltinContent, ::testing::ValuesIn(builtin_ids()),
                         [](const auto& info) { return info.param; });

TEST(BuiltinContentAvatars, FixedAvatarsAreSquarePngs) {
  for (const BuiltinPet& row : get_builtin_pets()) {
    if (row.avatarKind != "fixed") continue;  // those show the sheet's first frame
    SCOPED_TRACE(row.id);
    const std::string bytes = read_file(repository_assets() / "pets" / std::string(row.id) / "avatar.png");
    ASSERT_EQ(support::sniff_image_format(bytes), support::ImageFormat::png);
    auto avatar = support::decode_image(support::ImageFormat::png, bytes, std::size_t{1} << 20);
    ASSERT_TRUE(avatar) << avatar.error();
    EXPECT_EQ(avatar->width, kAvatarSide);
    EXPECT_EQ(avatar->height, kAvatarSide);
  }
}

// EBML: an element ID keeps its length marker, a size drops it; an all-ones
// size means "unknown". Returns the value and advances `at`, or none.
std::optional<std::uint64_t> read_vint(std::string_view bytes, std::size_t& at, bool keep_marker) {
  if (at >= bytes.size()) return std::nullopt;
  const auto first = static_cast<std::uint8_t>(bytes[at]);
  std::size_t length = 1;
  while (length <= 8 && !(first & (0x80u >> (length - 1)))) ++length;
  if (length > 8 || at + length > bytes.size()) return std::nullopt;
  std::uint64_t value = keep_marker ? first : first & (0xFFu >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  at += length;
  return value;
}

// The DocType of the EBML header that must open the file, or "" when the file
// does not start with a well-formed one.
std::string webm_doc_type(std::string_view bytes) {
  std::size_t at = 0;
  if (read_vint(bytes, at, true) != 0x1A45DFA3) return "";
  const auto header_size = read_vint(bytes, at, false);
  if (!header_size || *header_size > bytes.size() - at) return "";
  const std::size_t end = at + *header_size;
  while (at < end) {
    const auto id = read_vint(bytes, at, true);
    const auto size = read_vint(bytes, at, false);
    if (!id || !size || *size > end - at) return "";
    if (*id == 0x4282) return std::string(bytes.substr(at, *size));
    at += *size;
  }
  return "";
}

// Only the container is checked: decoding the video needs a VP8/VP9 codec
// library that the build does not link, and the pages' web view decodes the
// clips itself.
TEST(BuiltinContentDance, ClipsAreWebmAndTheirLinesNameThem) {
  const fs::path folder = dance_builtin_folder(repository_assets(), "capybara");
  auto parsed = json::parse(read_file(folder / kDanceLinesFile));
  ASSERT_TRUE(parsed) << parsed.error();
  auto lines = read_dance_lines(*parsed);
  ASSERT_TRUE(lines) << lines.error();
  for (const auto& [file, clip_lines] : *lines) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::is_regular_file(folder / file));
    EXPECT_FALSE(clip_lines.empty());
  }

  test_support::TempDir base;
  const auto clips = list_dances(base.path(), repository_assets(), "capybara");
  EXPECT_GE(clips.size(), 6u);
  for (const DanceEntry& clip : clips) {
    SCOPED_TRACE(clip.file);
    EXPECT_EQ(clip.source, kDanceSourceBuiltin);
    EXPECT_EQ(webm_doc_type(read_file(folder / clip.file)), "webm");
    EXPECT_TRUE(lines->contains(clip.file)) << "a clip without lines";
  }
}

}  // namespace
}  // namespace tovik::pets
