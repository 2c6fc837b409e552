// Decoding only a sheet's corner: the same pixels as the whole decode, scaled
// down by the decoder only when asked, and no animated image at all.
#include "support/image.hpp"

#include <gtest/gtest.h>

#include "support/pet_package_builder.hpp"

namespace tovik::support {
namespace {

// The casts keep the low eight bits, so colours wrap: x = 40 gives 280 and is stored as 24. Alpha
// drops from 255 to 40 at x = 300, so a wide sheet holds both opaque and translucent pixels.
test_support::Rgba pattern(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>(x ^ y),
          static_cast<std::uint8_t>(x < 300 ? 255 : 40)};
}

TEST(ImageCorner, WebPCornerHoldsTheSamePixelsAsTheWholeImage) {
  const std::string sheet = test_support::make_webp(700, 400, pattern);
  auto whole = decode_image(ImageFormat::webp, sheet, 64u << 20);
  ASSERT_TRUE(whole) << whole.error();
  struct Case {
    ImageSize corner, got;
  };
  // A corner is clipped to the sheet on either axis by itself: 512x512 of a 700x400 sheet comes
  // back as 512x400.
  for (const Case& c : {Case{{512, 512}, {512, 400}}, Case{{300, 200}, {300, 200}}, Case{{5000, 5000}, {700, 400}}}) {
    auto corner = decode_image_corner(ImageFormat::webp, sheet, c.corner, 64u << 20);
    ASSERT_TRUE(corner) << corner.error();
    EXPECT_EQ(corner->width, c.got.width);
    EXPECT_EQ(corner->height, c.got.height);
    ASSERT_EQ(corner->channels, 4u);
    for (std::uint32_t y = 0; y < corner->height; ++y) {
      // Rows are compared one at a time because a narrower corner has a shorter stride, so row y
      // starts at a different offset in the two buffers.
      ASSERT_EQ(0, std::memcmp(corner->pixels.data() + y * corner->stride(), whole->pixels.data() + y * whole->stride(),
                               corner->stride()))
          << "row " << y;
    }
  }
}

TEST(ImageCorner, ALargerCornerIsScaledDownOnlyWhenAFitIsGiven) {
  const std::string sheet = test_support::make_webp(700, 400, pattern);
  // The PNG is made from the decoded WebP, so both formats must give the same sizes for the same
  // picture.
  const std::string png = encode_png(decode_image(ImageFormat::webp, sheet, 64u << 20).value()).value();
  for (const auto& [format, bytes] : {std::pair{ImageFormat::webp, sheet}, std::pair{ImageFormat::png, png}}) {
    SCOPED_TRACE(format == ImageFormat::webp ? "webp" : "png");
    // The fit is an exact size and does not keep proportions: 700x400 becomes 256x256, not
    // 256x146.
    auto scaled = decode_image_corner(format, bytes, {700, 400}, 64u << 20, ImageSize{256, 256});
    ASSERT_TRUE(scaled) << scaled.error();
    EXPECT_EQ(scaled->width, 256u);
    EXPECT_EQ(scaled->height, 256u);
    // A corner already inside the fit is not enlarged.
    auto fits = decode_image_corner(format, bytes, {200, 100}, 64u << 20, ImageSize{256, 256});
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->width, 200u);
  }
  // The corner's own size counts against the limit, not the sheet's.
  EXPECT_TRUE(decode_image_corner(ImageFormat::webp, sheet, {10, 10}, 400));
  // At four bytes a pixel, 10x10 needs exactly 400 bytes and passes, while 11x10 needs 440.
  EXPECT_FALSE(decode_image_corner(ImageFormat::webp, sheet, {11, 10}, 400));
}

TEST(ImageCorner, AnimatedWebPIsRefusedAndPngIsCutAfterDecoding) {
  const std::string frame = test_support::make_webp(8, 8, pattern);
  // The 8192x8192 canvas takes 256 MiB decoded, below the 512 MiB limit used here, so size cannot
  // be the cause of the refusal.
  const std::string animated = test_support::animated_webp(8192, 8192, frame, 8, 8);
  EXPECT_EQ(decode_image_corner(ImageFormat::webp, animated, {512, 512}, 512u << 20).error(),
            "webp: an animated image is no still image");
  EXPECT_FALSE(decode_image(ImageFormat::webp, animated, 512u << 20));
  // The canvas size stays readable although decoding is refused.
  EXPECT_EQ(read_image_size(ImageFormat::webp, animated).value().width, 8192u);

  auto whole = decode_image(ImageFormat::webp, frame, 1u << 20).value();
  auto png = encode_png(whole).value();
  auto corner = decode_image_corner(ImageFormat::png, png, {3, 2}, 1u << 20).value();
  EXPECT_EQ(corner.width, 3u);
  EXPECT_EQ(corner.height, 2u);
  // Compares the second row, which starts one stride in: three pixels for the corner, eight for
  // the whole.
  EXPECT_EQ(0, std::memcmp(corner.pixels.data() + corner.stride(), whole.pixels.data() + whole.stride(), corner.stride()));
}

}  // namespace
}  // namespace tovik::support
