/*
 * Tests for reading picture files and building print jobs from them. Small PNG, TIFF and JPEG
 * files are first written with libpng, libtiff and libjpeg into the test output folder. They are
 * then read back through read_image_file or image_pages, and the tests check pixels, transparency
 * laid over white, TIFF page order and the start of each error message. The last tests build jobs
 * with make_image_job and check the scaling, centring, banding and the refusal of bitmaps that are
 * too large.
 */
#include "image_job.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "pdf_check.h"

namespace {

using namespace quillon;
using namespace quillon::print_host;

// A 3 x 2 picture: red, green, blue over white, grey, black.
const BYTE picture[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128, 0, 0, 0};

// Writes the 3 x 2 picture with libpng's simplified API. Without alpha it stores the bytes
// exactly. With alpha, the first pixel is fully transparent and must read back as white: (255 * 0
// + 255 * 255 + 127) / 255 = 255.
std::string write_png(const std::string& name, bool with_alpha) {
  std::string path = test_output_path("image_job/" + name);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = with_alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<BYTE> pixels;
  for (size_t i = 0; i < 6; ++i) {
    pixels.insert(pixels.end(), picture + i * 3, picture + i * 3 + 3);
    if (with_alpha) pixels.push_back(i == 0 ? 0 : 255);  // the first pixel fully transparent
  }
  // A row stride of 0 lets libpng work out the stride from the width and format. EXPECT rather
  // than ASSERT, so the path is returned even when writing fails.
  EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
  return path;
}

// One strip holding both rows, as contiguous 8-bit RGB, the plain kind that libtiff's RGBA reader
// accepts.
std::string write_tiff(const std::string& name) {
  std::string path = test_output_path("image_job/" + name);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
  // Each stored row is 9 bytes: 3 pixels of 3 samples.
  for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tif, const_cast<BYTE*>(picture + y * 9), y, 0);
  TIFFClose(tif);
  return path;
}

// A flat 16 x 8 picture of one colour (JPEG keeps flat colours nearly exact).
std::string write_jpeg(const std::string& name, const BYTE rgb[3]) {
  std::string path = test_output_path("image_job/" + name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f);
  info.image_width = 16;
  info.image_height = 8;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // At high quality a flat colour decodes within the tolerance of 3 that JpegDecodes allows.
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<BYTE> row;
  for (int x = 0; x < 16; ++x) row.insert(row.end(), rgb, rgb + 3);
  while (info.next_scanline < 8) {
    BYTE* rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
  return path;
}

// Both formats store 8-bit samples without loss, so the decoded bytes must equal the source
// exactly.
TEST(ImageFiles, PngAndTiffDecodeExactly) {
  for (const std::string& path : {write_png("picture.png", false), write_tiff("picture.tif")}) {
    rgb_image image;
    std::string error;
    ASSERT_TRUE(read_image_file(path, image, error)) << path << ": " << error;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgb, std::vector<BYTE>(picture, picture + sizeof picture)) << path;
  }
}

TEST(ImageFiles, TransparencyLiesOverWhite) {
  rgb_image image;
  std::string error;
  // The upper-case extension checks that the reader lower-cases it before choosing a decoder.
  ASSERT_TRUE(read_image_file(write_png("alpha.PNG", true), image, error)) << error;
  EXPECT_EQ(std::vector<BYTE>(image.rgb.begin(), image.rgb.begin() + 6), (std::vector<BYTE>{255, 255, 255, 0, 255, 0}));
}

// A TIFF file of `pages` pages: page k is (k + 1) x 1 pixels of grey 40 * k, or with an alpha
// sample (unassociated) of `alpha` when one is given, of grey 200.
std::string write_tiff_pages(const std::string& name, int pages, int alpha = -1) {
  std::string path = test_output_path("image_job/" + name);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  for (int k = 0; k < pages; ++k) {
    uint16_t samples = alpha < 0 ? 3 : 4;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(k + 1));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    if (alpha >= 0) {
      uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<BYTE> row;
    for (int x = 0; x <= k; ++x) {
      row.insert(row.end(), 3, BYTE(alpha < 0 ? 40 * k : 200));
      if (alpha >= 0) row.push_back(BYTE(alpha));
    }
    TIFFWriteScanline(tif, row.data(), 0, 0);
    // Closes this page's directory, so the next pass of the loop starts a new page. image_pages
    // walks these pages with TIFFReadDirectory.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return path;
}

TEST(ImageFiles, TiffTransparencyLiesOverWhite) {
  // libtiff hands the colours premultiplied by alpha: grey 200 at alpha 0 is white, at 128 about
  // halfway to white, opaque itself.
  const struct {
    int alpha;
    BYTE want;
  } cases[] = {{0, 255}, {128, 227}, {255, 200}};
  for (const auto& c : cases) {
    rgb_image image;
    std::string error;
    ASSERT_TRUE(read_image_file(write_tiff_pages("alpha" + std::to_string(c.alpha) + ".tif", 1, c.alpha), image, error))
        << error;
    ASSERT_EQ(image.rgb.size(), 3u);
    EXPECT_NEAR(image.rgb[0], c.want, 1) << "alpha " << c.alpha;
  }
}

TEST(ImageFiles, EveryPageOfATiffFileInOrder) {
  image_pages pages;
  std::string error;
  // open reads the first page at once, so read_next is called only from the second page on.
  ASSERT_TRUE(pages.open(write_tiff_pages("three.tif", 3), error)) << error;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      ASSERT_TRUE(pages.read_next(error)) << error;
    }
    EXPECT_EQ(pages.current().width, k + 1);
    EXPECT_EQ(pages.current().rgb[0], BYTE(40 * k));
    EXPECT_EQ(pages.has_next(), k < 2);
  }
  // After the third page has_next is false, and read_next fails with "no further page".
  EXPECT_FALSE(pages.read_next(error));

  // The other kinds hold one picture.
  ASSERT_TRUE(pages.open(write_png("one.png", false), error)) << error;
  EXPECT_EQ(pages.current().width, 3);
  EXPECT_FALSE(pages.has_next());
}

