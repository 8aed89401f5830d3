/*
 * Checks the picture code against the two built-in JPEGs and small hand-made images: decoding must
 * give the windows' sizes, bitmap_of must copy a part top row first with black outside the image,
 * and refused or oversized data must give nothing.
 */
#include "panel_pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace quillon::panel {
namespace {

// Within a JPEG's loss of the colour drawn.
void expect_near_color(std::uint32_t pixel, std::uint32_t rgb)
{
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((rgb >> shift) & 0xFF), 6) << std::hex << pixel;
}

TEST(PanelPictures, TheBuiltInPicturesDecodeAtTheWindowsSizes)
{
    std::optional<rgb_image> panel = decode_jpeg(panel_picture_jpeg());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width, 373);
    EXPECT_EQ(panel->height, 461);
    // Row 380, column 200, since pixels are stored row by row, 373 to a row.
    expect_near_color(panel->pixels[size_t(380) * 373 + 200], 0x4B4B4B);  // the window's grey
    std::optional<rgb_image> about = decode_jpeg(about_picture_jpeg());
    ASSERT_TRUE(about);
    EXPECT_EQ(about->width, 363);
    EXPECT_EQ(about->height, 198);
}

TEST(PanelPictures, APartBecomesABitmapOfItsOwn)
{
    rgb_image image{3, 2, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112}};
    // The part's top row is the image's lower row from column 1: two pixels, then one past the
    // right edge. Its second row lies below the image.
    HBITMAP bitmap = bitmap_of(image, 1, 1, 3, 2);
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    ASSERT_TRUE(GetObjectA(bitmap, sizeof bm, &bm));
    ASSERT_EQ(bm.bmWidth, 3);
    ASSERT_EQ(bm.bmHeight, 2);
    // Rows lie bmWidthBytes apart; finding the part's top row at row 0 shows the bitmap is stored
    // top row first.
    auto row = [&](int y) { return static_cast<const std::uint32_t*>(bm.bmBits) + size_t(y) * bm.bmWidthBytes / 4; };
    EXPECT_EQ(row(0)[0] & 0xFFFFFF, 0x0D0E0Fu);
    EXPECT_EQ(row(0)[1] & 0xFFFFFF, 0x101112u);
    EXPECT_EQ(row(0)[2] & 0xFFFFFF, 0u) << "outside the picture: black";
    EXPECT_EQ(row(1)[0] & 0xFFFFFF, 0u);
    DeleteObject(bitmap);
    EXPECT_EQ(bitmap_of(image, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(bitmap_of(image, 0, 0, 2, -1), nullptr);
}

TEST(PanelPictures, DataLibjpegRefusesOrTooLargeAPictureGivesNothing)
{
    EXPECT_FALSE(decode_jpeg({}));
    const std::uint8_t junk[] = {0xFF, 0xD8, 0x00, 0x01, 0x02, 0x03};
    EXPECT_FALSE(decode_jpeg(junk));

    // The panel's picture said to be 5000 pixels high: refused before anything is allocated.
    std::span<const std::uint8_t> original = panel_picture_jpeg();
    std::vector<std::uint8_t> large(original.begin(), original.end());
    bool patched = false;
    // Finds the first start-of-frame marker, 0xFFC0 or 0xFFC2; a two-byte length and a one-byte
    // precision follow the marker, so the height sits big-endian at i + 5 and i + 6.
    for (size_t i = 2; i + 8 < large.size() && !patched; ++i)
        if (large[i] == 0xFF && (large[i + 1] == 0xC0 || large[i + 1] == 0xC2)) {
            large[i + 5] = 5000 >> 8;
            large[i + 6] = 5000 & 0xFF;
            patched = true;
        }
    ASSERT_TRUE(patched);
    EXPECT_FALSE(decode_jpeg(large));

    // Cut short: libjpeg fills the rest, and nothing is read past the bytes given.
    std::vector<std::uint8_t> cut(original.begin(), original.begin() + original.size() / 2);
    std::optional<rgb_image> half = decode_jpeg(cut);
    // A half file may be refused; when it is accepted it must still have all its rows.
    if (half) {
        EXPECT_EQ(half->pixels.size(), size_t(373) * 461);
    }
}

}  // namespace
}  // namespace quillon::panel
