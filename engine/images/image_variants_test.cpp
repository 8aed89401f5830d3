// Every kind of image file and its main variants, made with the Debian image tools and placed
// through place_image_file: what pdfimages lists, what pdftoppm renders against the picture the
// file was made from, and that pass-through data are the file's own bytes.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image_testing.h"
#include "platform/test_home.h"

namespace {

using namespace quillon;

// The folder is made on the first call only, through a function-local static; every later call
// returns the same path without touching the disk.
std::string fixture_dir() {
    static const std::string dir = [] {
        const std::string d = test_output_path("images/variants/fixtures/");
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Writes through a file of this process's own, so that test processes running side by side
// never read a half-written picture.
template <typename Write>
void publish(const std::string& path, Write write) {
    // For "rgb.ppm" written by process 4711 the picture goes to "rgb.ppm.4711" first, and only the
    // finished file is renamed onto the shared name.
    const std::string mine = path + "." + std::to_string(getpid());
    write(mine);
    std::filesystem::rename(mine, path);
}

// The source pictures, written once: odd sizes, so that row padding shows.
void make_sources() {
    // Every test reaches this through make_fixture, so the flag keeps one process from writing the
    // sources more than once; another process still writes its own copies, through publish.
    static bool made = false;
    if (made) return;
    made = true;
    const std::string d = fixture_dir();
    // Most pictures are 45 by 31; many is 48 by 32 so that cells 3 wide and 2 tall make exactly 16
    // by 16 cells, and bits is a one-channel 61 by 40 picture.
    picture rgb = blank_picture(45, 31, 3);
    picture gray = blank_picture(45, 31, 1);
    picture few = blank_picture(45, 31, 3);
    picture few16 = blank_picture(45, 31, 3);
    picture many = blank_picture(48, 32, 3);
    picture bits = blank_picture(61, 40, 1);
    picture alpha = blank_picture(45, 31, 1);
    const uint8_t six[6][3] = {{200, 30, 30}, {30, 160, 40}, {20, 40, 190}, {250, 240, 40}, {0, 0, 0}, {230, 230, 230}};
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 45; ++x) {
            uint8_t* p = rgb.at(x, y);
            // Red runs from 0 at x = 0 to 255 at x = 44 and green from 0 at y = 0 to 255 at y =
            // 30, while blue alternates in 5-by-5 checks; pixel (10, 7) gets red 2550/44 = 57,
            // green 1785/30 = 59, and blue 200 since 10/5 + 7/5 = 3 is odd.
            p[0] = uint8_t(x * 255 / 44), p[1] = uint8_t(y * 255 / 30), p[2] = ((x / 5 + y / 5) % 2) ? 200 : 40;
            // The grey wraps at 256: pixel (44, 30) gives 220 + 90 = 310, stored as 54.
            gray.at(x, y)[0] = uint8_t((x * 5 + y * 3) % 256);
            // Bands 8 columns wide and 6 rows tall cycle through the six colours, so the picture
            // holds those six and no others.
            std::memcpy(few.at(x, y), six[(x / 8 + y / 6) % 6], 3);
            // k takes 16 values from cells 3 wide and 4 tall; pixel (7, 5) gives k = 2 + 5 = 7 and
            // the colour (112, 171, 35).
            const int k = (x / 3 + y / 4 * 5) % 16;
            few16.at(x, y)[0] = uint8_t(k * 16), few16.at(x, y)[1] = uint8_t(255 - k * 12), few16.at(x, y)[2] = uint8_t(k * 5);
            // Columns 0 to 14 are clear (0) and the rest opaque (255); rgb-clear.ppm below whitens
            // the same 15 columns.
            alpha.at(x, y)[0] = x < 15 ? 0 : 255;
        }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // The top-left cell gets k = 0 and the bottom-right 15 + 15 * 16 = 255; since red
            // equals k, no two cells share a colour.
            const int k = (x / 3) + (y / 2) * 16;  // 256 colours, each its own
            many.at(x, y)[0] = uint8_t(k), many.at(x, y)[1] = uint8_t((k * 7) % 256), many.at(x, y)[2] = uint8_t(255 - k);
        }
    // Black (0) falls on alternate 4-by-4 squares and on the diagonal x == y, white (255)
    // elsewhere, so the diagonal also crosses the white squares.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 61; ++x) bits.at(x, y)[0] = ((x / 4 + y / 4) % 2 == 0 || x == y) ? 0 : 255;
    // Each source is published under its own name; a VARIANTS row reaches it through "{in}", which
    // make_fixture turns into this folder plus the row's source.
    publish(d + "rgb.ppm", [&](const std::string& f) { write_pnm(f, rgb); });
    publish(d + "gray.pgm", [&](const std::string& f) { write_pnm(f, gray); });
    publish(d + "few.ppm", [&](const std::string& f) { write_pnm(f, few); });
    publish(d + "few16.ppm", [&](const std::string& f) { write_pnm(f, few16); });
    publish(d + "many.ppm", [&](const std::string& f) { write_pnm(f, many); });
    // bits is written twice: bits.pbm, with true as write_pnm's third argument, is the source the
    // tools read, while bits.pgm is what the bilevel rows name as the picture the page is compared
    // with.
    publish(d + "bits.pbm", [&](const std::string& f) { write_pnm(f, bits, true); });
    publish(d + "bits.pgm", [&](const std::string& f) { write_pnm(f, bits); });
    publish(d + "alpha.pgm", [&](const std::string& f) { write_pnm(f, alpha); });
    // The few colours with the yellow made transparent, as a reader shows them on white.
    picture few_white = few;
    // Red 250 belongs to the yellow alone among the six colours, so testing the first sample
    // whitens exactly the pixels the transparent.png and transparent.gif rows key out.
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 45; ++x)
            if (few_white.at(x, y)[0] == 250) std::memset(few_white.at(x, y), 255, 3);
    publish(d + "few-white.ppm", [&](const std::string& f) { write_pnm(f, few_white); });
    // The RGB picture with its clear columns (those of alpha.pgm) showing the white page.
    picture rgb_clear = rgb;
    // The loop covers x from 0 to 14, the columns alpha.pgm makes clear, so this is what alpha.png
    // shows over a white page.
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 15; ++x) std::memset(rgb_clear.at(x, y), 255, 3);
    publish(d + "rgb-clear.ppm", [&](const std::string& f) { write_pnm(f, rgb_clear); });
    // Grey in 16 bits whose high bytes are the 8-bit grey.
    publish(d + "gray16.pgm", [&](const std::string& f) {
        std::ofstream out(f, std::ios::binary);
        // Maxval 65535 makes each sample two bytes, high byte first; the high byte is the 8-bit
        // grey and the low byte differs from it, so gray.pgm stays the reference the gray16.png
        // row is compared with.
        out << "P5\n45 31\n65535\n";
        for (uint8_t v : gray.px) out.put(char(v)).put(char(v ^ 0x5A));
    });
    // Noise, which packs badly enough to need several IDAT chunks.
    picture noise = blank_picture(200, 150, 3);
    // A linear congruential generator with a fixed seed gives the same 200 * 150 * 3 = 90000
    // samples on every run, each taken from the top 8 bits of the state.
    uint32_t state = 12345;
    for (uint8_t& v : noise.px) v = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    publish(d + "noise.ppm", [&](const std::string& f) { write_pnm(f, noise); });
}

