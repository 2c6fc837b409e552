// The built-in pets' art under the repository's assets folder agrees with the
// catalogue's table, and the default speech identity is there.
#include <filesystem>

#include <gtest/gtest.h>

#include "pets/catalogue/pet_catalogue.hpp"
#include "pets/catalogue/speech_identities.hpp"
#include "support/temp_dir.hpp"

namespace tovik::pets {
namespace {

namespace fs = std::filesystem;

// Holds the built-in pets' table against the files the program ships, and checks that speech
// identities are found. Both tests pass an empty temporary base folder, so nothing imported can
// stand in for the repository's assets.
fs::path repository_assets() { return fs::path(TOVIK_FIXTURES_DIR).parent_path().parent_path() / "assets"; }

TEST(BuiltinPetAssets, ManifestsAgreeWithTheTable) {
  test_support::TempDir base;
  for (const BuiltinPet& row : get_builtin_pets()) {
    SCOPED_TRACE(row.id);
    auto manifest = get_pet_manifest(base.path(), repository_assets(), row.id);
    ASSERT_TRUE(manifest) << manifest.error();
    const fs::path folder = repository_assets() / "pets" / std::string(row.id);
    const bool has_avatar = fs::exists(folder / "avatar.png");
    // The entry is derived from the manifest and the presence of avatar.png, so the table is
    // compared with the files and not with itself.
    PetEntry read = imported_pet_entry(row.id, *manifest, has_avatar);
    EXPECT_EQ(read.escapeAnimation, row.escapeAnimation);
    EXPECT_EQ(read.escapeDurationMs, row.escapeDurationMs);
    EXPECT_EQ(read.avatarKind, row.avatarKind);
    EXPECT_TRUE(fs::is_regular_file(folder / "spritesheet.webp"));
  }
}

TEST(BuiltinPetAssets, WorkerIdentityIsListedAndServed) {
  test_support::TempDir base;
  auto identities = get_identities(base.path(), repository_assets());
  // An assert, because indexing element zero of an empty list would be undefined.
  ASSERT_FALSE(identities.empty());
  EXPECT_EQ(identities[0].id, "worker");
  EXPECT_TRUE(identities[0].builtin);
  // An unknown identity still yields lines instead of an error.
  auto lines = get_identity_lines(base.path(), repository_assets(), "no-such-identity");
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_TRUE(lines->contains("modes"));
}

}  // namespace
}  // namespace tovik::pets