TEST(ImageFiles, JpegDecodes) {
  const BYTE teal[3] = {0, 128, 128};
  rgb_image image;
  std::string error;
  ASSERT_TRUE(read_image_file(write_jpeg("teal.jpeg", teal), image, error)) << error;
  EXPECT_EQ(image.width, 16);
  EXPECT_EQ(image.height, 8);
  // Pixel 5 of the first row. JPEG is lossy, so a small tolerance is allowed.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.rgb[size_t(5 * 3 + c)], teal[c], 3);
}

// A one-pixel TIFF of `samples` samples of `bits` bits in `format`, as `photometric` says.
std::string write_tiff_of_kind(const std::string& name, uint16_t photometric, uint16_t samples, uint16_t bits,
                               uint16_t format) {
  std::string path = test_output_path("image_job/" + name);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One pixel's bytes are samples * bits / 8; for example 16-bit CMYK is 4 * 16 / 8 = 8 bytes, all
  // set to 0x40. The test expects the reader to refuse these kinds, with tiff_kind naming them in
  // the message.
  std::vector<BYTE> row(size_t(samples) * bits / 8, 0x40);
  TIFFWriteScanline(tif, row.data(), 0, 0);
  TIFFClose(tif);
  return path;
}

// Each failure says what the file is: damaged, of a kind not printed, or no picture at all.
TEST(ImageFiles, DamagedAndForeignFilesFail) {
  std::string png = write_png("cut.png", false);
  std::string bytes = read_file(png);
  // The last 20 bytes are cut, so png_read_info succeeds and header_read is set. The failure is
  // therefore reported as damage, not as an unreadable file.
  std::ofstream(png, std::ios::binary) << bytes.substr(0, bytes.size() - 20);  // the header whole, the data cut
  std::string jpeg = test_output_path("image_job/empty.jpg");
  // A JPEG start marker with nothing after it: libjpeg fails while reading the header, and
  // read_jpeg reports every such failure as damage.
  std::ofstream(jpeg, std::ios::binary) << "\xFF\xD8\xFF";
  std::string tiff = test_output_path("image_job/text.tiff");
  std::ofstream(tiff, std::ios::binary) << "no tiff";
  std::string gif = test_output_path("image_job/words.gif");
  // The .gif extension sends this file to the outside converter, whose refusal is the expected
  // error.
  std::ofstream(gif, std::ios::binary) << "words, no picture";
  std::string webp = test_output_path("image_job/picture.webp");
  // .webp is not among the read extensions, so no decoder is tried at all.
  std::ofstream(webp, std::ios::binary) << "RIFF....WEBP";
  const struct {
    std::string path;
    std::string error_start;
  } cases[] = {
      {png, "the PNG file is damaged"},
      {jpeg, "the JPEG file is damaged"},
      {tiff, "not a readable TIFF file"},
      {write_tiff_of_kind("cmyk16.tif", PHOTOMETRIC_SEPARATED, 4, 16, SAMPLEFORMAT_UINT),
       "it is a TIFF picture of a kind this printer does not print (16-bit CMYK)"},
      {write_tiff_of_kind("float32.tif", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP),
       "it is a TIFF picture of a kind this printer does not print (32-bit floating-point RGB)"},
      {gif, "the image converter cannot read it as a picture"},
      {webp, "not a picture this printer reads (PNG, JPEG, TIFF, GIF or BMP)"},
  };
  for (const auto& c : cases) {
    rgb_image image;
    // A nonzero width before the call shows that a failed read leaves the image cleared.
    image.width = 7;
    std::string error;
    EXPECT_FALSE(read_image_file(c.path, image, error)) << c.path;
    // rfind at position 0 returns 0 only when error starts with the expected text.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.path << ": " << error;
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.rgb.empty());
  }
}