// Which part of the fixture must appear unchanged in the PDF: nothing, the whole JPEG file, the
// concatenated PNG IDAT data, or each TIFF strip's raw bytes.
enum class same_bytes { none, whole_file, idat, tiff_strips };

// One row of the table: the commands build the fixture from the source, and the remaining fields
// are what pdfimages and the rendered page must show once it is placed.
struct variant {
    const char* name;                  // the fixture's file name
    std::vector<std::vector<std::string>> commands;  // "{in}" source, "{tmp}" a step's file, "{out}" fixture;
                                                     // without "{out}" the last step's output is the fixture
    const char* source;                // picture it is made from
    const char* encoding;              // pdfimages "enc"
    const char* color;                 // pdfimages "color"
    // Bits per component as pdfimages lists them.
    int bpc;
    int strips;                        // images listed for the page
    double mean_tolerance;             // mean sample difference from the reference
    int largest_tolerance;             // largest sample difference from the reference
    // Which bytes the switch at the end of the test compares.
    same_bytes check;
    const char* reference = nullptr;   // picture the page shows, when not the source; "djpeg" for the decoded JPEG
    bool soft_mask = false;            // the image has a soft mask (listed as an image of its own)
};

// EXACT and EXACT_MAX are the bounds for lossless rows; LOSSY and LOSSY_MAX are for the GIF rows,
// whose pictures become JPEG data, and the bilevel GIF is allowed 60 more on the largest
// difference.
constexpr double EXACT = 0.5;
constexpr int EXACT_MAX = 3;
constexpr double LOSSY = 6;
constexpr int LOSSY_MAX = 110;

