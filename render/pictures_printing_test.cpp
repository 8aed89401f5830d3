// Pictures as the user sees them, printed through the print host and Quillonuni: picture files
// and image watermarks upright as image viewers show them, 16-bit interlaced PNG files row for
// row, clear parts of a watermark showing what lies under it, GIF and BMP files through the
// converter, and a watermark that cannot be drawn said to the user. Judged by the pixels
// pdftoppm renders from the printed PDF.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_testing.h"
#include "read_only_folder.h"
#include "watermark_testing.h"

namespace {

using content_testing::near;
using content_testing::rgb;
using quillon::expect_printed;
using quillon::plugin_home;
using quillon::print_host::host_result;
namespace fs = std::filesystem;

constexpr int DPI = 72;  // a rendered pixel is a point
constexpr double PAGE_W = 595, PAGE_H = 842;

// A page without content, for the watermark to lie on.
const char BLANK_JOB[] = "qjob 1\ndocument \"Watermarked\"\npage\nendpage\n";

// An 8-bit RGBA picture, rows from the top.
struct rgba_picture {
    int width = 0, height = 0;
    std::vector<uint8_t> px;  // 4 bytes a pixel
    uint8_t* at(int x, int y) { return &px[(size_t(y) * width + x) * 4]; }
};

rgba_picture make_picture(int width, int height) {
    rgba_picture p;
    p.width = width, p.height = height;
    p.px.assign(size_t(width) * height * 4, 255);
    return p;
}

// Writes the picture as a PNG file of `depth` bits (each 16-bit sample is the 8-bit one and a
// low byte of its own), RGB or grey, with or without its alpha, interlaced or not.
void write_png(const std::string& path, const rgba_picture& p, int depth, bool grey, bool alpha, bool interlaced) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    const int type = (grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB) | (alpha ? PNG_COLOR_MASK_ALPHA : 0);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), depth, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = (grey ? 1 : 3) + (alpha ? 1 : 0), bytes = depth / 8;
    std::vector<std::vector<uint8_t>> rows(size_t(p.height));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* s = &p.px[(size_t(y) * p.width + x) * 4];
            const uint8_t samples[4] = {s[0], s[1], s[2], s[3]};
            for (int c = 0; c < channels; ++c) {
                const uint8_t v = grey ? (c == 0 ? samples[0] : samples[3]) : samples[c];
                rows[y].push_back(v);
                if (bytes == 2) rows[y].push_back(uint8_t(0x5A + c * 17 + x));  // a low byte of its own
            }
        }
        pointers.push_back(rows[y].data());
    }
    if (interlaced) png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Writes a palette PNG of `colours` (R, G, B each) with their opacities, pixels by index.
void write_palette_png(const std::string& path, int width, int height, const std::vector<png_color>& colours,
                       const std::vector<uint8_t>& opacities, const std::vector<uint8_t>& indices) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
    std::vector<uint8_t> trns = opacities;
    png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(&indices[size_t(y) * width]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// An Exif block (as an APP1 segment's body) whose first directory holds the Orientation tag.
std::string exif_block(int orientation, bool big_endian) {
    const auto u16 = [big_endian](int v) {
        return big_endian ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    };
    const auto u32 = [&](int v) { return big_endian ? u16(v >> 16) + u16(v) : u16(v) + u16(v >> 16); };
    std::string b("Exif\0\0", 6);
    b += big_endian ? "MM" : "II";
    b += u16(42) + u32(8);
    b += u16(2);                                           // two entries
    b += u16(0x010F) + u16(2) + u32(4) + std::string("Cam\0", 4);  // Make, another tag first
    b += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0);
    b += u32(0);
    return b;
}

// Writes the picture's colours as a JPEG file (best quality, full colour resolution) carrying
// the Exif orientation.
void write_oriented_jpeg(const std::string& path, const rgba_picture& p, int orientation) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = JDIMENSION(p.width);
    info.image_height = JDIMENSION(p.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    const std::string exif = exif_block(orientation, orientation % 2 == 0);
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), unsigned(exif.size()));
    std::vector<uint8_t> row(size_t(p.width) * 3);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) std::memcpy(&row[size_t(x) * 3], &p.px[(size_t(y) * p.width + x) * 4], 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

// Writes the picture as an RGB TIFF file (with its alpha, unassociated and PackBits-compressed,
// when `alpha`), in orientation `orientation`.
void write_tiff(const std::string& path, const rgba_picture& p, int orientation, bool alpha = false) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr) << path;
    const uint16_t samples = alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(orientation));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
    if (alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    }
    std::vector<uint8_t> row;
    for (int y = 0; y < p.height; ++y) {
        row.clear();
        for (int x = 0; x < p.width; ++x)
            row.insert(row.end(), &p.px[(size_t(y) * p.width + x) * 4], &p.px[(size_t(y) * p.width + x) * 4] + samples);
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 1);
    }
    TIFFClose(tif);
}