// The same resolution is used on both axes.
page_geometry page_of(LONG width, LONG height, LONG dpi) {
  page_geometry g;
  g.dpi_x = g.dpi_y = dpi;
  g.width = width;
  g.height = height;
  return g;
}

TEST(ImageJob, SmallPictureFitsThePrintableAreaInOneCopy) {
  rgb_image image{3, 2, std::vector<BYTE>(picture, picture + sizeof picture)};
  job j;
  std::string error;
  // 100 dots per inch: 50-pixel margins leave 300 x 200; the picture scales by 100.
  ASSERT_TRUE(make_image_job(image, page_of(400, 400, 100), j, error)) << error;
  ASSERT_EQ(j.steps.size(), 3u);
  const job_step& copy = j.steps[1];
  EXPECT_EQ(copy.kind, step_kind::copy_bits);
  // Left 50 is the margin plus (300 - 300) / 2. Top 100 is the margin 50 plus half of the 100 rows
  // left over, (300 - 200) / 2.
  EXPECT_EQ(copy.target.left, 50);
  EXPECT_EQ(copy.target.top, 100);
  EXPECT_EQ(copy.target.right, 350);
  EXPECT_EQ(copy.target.bottom, 300);
  const bitmap_desc& b = j.bitmaps[0];
  EXPECT_EQ(b.format, BMF_24BPP);
  EXPECT_EQ(b.width, 300);
  EXPECT_EQ(b.height, 200);
  // Pixels blue first; the top-left corner is red, the bottom-right black.
  EXPECT_EQ(std::vector<BYTE>(b.pixels.begin(), b.pixels.begin() + 3), (std::vector<BYTE>{0, 0, 255}));
  EXPECT_EQ(std::vector<BYTE>(b.pixels.end() - 3, b.pixels.end()), (std::vector<BYTE>{0, 0, 0}));
  EXPECT_EQ(j.xlates[0].kind, xlate_desc::bgr);
  // The whole-picture path pushes a default clip_desc, which the test expects to be trivial.
  EXPECT_EQ(j.clips[size_t(copy.clip)].complexity, DC_TRIVIAL);
}

// The 1 x 3 picture has an area of 900 x 2400 to fit in. The scale is min(900 / 1, 2400 / 3) =
// 800, so the bitmap is 800 x 2400, placed at left 100, top 50 and bottom 2450.
TEST(ImageJob, TallPictureGoesInBandsClippedToEachBand) {
  rgb_image image{1, 3, {0, 0, 0, 128, 128, 128, 255, 255, 255}};
  job j;
  std::string error;
  // 2500 pixels high: bands at 0, 1024 and 2048; the picture fills 100 .. 2400.
  ASSERT_TRUE(make_image_job(image, page_of(1000, 2500, 100), j, error)) << error;
  std::vector<std::string> steps;
  for (const job_step& s : j.steps) {
    if (s.kind == step_kind::band) steps.push_back("band " + std::to_string(s.band.y));
    if (s.kind == step_kind::bit_blt) {
      const clip_desc& c = j.clips[size_t(s.clip)];
      steps.push_back("blt " + std::to_string(s.target.top) + ".." + std::to_string(s.target.bottom) + " clip " +
                      std::to_string(c.rects[0].bottom));
      EXPECT_EQ(c.complexity, DC_RECT);
    }
  }
  // Each band shifts the target up by its top, for example 50 - 1024 = -974. The last band has
  // min(1024, 2500 - 2048) = 452 rows, so its clip ends at 452.
  EXPECT_EQ(steps, (std::vector<std::string>{"band 0", "blt 50..2450 clip 1024", "band 1024",
                                             "blt -974..1426 clip 1024", "band 2048", "blt -1998..402 clip 452"}));
  ASSERT_TRUE(check_job_structure(j, error)) << error;
}

// At 2400 dpi the margin is 1200, leaving 27600 x 27600. The 1 x 1 picture scales to that, and
// 27600 * 27600 * 3 bytes is far over the 512 MiB limit. The message quotes dpi_x.
TEST(ImageJob, RefusesBitmapsTooLargeForThePage) {
  rgb_image image{1, 1, {1, 2, 3}};
  job j;
  std::string error;
  EXPECT_FALSE(make_image_job(image, page_of(30000, 30000, 2400), j, error));
  EXPECT_EQ(error, "the page is too large for a picture at 2400 dpi");
  // An empty picture is refused before any page geometry is worked out.
  EXPECT_FALSE(make_image_job(rgb_image{}, page_of(100, 100, 72), j, error));
}

}  // namespace
