/*
 * Checks how a requested path becomes a decoded asset. Entries pair a key with brotli data and the
 * decoded size; resolve falls back to /index.html for a key it does not have, while decode reports
 * unknown and corrupt entries as errors. A small handmade map covers these rules, and the last
 * test decodes each asset embedded in the program.
 */
#include "config/asset_map.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

namespace tovik::config {
namespace {

std::vector<std::uint8_t> pack(std::string_view text) {
  // The buffer has to hold the worst case before encoding. `size` goes in as the capacity and
  // comes back as the bytes used, to which the vector is then cut.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

class AssetMapTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> index = pack("<html>frame</html>");
  std::vector<std::uint8_t> js = pack("console.log(1)");
  std::vector<std::uint8_t> garbage = {1, 2, 3, 4};
  // The number is the decoded length: `<html>frame</html>` has 18 characters and `console.log(1)`
  // has 14. The map comes after the vectors because members are initialised in order of
  // declaration.
  AssetMap map{{{"/index.html", index, 18}, {"/assets/app.js", js, 14}, {"/bad", garbage, 10}}};
};

TEST_F(AssetMapTest, ExactKeysDecodeOnRequest) {
  auto js_asset = map.resolve("/assets/app.js");
  ASSERT_TRUE(js_asset.has_value());
  EXPECT_EQ(js_asset->key, "/assets/app.js");
  EXPECT_EQ(js_asset->bytes, "console.log(1)");
}

TEST_F(AssetMapTest, UnknownPathsGetIndex) {
  // Letter case, the leading slash and a trailing slash all matter, so each near miss gets the
  // index page.
  for (const char* path : {"/", "", "/nope", "/ASSETS/app.js", "assets/app.js", "/assets/app.js/"}) {
    auto asset = map.resolve(path);
    ASSERT_TRUE(asset.has_value()) << path;
    EXPECT_EQ(asset->key, "/index.html") << path;
    EXPECT_EQ(asset->bytes, "<html>frame</html>");
  }
}

TEST_F(AssetMapTest, CorruptEntryIsAnError) {
  EXPECT_EQ(map.decode("/bad").error(), "decode asset /bad: corrupt brotli data");
  EXPECT_EQ(map.decode("/none").error(), "asset not found: /none");
}

TEST(EmbeddedAssets, HoldTheFrame) {
  const AssetMap& map = embedded_assets();
  auto index = map.resolve("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->bytes.find("<html"), std::string::npos);
  for (auto key : map.keys()) {
    EXPECT_TRUE(key.starts_with("/")) << key;
    EXPECT_TRUE(map.decode(key).has_value()) << key;
  }
}

}  // namespace
}  // namespace tovik::config