// Strip counts follow from the heights: bits.pbm's 40 rows with -rowsperstrip=8 give 5 strips, and
// rgb.ppm's 31 rows in strips of 10 give 4, the last of a single row.
const variant VARIANTS[] = {
    // TIFF
    {"g3.tif", {{"pamtotiff", "-g3", "{in}"}}, "bits.pbm", "ccitt", "gray", 1, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips, "bits.pgm"},
    {"g3-2d-minisblack.tif", {{"pamtotiff", "-g3", "-2d", "-minisblack", "{in}"}}, "bits.pbm", "ccitt", "gray", 1, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips, "bits.pgm"},
    {"g4-strips.tif", {{"pamtotiff", "-g4", "-rowsperstrip=8", "{in}"}}, "bits.pbm", "ccitt", "gray", 1, 5, EXACT, EXACT_MAX, same_bytes::tiff_strips, "bits.pgm"},
    {"g4-minisblack.tif", {{"pamtotiff", "-g4", "-minisblack", "{in}"}}, "bits.pbm", "ccitt", "gray", 1, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips, "bits.pgm"},
    {"g4-fillorder2.tif", {{"pamtotiff", "-output={tmp}", "-g3", "{in}"}, {"tiffcp", "-f", "lsb2msb", "-c", "g4", "{tmp}", "{out}"}}, "bits.pbm", "ccitt", "gray", 1, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips, "bits.pgm"},
    {"lzw.tif", {{"pamtotiff", "-lzw", "{in}"}}, "rgb.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips},
    {"lzw-predictor.tif", {{"pamtotiff", "-lzw", "-predictor=2", "-rowsperstrip=10", "{in}"}}, "rgb.ppm", "image", "rgb", 8, 4, EXACT, EXACT_MAX, same_bytes::tiff_strips},
    {"deflate.tif", {{"pamtotiff", "-flate", "{in}"}}, "gray.pgm", "image", "gray", 8, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips},
    {"adobe-deflate-predictor.tif", {{"pamtotiff", "-adobeflate", "-predictor=2", "{in}"}}, "rgb.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips},
    {"deflate-miniswhite.tif", {{"pamtotiff", "-flate", "-miniswhite", "{in}"}}, "gray.pgm", "image", "gray", 8, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips},
    {"packbits.tif", {{"pamtotiff", "-packbits", "{in}"}}, "gray.pgm", "image", "gray", 8, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips},
    {"packbits-bilevel.tif", {{"pamtotiff", "-packbits", "{in}"}}, "bits.pbm", "image", "gray", 1, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips, "bits.pgm"},
    {"palette-lzw.tif", {{"pamtotiff", "-lzw", "{in}"}}, "few.ppm", "image", "index", 8, 1, EXACT, EXACT_MAX, same_bytes::tiff_strips},
    {"palette-none.tif", {{"pamtotiff", "{in}"}}, "few.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::none},
    {"cmyk.tif", {{"sh", "-c", "pnmtotiffcmyk \"$0\" > \"$1\"", "{in}", "{out}"}}, "rgb.ppm", "image", "cmyk", 8, 1, 35, 255, same_bytes::tiff_strips},
    {"none-rgb.tif", {{"pamtotiff", "{in}"}}, "rgb.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::none},
    {"none-miniswhite.tif", {{"pamtotiff", "-miniswhite", "{in}"}}, "gray.pgm", "image", "gray", 8, 1, EXACT, EXACT_MAX, same_bytes::none},
    // PNG
    {"gray.png", {{"pnmtopng", "{in}"}}, "gray.pgm", "image", "gray", 8, 1, EXACT, EXACT_MAX, same_bytes::idat},
    {"bilevel.png", {{"pnmtopng", "{in}"}}, "bits.pbm", "image", "gray", 1, 1, EXACT, EXACT_MAX, same_bytes::idat, "bits.pgm"},
    {"palette.png", {{"pnmtopng", "{in}"}}, "few.ppm", "image", "index", 4, 1, EXACT, EXACT_MAX, same_bytes::idat},
    {"rgb.png", {{"pnmtopng", "{in}"}}, "rgb.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::idat},
    {"alpha.png", {{"pnmtopng", "-alpha={dir}alpha.pgm", "{in}"}}, "rgb.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::none, "rgb-clear.ppm", true},
    {"gray16.png", {{"pnmtopng", "{in}"}}, "gray16.pgm", "image", "gray", 8, 1, EXACT, EXACT_MAX, same_bytes::none, "gray.pgm"},
    {"interlaced.png", {{"pnmtopng", "-interlace", "{in}"}}, "rgb.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::none},
    {"transparent.png", {{"pnmtopng", "-transparent=rgb:fa/f0/28", "{in}"}}, "few.ppm", "image", "index", 4, 1, EXACT, EXACT_MAX, same_bytes::idat, "few-white.ppm"},
    {"idat-chunks.png", {{"pnmtopng", "{in}"}}, "noise.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::idat},
    // JPEG
    {"gray.jpg", {{"cjpeg", "-grayscale", "{in}"}}, "gray.pgm", "jpeg", "gray", 8, 1, EXACT, EXACT_MAX, same_bytes::whole_file, "djpeg"},
    {"rgb.jpg", {{"cjpeg", "{in}"}}, "rgb.ppm", "jpeg", "rgb", 8, 1, 1, 8, same_bytes::whole_file, "djpeg"},
    {"progressive.jpg", {{"cjpeg", "-progressive", "{in}"}}, "rgb.ppm", "jpeg", "rgb", 8, 1, 1, 8, same_bytes::whole_file, "djpeg"},
    {"cmyk.jpg", {{"{imagemagick}", "{in}", "-colorspace", "CMYK", "{out}"}}, "rgb.ppm", "jpeg", "cmyk", 8, 1, 20, 255, same_bytes::whole_file},
    // GIF, through the converter (a JPEG file)
    {"bilevel.gif", {{"pamtogif", "{in}"}}, "bits.pbm", "jpeg", "rgb", 8, 1, LOSSY, LOSSY_MAX + 60, same_bytes::none, "bits.pgm"},
    {"three-bits.gif", {{"pamtogif", "{in}"}}, "few.ppm", "jpeg", "rgb", 8, 1, LOSSY, LOSSY_MAX, same_bytes::none},
    {"four-bits.gif", {{"pamtogif", "{in}"}}, "few16.ppm", "jpeg", "rgb", 8, 1, LOSSY, LOSSY_MAX, same_bytes::none},
    {"eight-bits.gif", {{"pamtogif", "{in}"}}, "many.ppm", "jpeg", "rgb", 8, 1, LOSSY, LOSSY_MAX, same_bytes::none},
    {"interlaced.gif", {{"pamtogif", "-interlace", "{in}"}}, "few.ppm", "jpeg", "rgb", 8, 1, LOSSY, LOSSY_MAX, same_bytes::none},
    {"transparent.gif", {{"pamtogif", "-transparent=rgb:fa/f0/28", "{in}"}}, "few.ppm", "jpeg", "rgb", 8, 1, LOSSY, LOSSY_MAX, same_bytes::none, "few-white.ppm"},
    // BMP, through the converter (an LZW TIFF file)
    {"rgb.bmp", {{"ppmtobmp", "{in}"}}, "rgb.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::none},
    {"palette.bmp", {{"ppmtobmp", "-bpp=8", "{in}"}}, "few.ppm", "image", "rgb", 8, 1, EXACT, EXACT_MAX, same_bytes::none},
};

// Searching resumes past the inserted text, so a replacement that contains the searched text is
// not replaced again and the loop ends.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// Steps run in order; "{tmp}" is a step's own file out + ".stepN" in every step but the last, and
// there it is the previous step's file. In g4-fillorder2.tif step 0 writes
// "g4-fillorder2.tif.step0" and step 1 reads it and writes "{out}". "{dir}" becomes the fixture
// folder, and an argument that is exactly "{imagemagick}" is swapped for imagemagick().
std::string make_fixture(const variant& v) {
    make_sources();
    const std::string d = fixture_dir();
    const std::string out = d + v.name;
    // The old fixture is removed first, so a failing tool cannot leave an earlier run's file to be
    // placed.
    std::filesystem::remove(out);
    for (size_t step = 0; step < v.commands.size(); ++step) {
        const std::string tmp = out + ".step" + std::to_string(step);
        const std::string previous = out + ".step" + std::to_string(step - 1);
        std::filesystem::remove(tmp);
        std::vector<std::string> argv;
        bool to_file = false;
        for (const std::string& a : v.commands[step]) {
            std::string arg = replace_all(replace_all(a, "{in}", d + v.source), "{dir}", d);
            arg = replace_all(replace_all(arg, "{tmp}", step + 1 < v.commands.size() ? tmp : previous), "{out}", out);
            to_file = to_file || a.find("{out}") != std::string::npos || a.find("{tmp}") != std::string::npos;
            argv.push_back(a == "{imagemagick}" ? imagemagick() : arg);
        }
        // The second argument is empty when an argument names "{out}" or "{tmp}"; otherwise it
        // names where the command's output goes: the step file, or the fixture for the last step.
        tool(argv, to_file ? "" : (step + 1 < v.commands.size() ? tmp : out));
    }
    return out;
}

// For "djpeg" rows the reference is the fixture as djpeg decodes it, so the JPEG's own loss is not
// counted against the page; otherwise it is the named reference, or the source when there is none.
picture reference_of(const variant& v, const std::string& fixture) {
    const std::string d = fixture_dir();
    if (v.reference && std::string(v.reference) == "djpeg") {
        const command_result r = run_command({"djpeg", "-pnm", fixture});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return parse_pnm(r.out);
    }
    return read_pnm(d + (v.reference ? v.reference : v.source));
}

// The concatenated IDAT data of a PNG file.
std::string idat_data(const std::string& png) {
    std::string data;
    int chunks = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto* b = reinterpret_cast<const uint8_t*>(png.data() + at);
        const size_t length = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
        if (png.compare(at + 4, 4, "IDAT") == 0) {
            data.append(png, at + 8, length);
            ++chunks;
        }
        at += 12 + length;
    }
    return data;
}

// Every occurrence of the four letters in the file is counted, whether as a chunk type or not.
int idat_chunks(const std::string& png) {
    int n = 0;
    for (size_t at = png.find("IDAT"); at != std::string::npos; at = png.find("IDAT", at + 4)) ++n;
    return n;
}

// The raw bytes of every strip of a TIFF file's first page, as a PDF reader needs them.
std::vector<std::string> tiff_strips(const std::string& path) {
    std::vector<std::string> strips;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return strips;
    uint16_t fill = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    for (uint32_t k = 0; k < TIFFNumberOfStrips(tif); ++k) {
        std::string s(TIFFGetStrileByteCount(tif, k), '\0');
        TIFFReadRawStrip(tif, k, s.data(), tmsize_t(s.size()));
        if (fill == FILLORDER_LSB2MSB) TIFFReverseBits(reinterpret_cast<uint8_t*>(s.data()), tmsize_t(s.size()));
        strips.push_back(s);
    }
    TIFFClose(tif);
    return strips;
}

// One test per row of VARIANTS; PrintTo names a failing row by its file name.
class ImageVariants : public ::testing::TestWithParam<variant> {};

void PrintTo(const variant& v, std::ostream* os) { *os << v.name; }

TEST_P(ImageVariants, PlacedAsARealReaderSeesIt) {
    const variant& v = GetParam();
    const std::string fixture = make_fixture(v);
    // "g4-strips.tif" becomes "g4-strips-tif", so rows sharing a base name, such as gray.png and
    // gray.jpg, get their own PDF, extraction prefix and temporary folder.
    const std::string stem = std::filesystem::path(v.name).replace_extension().string() + "-" +
                             std::filesystem::path(v.name).extension().string().substr(1);
    // Converted pictures go through a file of the temporary folder, deleted once placed.
    const std::string tmp = test_output_path("images/variants/tmp/" + stem + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    // TMPDIR points at this folder so that the emptiness check after placing can see whether
    // converter files were left behind.
    scoped_environment environment;
    environment.set("TMPDIR", tmp.c_str());
    handle_document d("images/variants/" + stem + ".pdf");
    ASSERT_EQ(place_image_file(d.handle, fixture.c_str()), 1);
    // The document is closed before the checks below read it through d.path.
    d.close();
    expect_valid_pdf(d.path, 1);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));

    const picture reference = reference_of(v, fixture);
    std::vector<listed_image> images = list_images(d.path);
    // pdfimages lists a soft mask as an image of type "smask"; one per image is expected for
    // soft-mask rows and none otherwise. alpha.png lists two images, one a mask, and one remains
    // for the checks that follow.
    const auto masks = std::remove_if(images.begin(), images.end(), [](const listed_image& i) { return i.type == "smask"; });
    EXPECT_EQ(images.end() - masks, v.soft_mask ? v.strips : 0);
    images.erase(masks, images.end());
    ASSERT_EQ(int(images.size()), v.strips);
    // Strips come out as separate images of full width, so their heights must add up to the
    // picture: for g4-strips.tif, 5 images of 8 rows give 40.
    int rows = 0;
    for (const listed_image& i : images) {
        EXPECT_EQ(i.encoding, v.encoding);
        EXPECT_EQ(i.color, v.color);
        EXPECT_EQ(i.bpc, v.bpc);
        EXPECT_EQ(i.width, reference.width);
        rows += i.height;
    }
    EXPECT_EQ(rows, reference.height);

    const picture page = render_page(d.path);
    const picture_difference diff = compare(page, reference);
    EXPECT_LE(diff.mean, v.mean_tolerance);
    EXPECT_LE(diff.largest, v.largest_tolerance);

    // The byte checks run only after the listing and the rendering have passed.
    switch (v.check) {
        case same_bytes::none: break;
        case same_bytes::whole_file: {
            const std::string prefix = test_output_path("images/variants/" + stem + "-extracted");
            ASSERT_EQ(run_command({"pdfimages", "-all", d.path, prefix}).exit_code, 0);
            // pdfimages -all writes the JPEG stream as prefix-000.jpg; equality with the fixture
            // holds because the cjpeg and ImageMagick files begin at FF D8 and the stream runs to
            // the end of the file.
            EXPECT_TRUE(read_file(prefix + "-000.jpg") == read_file(fixture)) << "the JPEG stream is not the file";
            break;
        }
        case same_bytes::idat: {
            const std::string png = read_file(fixture);
            // The stream of the first listed image must equal the IDAT data joined in order.
            EXPECT_TRUE(raw_stream(d.path, images[0].object) == idat_data(png)) << "the stream is not the IDAT data";
            if (std::string(v.name) == "idat-chunks.png") {
                // This row is there to prove the joining, so the fixture must really hold two or
                // more IDAT chunks.
                EXPECT_GE(idat_chunks(png), 2);
            }
            break;
        }
        case same_bytes::tiff_strips: {
            const std::vector<std::string> strips = tiff_strips(fixture);
            // Strips and listed images must pair one to one, in order, before their bytes are
            // compared.
            ASSERT_EQ(strips.size(), images.size());
            for (size_t k = 0; k < strips.size(); ++k)
                EXPECT_TRUE(raw_stream(d.path, images[k].object) == strips[k]) << "strip " << k;
            break;
        }
    }
}

// Characters other than letters and digits become underscores, so "g4-fillorder2.tif" yields the
// test name "g4_fillorder2_tif".
std::string variant_name(const ::testing::TestParamInfo<variant>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Files, ImageVariants, ::testing::ValuesIn(VARIANTS), variant_name);

// Three pages, each compressed its own way, each on a page of its own size.
TEST(ImageVariantsTiff, MultiPageFileGivesAPagePerTiffPage) {
    make_sources();
    const std::string d = fixture_dir();
    // Earlier outputs are removed first, so a failing tool cannot leave a previous run's file to
    // be placed.
    for (const char* f : {"page1.tif", "page2.tif", "page3.tif", "three-pages.tif"}) std::filesystem::remove(d + f);
    tool({"pamtotiff", "-output=" + d + "page1.tif", "-g4", d + "bits.pbm"});
    tool({"pamtotiff", "-output=" + d + "page2.tif", "-lzw", d + "rgb.ppm"});
    tool({"pamtotiff", "-output=" + d + "page3.tif", "-packbits", d + "gray.pgm"});
    // tiffcp joins the three one-page files, in order, into one three-page file.
    tool({"tiffcp", d + "page1.tif", d + "page2.tif", d + "page3.tif", d + "three-pages.tif"});
    handle_document doc("images/variants/three-pages-tif.pdf");
    ASSERT_EQ(place_image_file(doc.handle, (d + "three-pages.tif").c_str()), 1);
    doc.close();
    expect_valid_pdf(doc.path, 3);
    const char* references[] = {"bits.pgm", "rgb.ppm", "gray.pgm"};
    for (int page = 1; page <= 3; ++page) {
        const picture_difference diff = compare(render_page(doc.path, page), read_pnm(d + references[page - 1]));
        // Each page is compared with the source of its own TIFF page.
        EXPECT_LE(diff.largest, EXACT_MAX) << "page " << page;
    }
    const std::vector<listed_image> images = list_images(doc.path);
    // Images are listed in page order, one a page: the G4 page first, the LZW RGB page second, and
    // the last on page 3.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].encoding, "ccitt");
    EXPECT_EQ(images[1].color, "rgb");
    EXPECT_EQ(images[2].page, 3);
}

}  // namespace