// The box of the rendered pixels that are not near white.
struct box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

box ink_box(const content_testing::image& image) {
    box b{image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (!near(image.at(x, y), 255, 255, 255, 60)) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

// The six colours of the orientation picture, by letter.
struct lettered {
    char letter;
    rgb colour;
};
constexpr lettered LETTERS[] = {
    {'A', {220, 30, 30}}, {'B', {30, 170, 40}}, {'C', {30, 40, 210}},
    {'D', {235, 215, 30}}, {'E', {200, 40, 200}}, {'F', {30, 200, 210}},
};

// The letter whose colour is near `c`, or '?'.
char letter_of(rgb c) {
    for (const lettered& l : LETTERS)
        if (near(c, l.colour.r, l.colour.g, l.colour.b, 50)) return l.letter;
    return '?';
}

// What the render shows in the picture's box as a grid of `columns` x `rows` letters, rows
// separated by '/', sampled at each cell's centre; "" when the box does not have the grid's shape.
std::string shown_grid(const content_testing::image& image, int columns, int rows) {
    const box b = ink_box(image);
    if (b.x1 < 0) return "(nothing drawn)";
    const double want = double(columns) / rows, got = double(b.width()) / b.height();
    if (std::abs(got - want) > 0.08 * want)
        return "(a box of " + std::to_string(b.width()) + " x " + std::to_string(b.height()) + ")";
    std::string grid;
    for (int r = 0; r < rows; ++r) {
        if (r) grid += '/';
        for (int c = 0; c < columns; ++c)
            grid += letter_of(image.at(b.x0 + int((c + 0.5) * b.width() / columns), b.y0 + int((r + 0.5) * b.height() / rows)));
    }
    return grid;
}

// Prints `picture` (a host path) as a file, or as the image watermark of a blank page; the PDF's
// host path.
std::string print_picture(plugin_home& home, const std::string& name, const std::string& picture, bool watermark,
                          int size = 100) {
    host_result r;
    if (watermark) {
        PrinterSettings& s = home.settings;
        s.ImageWaterMark = 1;
        std::snprintf(s.ImagePath, sizeof s.ImagePath, "%s", picture.c_str());
        s.ImageSize = size;
        s.ImageHorizontal = 1;
        s.ImageVertical = 1;
        r = home.print(name + ".pdf", BLANK_JOB, true);
    } else {
        r = home.print(name + ".pdf", picture, false);
    }
    const std::string pdf = home.host(name + ".pdf");
    expect_printed(r, pdf, 1);
    return pdf;
}

// A 2 x 3 picture stored as A B / C D / E F prints as image viewers show it in each of the eight
// orientations: printed as a JPEG file (Exif) or a TIFF file, and as the image watermark of
// either.
TEST(PicturesAsSeen, EveryOrientationPrintsUpright)
{
    rgba_picture stored = make_picture(2, 3);
    for (int i = 0; i < 6; ++i) {
        uint8_t* px = stored.at(i % 2, i / 2);
        px[0] = uint8_t(LETTERS[i].colour.r), px[1] = uint8_t(LETTERS[i].colour.g), px[2] = uint8_t(LETTERS[i].colour.b);
    }
    // Stored A B / C D / E F; what a viewer shows for each orientation (the first row of the
    // stored picture at the top, right, bottom or left, the first column at the left, top, ...).
    const char* const shown[9] = {nullptr,   "AB/CD/EF", "BA/DC/FE", "FE/DC/BA", "EF/CD/AB",
                                  "ACE/BDF", "ECA/FDB",  "FDB/ECA",  "BDF/ACE"};
    const std::string folder = quillon::process_folder("pictures_orientation");
    for (const char* kind : {"jpg", "tif"}) {
        for (bool watermark : {false, true}) {
            for (int orientation = 1; orientation <= 8; ++orientation) {
                const std::string name = std::string(watermark ? "watermark-" : "file-") + kind + "-" +
                                         std::to_string(orientation);
                SCOPED_TRACE(name);
                const std::string picture = folder + name + "." + kind;
                if (std::string(kind) == "jpg")
                    write_oriented_jpeg(picture, stored, orientation);
                else
                    write_tiff(picture, stored, orientation);
                plugin_home home("pictures_" + name);
                const std::string pdf = print_picture(home, name, picture, watermark, 2000);
                const bool quarter = orientation >= 5;
                EXPECT_EQ(shown_grid(content_testing::render(pdf, DPI), quarter ? 3 : 2, quarter ? 2 : 3),
                          shown[orientation]);
            }
        }
    }
}

// Every pass of an interlaced 16-bit PNG file lands on its own rows, printed as a file and as
// the image watermark, with and without alpha, in colour and grey.
TEST(PicturesAsSeen, SixteenBitInterlacedPngKeepsEveryRow)
{
    // Eight rows (every pass of the interlacing), each a colour of its own.
    rgba_picture p = make_picture(4, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* px = p.at(x, y);
            px[0] = uint8_t(10 + 25 * y), px[1] = uint8_t(240 - 30 * y), px[2] = uint8_t(y % 2 ? 200 : 40), px[3] = 255;
        }
    struct variant {
        const char* name;
        bool grey, alpha;
    };
    const variant variants[] = {{"rgb", false, false}, {"rgba", false, true}, {"grey-alpha", true, true}};
    const std::string folder = quillon::process_folder("pictures_interlaced");
    for (const variant& v : variants) {
        const std::string picture = folder + v.name + ".png";
        write_png(picture, p, 16, v.grey, v.alpha, true);
        for (bool watermark : {false, true}) {
            const std::string name = std::string(watermark ? "watermark-" : "file-") + v.name;
            SCOPED_TRACE(name);
            plugin_home home("pictures_" + name);
            const content_testing::image image =
                content_testing::render(print_picture(home, name, picture, watermark, 1000), DPI);
            const box b = ink_box(image);
            ASSERT_GT(b.height(), 40);
            for (int y = 0; y < 8; ++y) {
                const rgb got = image.at((b.x0 + b.x1) / 2, b.y0 + int((y + 0.5) * b.height() / 8));
                const uint8_t* want = p.at(0, y);
                if (v.grey)
                    EXPECT_TRUE(near(got, want[0], want[0], want[0], 12)) << "row " << y << ": " << got;
                else
                    EXPECT_TRUE(near(got, want[0], want[1], want[2], 12)) << "row " << y << ": " << got;
            }
        }
    }
}

// The text of the page the transparent watermarks lie on: a line of letters across the page's
// middle, where the watermark's box is.
const char TEXT_JOB[] =
    "qjob 1\n"
    "document \"Text under a watermark\"\n"
    "font arial \"Arial\" 200\n"
    "brush black solid 0x000000\n"
    "text line \"HHHHHHHHHHHHHHHH\" 60 1820 step=144\n"
    "page\n"
    "textout line arial brush=black\n"
    "endpage\n";

// A 40 x 20 watermark whose left half is opaque and whose right half is clear, its clear pixels
// stored black, lies on top of text: the opaque half covers the text, the clear half shows the
// page as it is without the watermark. Kinds whose transparency is laid on white (a GIF file, or
// a document of PDF 1.3, which has no soft masks) show white there, never black.
TEST(PicturesAsSeen, ClearPartsOfAWatermarkShowWhatLiesUnderThem)
{
    const std::string folder = quillon::process_folder("pictures_transparent");
    rgba_picture half = make_picture(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* px = half.at(x, y);
            const bool clear = x >= 20;
            px[0] = clear ? 0 : 230, px[1] = clear ? 0 : 40, px[2] = clear ? 0 : 40, px[3] = clear ? 0 : 255;
        }
    rgba_picture grey_half = half;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) std::memset(grey_half.at(x, y), 110, 3);
    write_png(folder + "rgba.png", half, 8, false, true, false);
    write_png(folder + "rgba16.png", half, 16, false, true, true);
    write_png(folder + "grey-alpha.png", grey_half, 8, true, true, false);
    write_tiff(folder + "alpha.tif", half, 1, true);
    // Palettes: one clear entry (a colour key), and clear and half-clear entries (opacities).
    std::vector<uint8_t> keyed(800), several(800);
    for (int i = 0; i < 800; ++i) {
        const int x = i % 40, y = i / 40;
        keyed[size_t(i)] = x < 20 ? 1 : 0;
        several[size_t(i)] = x < 20 ? 1 : (y % 2 ? 0 : 2);
    }
    write_palette_png(folder + "palette-key.png", 40, 20, {{0, 0, 0}, {230, 40, 40}}, {0, 255}, keyed);
    write_palette_png(folder + "palette-clear.png", 40, 20, {{0, 0, 0}, {230, 40, 40}, {0, 0, 90}}, {0, 255, 0},
                      several);
    quillon::tool({quillon::imagemagick(), folder + "rgba.png", folder + "clear.gif"});

    struct watermark_case {
        const char* file;
        int compatibility;  // InfoCompatible: 0 PDF 1.3, 1 PDF 1.4
        rgb opaque;         // the opaque half
        bool shows_under;   // the clear half shows the page; else white
    };
    const rgb red{230, 40, 40}, grey{110, 110, 110};
    const watermark_case cases[] = {
        {"rgba.png", 1, red, true},          {"rgba16.png", 1, red, true},      {"grey-alpha.png", 1, grey, true},
        {"palette-key.png", 1, red, true},   {"palette-clear.png", 1, red, true}, {"alpha.tif", 1, red, true},
        {"clear.gif", 1, red, false},        {"rgba.png", 0, red, false},       {"alpha.tif", 0, red, false},
    };
    // The page without a watermark.
    plugin_home bare_home("pictures_text_alone");
    host_result bare_result = bare_home.print("bare.pdf", TEXT_JOB, true);
    expect_printed(bare_result, bare_home.host("bare.pdf"), 1);
    const content_testing::image bare = content_testing::render(bare_home.host("bare.pdf"), DPI);

    // The watermark's box: 500 % of 40 x 20 pixels, centred on the page.
    const int x0 = int(PAGE_W / 2) - 100, y0 = int(PAGE_H / 2) - 50;
    int text_under_clear_half = 0;
    for (int y = y0 + 4; y < y0 + 96; ++y)
        for (int x = x0 + 104; x < x0 + 196; ++x) text_under_clear_half += near(bare.at(x, y), 0, 0, 0, 60);
    ASSERT_GT(text_under_clear_half, 200) << "the text lies under the watermark's clear half";

    for (const watermark_case& c : cases) {
        const std::string name = std::string(c.file) + "-" + std::to_string(c.compatibility);
        SCOPED_TRACE(name);
        plugin_home home("pictures_over_text_" + name);
        PrinterSettings& s = home.settings;
        s.ImageWaterMark = 1;
        std::snprintf(s.ImagePath, sizeof s.ImagePath, "%s", (folder + c.file).c_str());
        s.ImageSize = 500;
        s.ImageHorizontal = 1;
        s.ImageVertical = 1;
        s.ImageZOrder = 0;  // on top of the page's content
        s.InfoCompatible = c.compatibility;
        host_result r = home.print("over.pdf", TEXT_JOB, true);
        expect_printed(r, home.host("over.pdf"), 1);
        const content_testing::image page = content_testing::render(home.host("over.pdf"), DPI);
        int opaque_wrong = 0, clear_wrong = 0;
        for (int y = y0 + 4; y < y0 + 96; ++y) {
            for (int x = x0 + 4; x < x0 + 96; ++x) opaque_wrong += !near(page.at(x, y), c.opaque.r, c.opaque.g, c.opaque.b, 30);
            for (int x = x0 + 104; x < x0 + 196; ++x) {
                const rgb under = c.shows_under ? bare.at(x, y) : rgb{255, 255, 255};
                clear_wrong += !near(page.at(x, y), under.r, under.g, under.b, 40);
            }
        }
        EXPECT_EQ(opaque_wrong, 0) << "the opaque half covers the text in its colour";
        EXPECT_EQ(clear_wrong, 0) << (c.shows_under ? "the clear half shows the text under it"
                                                    : "the clear half is white, never black");
    }
}

// The quarter pictures (watermark_testing.h) in the folder "sealed" of `base`, which is then made
// read-only, and an empty temporary folder "tmp" beside it.
class sealed_pictures : public quillon::read_only_folder {
public:
    explicit sealed_pictures(const std::string& base) : read_only_folder(base + "sealed"), temporary_folder(base + "tmp/")
    {
        fs::create_directories(temporary_folder);
        if (!error().empty()) return;
        quillon::write_quarter_pictures(path() + "/");
        made_ = seal();
    }
    bool made() const { return made_; }
    const std::string temporary_folder;

private:
    bool made_ = false;
};

// GIF and BMP files print through the converter as the picture they hold, from a folder that
// cannot be written to, and leave nothing in the temporary folder.
TEST(PicturesAsSeen, GifAndBmpFilesPrintThroughTheConverter)
{
    const std::string base = quillon::process_folder("pictures_converted");
    sealed_pictures sealed(base);
    ASSERT_TRUE(sealed.made()) << sealed.error();
    const std::string& tmp = sealed.temporary_folder;
    for (const char* kind : {"gif", "bmp"}) {
        SCOPED_TRACE(kind);
        plugin_home home(std::string("pictures_converted_") + kind);
        home.home().environment().set("TMPDIR", tmp.c_str());
        const std::string pdf = print_picture(home, kind, sealed.path() + "/four." + kind, false);
        const content_testing::image image = content_testing::render(pdf, DPI);
        const box b = ink_box(image);
        ASSERT_GT(b.width(), 100);
        EXPECT_NEAR(double(b.width()) / b.height(), 2.0, 0.1);
        for (int q = 0; q < 4; ++q) {
            const rgb got = image.at(b.x0 + b.width() * (q % 2 ? 3 : 1) / 4, b.y0 + b.height() * (q < 2 ? 1 : 3) / 4);
            const quillon::quarter_colour& want = quillon::PICTURE_QUARTERS[q];
            EXPECT_TRUE(near(got, want.r, want.g, want.b, 40)) << "quarter " << q << ": " << got;
        }
        EXPECT_TRUE(fs::is_empty(tmp)) << "the converted file is deleted";
    }
}

// A watermark that cannot be drawn is said to the user (once, naming the file and why) while
// the document is printed without it; a GIF watermark in a folder that cannot be written to is
// drawn. Only the temporary folder must take the converted file.
TEST(PicturesAsSeen, AWatermarkThatCannotBeDrawnIsSaid)
{
    const std::string base = quillon::process_folder("pictures_watermark_problems");
    sealed_pictures sealed(base);
    ASSERT_TRUE(sealed.made()) << sealed.error();
    const std::string& tmp = sealed.temporary_folder;
    const std::string gif = sealed.path() + "/four.gif", missing = sealed.path() + "/missing.png";
    struct problem_case {
        const char* name;
        std::string picture;
        std::string temporary_folder;
        std::string warning;  // "" none
    };
    const problem_case cases[] = {
        {"gif-in-a-read-only-folder", gif, tmp, ""},
        {"missing", missing, tmp,
         "the image watermark " + missing + " could not be drawn: " + std::strerror(ENOENT)},
        {"read-only-temporary-folder", gif, sealed.path(),
         "the image watermark " + gif + " could not be drawn: " + gif +
             ": no file can be made in the temporary folder " + sealed.path() + "/ for its conversion: " +
             std::strerror(EROFS)},
    };
    for (const problem_case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_home home(std::string("pictures_problem_") + c.name);
        home.home().environment().set("TMPDIR", c.temporary_folder.c_str());
        PrinterSettings& s = home.settings;
        s.ImageWaterMark = 1;
        std::snprintf(s.ImagePath, sizeof s.ImagePath, "%s", c.picture.c_str());
        s.ImageSize = 200;
        // Two pages: the problem is said once.
        host_result r = home.print("out.pdf", "qjob 1\npage\nendpage\npage\nendpage\n", true);
        EXPECT_TRUE(r.ok) << r.error;
        quillon::expect_valid_pdf(home.host("out.pdf"), 2);
        EXPECT_EQ(r.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        const int images = int(quillon::list_images(home.host("out.pdf")).size());
        EXPECT_EQ(images, c.warning.empty() ? 2 : 0);
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

}  // namespace
