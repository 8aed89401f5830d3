/*
 * Tests the TIFF reader by building TIFF files, some through command-line tools run on generated
 * PNM pictures and some directly through libtiff, with a few then patched byte by byte, and
 * checking what loading them writes. The TiffReader fixture loads into an uncompressed document in
 * memory, so a test can search the output for exact dictionary text and raw stream bytes. The
 * other tests write whole PDF files through handle_document and compare the rendered pages with
 * expected pictures. The cases follow the reader's three outcomes: strips copied with their filter
 * and decode parameters, pages decoded when a PDF reader would misread the strips, and pages
 * refused before anything is written.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "image_files.h"
#include "image_readers.h"
#include "image_testing.h"
#include "parameters.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

std::string folder() {
    // Computed on the first call only. Every fixture goes into this one folder, so each test gives
    // its files names of their own.
    static const std::string dir = process_folder("images/tiff");
    return dir;
}

// A TIFF file opened for writing one page of these fields (samples in one plane).
TIFF* new_tiff(const std::string& path, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
               uint16_t photometric, uint16_t compression, uint32_t rows_per_strip) {
    // Only the header fields are set here. The caller writes the data and must call TIFFClose,
    // which puts the page into the file. A failed open is recorded as a test failure and returns
    // null, which the callers check.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr) << path;
    if (!tif) return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    // Samples in one plane, and no tiles, keep the page plain for choose_road, so compressed
    // strips can take the pass road.
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // The reader splits the page into ceil(height / rows_per_strip) strips, so passing the height
    // gives a single strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    return tif;
}

// A picture (bilevel checks, grey ramp or colours) made into a TIFF file by the tools given.
std::string tiff(const std::string& name, int width, int height, int channels, std::vector<std::vector<std::string>> steps,
                 bool bilevel = false) {
    // PBM for one bit, PGM for grey and PPM for colour. This is the source the first step reads
    // through "{in}".
    const std::string src = folder() + name + (bilevel ? ".pbm" : channels == 1 ? ".pgm" : ".ppm");
    picture p = blank_picture(width, height, channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) p.at(x, y)[c] = uint8_t(((x / 3 + y / 3) % 2) ? 230 : (x * 4 + c * 60) % 200);
    write_pnm(src, p, bilevel);
    const std::string out = folder() + name;
    std::string previous = src;
    for (size_t i = 0; i < steps.size(); ++i) {
        // Each step reads the file the step before wrote. Only the last step writes the name
        // returned; the others write a ".stepN" file beside it.
        const std::string target = i + 1 == steps.size() ? out : out + ".step" + std::to_string(i);
        // Removed first, so a tool that fails leaves no file from an earlier run to be taken for
        // its output.
        fs::remove(target);
        for (std::string& a : steps[i]) {
            // The arguments are edited in place, but `steps` is taken by value, so the caller's
            // lists keep their placeholders. Only the first "{out}" in an argument is replaced,
            // which is what allows arguments like "-output={out}".
            if (a == "{in}") a = previous;
            if (const size_t at = a.find("{out}"); at != std::string::npos) a.replace(at, 5, target);
        }
        tool(steps[i]);
        previous = target;
    }
    return out;
}

// Makes the StripByteCounts entry of a little-endian file's first page claim far more for the
// last strip than the file holds.
bool claim_last_strip_beyond_the_file(std::string& b) {
    // Little-endian readers only, hence the "II" check below; a big-endian file reports false.
    const auto u16 = [&](size_t at) { return size_t(uint8_t(b[at])) | size_t(uint8_t(b[at + 1])) << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.compare(0, 2, "II") != 0) return false;
    const size_t ifd = u32(4);
    // The first directory holds a two-byte entry count followed by 12-byte entries: tag, type,
    // count, then the value or its offset.
    for (size_t i = 0, n = u16(ifd); i < n; ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) != 279) continue;
        // Type 3 (SHORT) values take two bytes; any other type is read as four.
        const size_t size = u16(entry + 2) == 3 ? 2 : 4, count = u32(entry + 4);
        // Values that fit in four bytes lie in the entry itself; longer ones lie at the offset the
        // entry gives.
        const size_t values = count * size <= 4 ? entry + 8 : u32(entry + 8);
        const size_t last = values + (count - 1) * size;
        // The two low bytes of the last count become 0xFF, which makes it at least 65535. That is
        // more than the small test file holds, so pass_strips reports the strip and returns -1.
        b[last] = b[last + 1] = char(0xFF);
        return true;
    }
    return false;
}

// A document in memory (uncompressed) that loads TIFF pages.
class TiffReader : public memory_document_test {
protected:
    void SetUp() override {
        memory_document_test::SetUp();
        // Level 0 keeps the streams uncompressed, so a test can find an XObject's bytes in
        // `output()` exactly as they were written.
        doc->compression_level = 0;
    }
    // The "page" option is passed only with a nonzero page; without it the reader opens the first
    // page. The result is the slot the image went to, or -1.
    int load(const std::string& path, int page = 0) {
        return page ? open_image_file(doc, "tiff", path.c_str(), "page", page) : open_image_file(doc, "tiff", path.c_str(), nullptr, 0);
    }
};

TEST_F(TiffReader, FaxPagesPassWithTheirDecodeParameters) {
    struct fax {
        const char* name;
        int width;
        std::vector<std::string> options;
        const char* parameters;
    };
    // The expected parameters follow choose_road: /K -1 for Group 4, /K 1 for two-dimensional
    // Group 3, and /BlackIs1 true for BlackIsZero pages. The 1728-pixel page carries no /Columns,
    // since that is the width CCITTFaxDecode assumes when the key is absent.
    const fax pages[] = {
        {"g4-1728.tif", 1728, {"-g4", "-minisblack"}, "/DecodeParms[<</K -1/BlackIs1 true/Rows 9>>] "},
        {"g4.tif", 61, {"-g4"}, "/DecodeParms[<</K -1/Columns 61/Rows 9>>] "},
        {"g3-2d.tif", 61, {"-g3", "-2d", "-minisblack"}, "/DecodeParms[<</K 1/BlackIs1 true/Columns 61/Rows 9>>] "},
        {"g3.tif", 61, {"-g3"}, "/DecodeParms[<</Columns 61/Rows 9>>] "},
    };
    for (const fax& f : pages) {
        std::vector<std::string> argv = {"pamtotiff"};
        argv.insert(argv.end(), f.options.begin(), f.options.end());
        argv.insert(argv.end(), {"-output={out}", "{in}"});
        const std::string path = tiff(f.name, f.width, 9, 1, {argv}, true);
        // Only what this load adds is searched, because every load writes to the same output.
        const size_t before = output().size();
        ASSERT_EQ(load(path), 0) << f.name;
        const std::string out = output().substr(before);
        EXPECT_NE(out.find("/BitsPerComponent 1 "), std::string::npos) << f.name;
        EXPECT_NE(out.find("/Filter[/CCITTFaxDecode] " + std::string(f.parameters)), std::string::npos) << f.name << out.substr(0, 300);
        // Frees slot 0, so each fax page loads into slot 0 and is expected to return 0.
        close_image(doc, 0);
    }
}

TEST_F(TiffReader, EveryStripIsAnXObjectOfItsOwnRows) {
    // 25 rows at 10 a strip make (25 + 9) / 10 = 3 strips, of 10, 10 and 5 rows, each its own
    // XObject.
    const std::string path = tiff("strips.tif", 2480, 25, 1, {{"pamtotiff", "-g4", "-rowsperstrip=10", "-output={out}", "{in}"}}, true);
    ASSERT_EQ(load(path), 0);
    const image_slot& s = doc->images.images.slots[0];
    EXPECT_EQ(s.strip_count, 3);
    // pass_strips sets each strip's height while writing it, then restores the page's full height
    // and the row of the first XObject.
    EXPECT_EQ(s.height, 25);
    EXPECT_EQ(s.xobject_row, 0);
    EXPECT_EQ(doc->images.xobjects.count, 3);
    const std::string out = output();
    EXPECT_NE(out.find("/Rows 10>>]"), std::string::npos);
    EXPECT_NE(out.find("/Rows 5>>]"), std::string::npos);  // the last strip holds what is left
    ASSERT_EQ(begin_page(doc, 2480, 25), 1);
    const size_t before = output().size();
    place_image(doc, 0, 0, 0, 1);
    // PDF's y axis runs upward, so the first strip is placed highest, at 25 - 10 = 15. The second
    // sits at 5, and the last, 5 rows tall, at 0.
    EXPECT_EQ(output().substr(before),
              "q 2480 0 0 10 0 15 cm /I0 Do Q q 2480 0 0 10 0 5 cm /I1 Do Q q 2480 0 0 5 0 0 cm /I2 Do Q ");
    end_page(doc);
}

// A one-bit Group 4 page of any size whose single strip holds a few bytes.
std::string huge_fax_tiff(const std::string& name, uint32_t width, uint32_t height) {
    const std::string path = folder() + name;
    // Rows per strip equals the height, so the one raw strip stands for the whole page. Only the
    // sides in the header decide whether it is refused.
    TIFF* tif = new_tiff(path, width, height, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, height);
    if (!tif) return path;
    char data[] = "\x26\xA0\x00\x10\x01";
    TIFFWriteRawStrip(tif, 0, data, 5);
    TIFFClose(tif);
    return path;
}

TEST_F(TiffReader, RefusedPagesWriteNothing) {
    const std::string sixteen = folder() + "sixteen.tif";
    {
        // A maximum value of 65535 makes 16-bit samples: 4 × 4 pixels of two bytes each are the 32
        // bytes that follow.
        std::ofstream(folder() + "sixteen.pgm", std::ios::binary) << "P5\n4 4\n65535\n" << std::string(32, '\x40');
        fs::remove(sixteen);
        tool({"pamtotiff", "-output=" + sixteen, folder() + "sixteen.pgm"});
    }
    const std::string lzw_alpha = folder() + "lzw-alpha.tif";
    fs::remove(lzw_alpha);
    tool({imagemagick(), "-size", "6x4", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%",
          "-compress", "LZW", lzw_alpha});
    // Each case fails at a different check. The 16-bit samples fail the bit-depth test, LZW with
    // alpha and tiled LZW take choose_road's refuse road, JPEG is always refused, the missing file
    // fails in tiff_file, and the two fax pages fail against MAX_SIDE.
    const std::string cases[] = {
        sixteen,
        lzw_alpha,
        tiff("tiled-lzw.tif", 40, 40, 3, {{"pamtotiff", "-lzw", "-output={out}", "{in}"}, {"tiffcp", "-t", "-w", "16", "-l", "16", "-c", "lzw", "{in}", "{out}"}}),
        tiff("jpeg.tif", 16, 16, 3, {{"pamtotiff", "-truecolor", "-output={out}", "{in}"}, {"tiffcp", "-c", "jpeg", "{in}", "{out}"}}),
        folder() + "missing.tif",
        // Sides the image's size cannot hold exactly: fax strips that claim them pass otherwise.
        huge_fax_tiff("wide.tif", 0x7FFFFFFF, 1),
        huge_fax_tiff("tall.tif", 8, (1u << 24) + 1),
    };
    // Every case must return -1, leave the output empty and leave slot 0 unused.
    for (const std::string& path : cases) {
        EXPECT_EQ(load(path), -1) << path;
        EXPECT_TRUE(output().empty()) << path;
        EXPECT_EQ(doc->images.images.slots[0].in_use, 0);
    }
}

TEST_F(TiffReader, DataTheFileDoesNotHoldAreRefusedWhole) {
    // The last of three strips claims more bytes than the file has.
    const std::string cut = tiff("cut.tif", 40, 30, 3, {{"pamtotiff", "-lzw", "-rowsperstrip=10", "-output={out}", "{in}"}});
    std::string bytes = read_file(cut);
    ASSERT_TRUE(claim_last_strip_beyond_the_file(bytes));
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(load(cut), -1);
    // pass_strips reads and checks every strip before writing any, so even the two good strips are
    // not written.
    EXPECT_TRUE(output().empty());  // not even the first strips

    // A decoded page whose data do not decode is refused, not placed half.
    set_parameter(doc, "passthrough", "false");
    const std::string zeros = tiff("zeros.tif", 40, 30, 1, {{"pamtotiff", "-g4", "-output={out}", "{in}"}}, true);
    std::string fax = read_file(zeros);
    TIFF* tif = TIFFOpen(zeros.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const uint64_t at = TIFFGetStrileOffset(tif, 0), n = TIFFGetStrileByteCount(tif, 0);
    TIFFClose(tif);
    // Zeroed data hold no fax code, so libtiff's RGBA read fails and decode_page returns -1 before
    // anything is written.
    for (uint64_t i = at; i < at + n; ++i) fax[i] = '\0';  // no fax code at all
    std::ofstream(zeros, std::ios::binary | std::ios::trunc) << fax;
    EXPECT_EQ(load(zeros), -1);
    EXPECT_TRUE(output().empty());
}

TEST_F(TiffReader, WithoutPassThroughFaxIsDecodedAndLzwStillPasses) {
    // With pass-through off, choose_road keeps LZW on the pass road and sends every other
    // compression to the decode road.
    set_parameter(doc, "passthrough", "false");
    const std::string g4 = tiff("decode-g4.tif", 20, 8, 1, {{"pamtotiff", "-g4", "-output={out}", "{in}"}}, true);
    const std::string lzw = tiff("still-lzw.tif", 20, 8, 1, {{"pamtotiff", "-lzw", "-output={out}", "{in}"}});
    ASSERT_EQ(load(g4), 0);
    std::string out = output();
    // Decoded pages are written with 8 bits a sample, since load_tiff_image sets that depth before
    // decoding.
    EXPECT_NE(out.find("/BitsPerComponent 8 /Subtype /Image /Type /XObject /ColorSpace/DeviceGray /Length"), std::string::npos) << out.substr(0, 200);
    EXPECT_EQ(out.find("CCITT"), std::string::npos);
    ASSERT_EQ(load(lzw), 1);
    EXPECT_NE(output().find("/Filter[/LZWDecode] "), std::string::npos);
    // A tiled fax page is decoded whatever the switch says.
    set_parameter(doc, "passthrough", "true");
    const std::string tiled = tiff("tiled-g4.tif", 40, 40, 1, {{"pamtotiff", "-g4", "-output={out}", "{in}"}, {"tiffcp", "-t", "-w", "16", "-l", "16", "-c", "g4", "{in}", "{out}"}}, true);
    const size_t before = output().size();
    // Slots 0 and 1 still hold the first two images, so the tiled page lands in slot 2. Tiles send
    // fax data to the decode road whatever the switch says.
    ASSERT_EQ(load(tiled), 2);
    EXPECT_EQ(output().substr(before).find("CCITT"), std::string::npos);
}

TEST_F(TiffReader, WhiteIsZeroIsInvertedOnceOnEveryRoad) {
    struct road {
        const char* name;
        std::vector<std::string> options;
        bool decode_array;
    };
    // LZW, Deflate and PackBits strips are copied with their WhiteIsZero samples as stored, so
    // choose_road flips `invert` once and the XObject carries /Decode[1 0]. Uncompressed pages go
    // through RGBA, which already inverts them, so a /Decode there would invert them twice.
    const road roads[] = {
        {"mw-none.tif", {}, false},              // decoded through RGBA, which already makes white white
        {"mw-lzw.tif", {"-lzw"}, true},          // samples as stored
        {"mw-flate.tif", {"-flate"}, true},
        {"mw-packbits.tif", {"-packbits"}, true},
    };
    for (const road& r : roads) {
        std::vector<std::string> argv = {"pamtotiff", "-miniswhite"};
        argv.insert(argv.end(), r.options.begin(), r.options.end());
        argv.insert(argv.end(), {"-output={out}", "{in}"});
        const std::string path = tiff(r.name, 6, 2, 1, {argv});
        const size_t before = output().size();
        const int slot = load(path);
        ASSERT_GE(slot, 0) << r.name;
        EXPECT_EQ(output().substr(before).find("/Decode[1 0] ") != std::string::npos, r.decode_array) << r.name;
        close_image(doc, slot);
    }
}

TEST_F(TiffReader, PalettesOfSixteenBitValuesAreScaledToBytes) {
    // The test expects pamtotiff to store this few-coloured picture as a palette page; its LZW
    // strips then pass with an Indexed colour space.
    const std::string path = tiff("palette.tif", 8, 4, 3, {{"pamtotiff", "-lzw", "-output={out}", "{in}"}});
    ASSERT_EQ(load(path), 0);
    const image_slot& s = doc->images.images.slots[0];
    EXPECT_EQ(s.colorspace, IMAGE_INDEXED);
    // 8-bit samples give 1 << 8 = 256 entries, however few colours the picture uses.
    EXPECT_EQ(s.palette_count, 256);
    // The colours of the picture are among the palette's, as bytes.
    bool found = false;
    // A 16-bit entry of 230 × 257 = 59110 comes back as 59110 × 255 / 65535 = 230, the value of
    // the picture's check cells.
    for (int i = 0; i < 256 && !found; ++i) found = s.palette[3 * i] == 230 && s.palette[3 * i + 1] == 230;
    EXPECT_TRUE(found);
    // The palette is written as an object of its own, referenced from the colour space.
    EXPECT_NE(output().find("/ColorSpace[/Indexed/DeviceRGB 255 2 0 R] "), std::string::npos);
}

// A small 8-bit page written through libtiff: raw strip data as given, or rows encoded by the codec.
std::string written_tiff(const std::string& name, uint32_t width, uint32_t height, uint16_t samples, uint16_t photometric,
                         uint16_t compression, const std::string& raw_strip, const std::string& rows = "") {
    const std::string path = folder() + name;
    TIFF* tif = new_tiff(path, width, height, 8, samples, photometric, compression, height);
    if (!tif) return path;
    if (!raw_strip.empty()) {
        // Raw data skip the codec, so the bytes land in the file exactly as given. This lets a
        // test write strips that libtiff's encoder would not produce.
        TIFFWriteRawStrip(tif, 0, const_cast<char*>(raw_strip.data()), tmsize_t(raw_strip.size()));
    } else {
        const size_t row = size_t(width) * samples;
        // Otherwise the page's codec encodes each row, and `rows` must hold height × width ×
        // samples bytes.
        for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, const_cast<char*>(rows.data() + y * row), y, 0);
    }
    TIFFClose(tif);
    return path;
}

TEST_F(TiffReader, StripsRunLengthDecodeWouldMisreadAreDecoded) {
    // PackBits may use 128 as a header that does nothing; RunLengthDecode takes it for the end.
    const std::string no_op = written_tiff("packbits-no-op.tif", 4, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS,
                                           std::string("\x80\x03\x10\x20\x30\x40\x80\xFD\x77", 9));
    const std::string plain = written_tiff("packbits.tif", 4, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS,
                                           std::string("\x03\x10\x20\x30\x40\xFD\x77", 7));
    ASSERT_EQ(load(plain), 0);
    EXPECT_NE(output().find("/Filter[/RunLengthDecode] "), std::string::npos);
    const size_t before = output().size();
    // The no-op header makes pass_strips return DECODE_INSTEAD. The page therefore goes to slot 1,
    // decoded and written with no filter, so its eight samples appear raw in the stream.
    ASSERT_EQ(load(no_op), 1);
    const std::string out = output().substr(before);
    EXPECT_EQ(out.find("RunLength"), std::string::npos);
    EXPECT_NE(out.find(" stream\r\n\x10\x20\x30\x40\x77\x77\x77\x77\rendstream "), std::string::npos);
}

TEST_F(TiffReader, StripsThatShareTheFilesBytesAreDecodedNotCopiedEach) {
    // 64 one-row LZW strips, then every strip made to claim the first strip and the whole rest of
    // the file: copied as they stand, the strips would hold 64 times the file.
    std::string rows;
    // 64 rows of the same four samples, so whichever strip is decoded, it yields a correct row.
    for (int k = 0; k < 64; ++k) rows += "\x10\x20\x30\x40";
    const std::string path = folder() + "shared-strips.tif";
    TIFF* tif = new_tiff(path, 4, 64, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 1);
    ASSERT_NE(tif, nullptr);
    for (uint32_t y = 0; y < 64; ++y) TIFFWriteScanline(tif, rows.data() + 4 * y, y, 0);
    TIFFClose(tif);
    std::string b;
    {
        std::ifstream in(path, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(b.compare(0, 2, "II"), 0);
    const auto u16 = [&](size_t at) { return size_t(uint8_t(b[at])) | size_t(uint8_t(b[at + 1])) << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const auto put = [&](size_t at, size_t size, size_t v) {
        for (size_t i = 0; i < size; ++i) b[at + i] = char(v >> (8 * i));
    };
    const size_t ifd = u32(4);
    size_t first = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0, n = u16(ifd); i < n; ++i) {
            const size_t entry = ifd + 2 + 12 * i, tag = u16(entry);
            if (tag != 273 && tag != 279) continue;
            const size_t size = u16(entry + 2) == 3 ? 2 : 4, count = u32(entry + 4), values = u32(entry + 8);
            // Sixty-four values of two or four bytes never fit inside an entry, so `values` is
            // always an offset here.
            ASSERT_EQ(count, 64u);
            // Two passes, so the first strip's offset is read before any entry is rewritten,
            // whatever order the entries stand in.
            if (pass == 0 && tag == 273) first = size == 2 ? u16(values) : u32(values);
            if (pass == 1)
                for (size_t k = 0; k < count; ++k) put(values + k * size, size, tag == 273 ? first : b.size() - first);
        }
    }
    ASSERT_GT(first, 0u);
    write_bytes_file(path, b);

    // Each count fits the file on its own, but their running total passes the file's size, so
    // pass_strips turns to decoding, one strip at a time.
    ASSERT_EQ(load(path), 0);
    const std::string out = output();
    EXPECT_NE(out.find(" stream\r\n" + rows + "\rendstream "), std::string::npos);
    EXPECT_EQ(out.find("LZWDecode"), std::string::npos);
    // Copying the strips would write the file's bytes 64 times over; the decoded page stays far
    // smaller.
    EXPECT_LT(out.size(), 4 * b.size());
}

TEST_F(TiffReader, FourSamplesThatAreNotInksAreDecodedToRgb) {
    std::string rows;
    // Pixel i is (10i, 20i, 30i) with a fourth sample of 255, so pixel 1 is 0x0A 0x14 0x1E.
    for (int i = 0; i < 6; ++i) rows += {char(10 * i), char(20 * i), char(30 * i), char(0xFF)};
    // RGB with four samples is not CMYK, so the LZW pass road is abandoned and the page is decoded
    // to three components.
    const std::string path = written_tiff("rgbx-lzw.tif", 3, 2, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, "", rows);
    ASSERT_EQ(load(path), 0);
    const std::string out = output();
    EXPECT_NE(out.find("/ColorSpace/DeviceRGB /Length 2 0 R >>"), std::string::npos) << out.substr(0, 200);
    // The stream opens with pixel 0, three zero bytes, then pixel 1. At full opacity, dividing by
    // alpha leaves each colour unchanged: (10 × 255 + 127) / 255 = 10.
    EXPECT_NE(out.find(std::string(" stream\r\n\0\0\0\x0A\x14\x1E", 15)), std::string::npos);
}

TEST_F(TiffReader, PagesSizesAndResolutions) {
    // 118 per centimetre is 118 × 2.54 = 299.72 per inch, which get_tiff_resolution truncates to
    // 299 while the slot keeps the fraction.
    const std::string one = tiff("one.tif", 5, 4, 1, {{"pamtotiff", "-xresolution=118", "-yresolution=118", "-resolutionunit=centimeter", "-output={out}", "{in}"}});
    const std::string two = tiff("two.tif", 7, 3, 1, {{"pamtotiff", "-xresolution=200", "-yresolution=100", "-resolutionunit=none", "-output={out}", "{in}"}});
    const std::string three = tiff("three.tif", 9, 2, 1, {{"pamtotiff", "-output={out}", "{in}"}});
    const std::string all = folder() + "all.tif";
    fs::remove(all);
    tool({"tiffcp", one, two, three, all});
    EXPECT_EQ(count_tiff_pages(doc, all.c_str()), 3);
    EXPECT_EQ(count_tiff_pages(doc, (folder() + "missing.tif").c_str()), -1);
    int w = 0, h = 0, x = 0, y = 0;
    EXPECT_EQ(get_tiff_size(doc, all.c_str(), 2, &w, &h), 1);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    // Page 0 stands for the first page.
    EXPECT_EQ(get_tiff_size(doc, all.c_str(), 0, &w, &h), 1);
    EXPECT_EQ(w, 5);
    // There is no fourth page, so TIFFSetDirectory fails and the call returns -1.
    EXPECT_EQ(get_tiff_size(doc, all.c_str(), 4, &w, &h), -1);
    // Negative pages are refused before the file is opened.
    EXPECT_EQ(get_tiff_size(doc, all.c_str(), -1, &w, &h), -1);
    EXPECT_EQ(get_tiff_resolution(doc, all.c_str(), 1, &x, &y), 1);
    EXPECT_EQ(x, 299);
    EXPECT_EQ(y, 299);
    EXPECT_EQ(get_tiff_resolution(doc, all.c_str(), 2, &x, &y), 1);
    EXPECT_EQ(x, -200);  // no unit: an aspect ratio only
    EXPECT_EQ(y, -100);
    EXPECT_EQ(get_tiff_resolution(doc, all.c_str(), 3, &x, &y), 1);
    // A page without resolution tags reads as 0 across and down.
    EXPECT_EQ(x, 0);
    ASSERT_EQ(load(all, 1), 0);
    EXPECT_FLOAT_EQ(doc->images.images.slots[0].resolution_x, 299.72f);
    // Slot 0 still holds page 1, so page 3 goes to slot 1.
    ASSERT_EQ(load(all, 3), 1);
    EXPECT_EQ(doc->images.images.slots[1].width, 9);
    EXPECT_EQ(load(all, 4), -1);
}

// Old-style TIFF LZW, as files written before the codes were fixed hold it: codes least
// significant bit first, each width taken one code later than in the later form.
std::string old_style_lzw(const std::string& bytes) {
    std::string out;
    uint64_t bits = 0;
    int count = 0;
    const auto put = [&](int code, int width) {
        // Codes go in least significant bit first: each new code is placed above the `count` bits
        // not yet written, and whole bytes leave from the bottom.
        bits |= uint64_t(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8) out += char(bits & 0xFF);
    };
    // Single bytes are their own codes, 0 to 255, so the table holds only the strings that get
    // codes from 258 upward.
    std::map<int, int> table;  // (prefix code << 8 | byte) -> code
    int width = 9, next = 258, string = -1;
    put(256, width);
    for (const char ch : bytes) {
        const int c = uint8_t(ch);
        if (string < 0) {
            string = c;
            continue;
        }
        // A known string is extended and the next byte is read. An unknown one writes its prefix's
        // code and gets the next free code.
        if (const auto found = table.find(string << 8 | c); found != table.end()) {
            string = found->second;
            continue;
        }
        put(string, width);
        table[string << 8 | c] = next++;
        // Here the width grows once `next` passes 1 << width, whereas lzw_decodes_to widens as
        // soon as next + 1 reaches it.
        if (next > (1 << width) && width < 12) ++width;
        string = c;
        // Just short of the 4096-entry table, a clear code is written at the current width, and
        // coding restarts at 9 bits with code 258.
        if (next == 4093) {
            put(256, width);
            table.clear();
            width = 9, next = 258;
        }
    }
    put(string, width);
    // A reader adds one more entry after the last code, and that entry can widen the end code that
    // follows.
    if (++next > (1 << width) && width < 12) ++width;  // the entry a reader adds for that code
    put(257, width);
    // Leftover bits are flushed as a final partial byte.
    if (count > 0) out += char(bits & 0xFF);
    return out;
}

// LZW strips pass only when a PDF reader decodes them as libtiff does: old-style LZW is
// decoded by libtiff, and a damaged strip that libtiff refuses is refused.
TEST(TiffLzw, StripsAPdfReaderWouldMisreadAreDecodedOrRefused) {
    picture p = blank_picture(64, 32, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* px = p.at(x, y);
            px[0] = uint8_t(x * 4), px[1] = uint8_t(y * 8), px[2] = uint8_t(((x / 4) ^ (y / 2)) * 16);
        }
    const std::string rows(p.px.begin(), p.px.end());
    write_pnm(folder() + "lzw-source.ppm", p);
    // The old-style codes go in as a raw strip, since libtiff's encoder would write the later
    // form.
    const std::string old_style = written_tiff("old-style-lzw.tif", 64, 32, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, old_style_lzw(rows));
    {
        // libtiff reads the fixture as the picture (warning that it is old-style).
        const TIFFErrorHandler quiet = TIFFSetWarningHandler(nullptr);
        TIFF* tif = TIFFOpen(old_style.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::string row(64 * 3, '\0');
        for (uint32_t y = 0; y < 32; ++y) {
            ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1);
            ASSERT_EQ(row, rows.substr(y * row.size(), row.size())) << y;
        }
        TIFFClose(tif);
        TIFFSetWarningHandler(quiet);
    }
    handle_document d("images/tiff/old-style-lzw.pdf");
    // lzw_decodes_to rejects the old-style strip, so the page is decoded by libtiff instead of
    // copied, and the rendering must match the picture exactly.
    ASSERT_EQ(place_image_file(d.handle, old_style.c_str()), 1);
    d.close();
    expect_valid_pdf(d.path, 1);
    EXPECT_EQ(compare(render_page(d.path), p).largest, 0);
    EXPECT_EQ(list_images(d.path).at(0).encoding, "image");

    // Ten damaged bytes in the middle of a strip libtiff wrote.
    const std::string damaged = written_tiff("damaged-lzw.tif", 64, 32, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, "", rows);
    uint64_t at = 0, n = 0;
    {
        TIFF* tif = TIFFOpen(damaged.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        at = TIFFGetStrileOffset(tif, 0), n = TIFFGetStrileByteCount(tif, 0);
        TIFFClose(tif);
    }
    std::string bytes = read_file(damaged);
    ASSERT_GT(n, 40u);
    // Ten 0xFF bytes halfway through the strip break the codes that follow; requiring n > 40 keeps
    // them inside the strip.
    for (uint64_t i = at + n / 2; i < at + n / 2 + 10; ++i) bytes[i] = char(0xFF);
    write_bytes_file(damaged, bytes);
    handle_document refused("images/tiff/damaged-lzw.pdf");
    // Neither road places the damaged page, so no page is added.
    EXPECT_EQ(place_image_file(refused.handle, damaged.c_str()), 0);
    EXPECT_EQ(refused.doc->objects.page_count, 0);
    // An empty page keeps the written file a valid one-page PDF, which must hold no image.
    begin_page(refused.doc, 10, 10);
    end_page(refused.doc);
    refused.close();
    expect_valid_pdf(refused.path, 1);
    EXPECT_EQ(read_file(refused.path).find("/Subtype /Image"), std::string::npos);
}

// Colours with alpha on the decoded roads are shown as they lie on white: transparent parts
// white, half-transparent ones half white.
TEST(TiffAlpha, TransparentPartsShowWhiteOnTheDecodedRoads) {
    struct pixel {
        uint8_t r, g, b, a;
    };
    // Each column pair holds one colour: transparent red, opaque blue, green at 128 of 255, and an
    // opaque colour.
    const pixel columns[4] = {{255, 0, 0, 0}, {0, 0, 255, 255}, {0, 255, 0, 128}, {200, 100, 50, 255}};
    picture expected = blank_picture(8, 4, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const pixel& c = columns[x / 2];
            // Each colour is laid on white. In the green column a = 128, so red is (0 + 255 × 127
            // + 127) / 255 = 127 and green is (255 × 128 + 255 × 127 + 127) / 255 = 255.
            const auto on_white = [&](int v) { return uint8_t((v * c.a + 255 * (255 - c.a) + 127) / 255); };
            expected.at(x, y)[0] = on_white(c.r), expected.at(x, y)[1] = on_white(c.g), expected.at(x, y)[2] = on_white(c.b);
        }
    struct road {
        const char* name;
        uint16_t compression, extra;
        bool tiled;
    };
    // PackBits with extra samples takes the decode road, and so does an uncompressed page in
    // tiles. An uncompressed page in strips with alpha would be refused, which is why that road
    // uses tiles.
    const road roads[] = {
        {"alpha-packbits.tif", COMPRESSION_PACKBITS, EXTRASAMPLE_UNASSALPHA, false},
        {"premultiplied-packbits.tif", COMPRESSION_PACKBITS, EXTRASAMPLE_ASSOCALPHA, false},
        {"alpha-tiled.tif", COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA, true},
    };
    for (const road& r : roads) {
        const std::string path = folder() + r.name;
        TIFF* tif = new_tiff(path, 8, 4, 8, 4, PHOTOMETRIC_RGB, r.compression, 4);
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &r.extra);
        // Sized for one 16 × 16 tile: rows lie 16 pixels apart for the tile and 8 pixels apart for
        // the strips.
        std::vector<uint8_t> px(16 * 16 * 4, 0);  // a tile's worth; the picture in its corner
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const pixel& c = columns[x / 2];
                // Associated alpha stores each colour already multiplied by its opacity, rounded.
                const auto stored = [&](int v) { return uint8_t(r.extra == EXTRASAMPLE_ASSOCALPHA ? (v * c.a + 127) / 255 : v); };
                uint8_t* out = &px[(y * (r.tiled ? 16 : 8) + x) * 4];
                out[0] = stored(c.r), out[1] = stored(c.g), out[2] = stored(c.b), out[3] = c.a;
            }
        if (r.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            ASSERT_GT(TIFFWriteTile(tif, px.data(), 0, 0, 0, 0), 0);
        } else {
            for (uint32_t y = 0; y < 4; ++y) ASSERT_EQ(TIFFWriteScanline(tif, &px[y * 32], y, 0), 1);
        }
        TIFFClose(tif);
        handle_document d(std::string("images/tiff/") + r.name + ".pdf");
        ASSERT_EQ(place_image_file(d.handle, path.c_str()), 1) << r.name;
        d.close();
        expect_valid_pdf(d.path, 1);
        // A tolerance of 2 absorbs rounding in the division by alpha and in rendering.
        EXPECT_LE(compare(render_page(d.path), expected).largest, 2) << r.name;
    }
}

// The picture a page of `stored` pixels shows in TIFF orientation `orientation`.
picture oriented(const picture& stored, int orientation) {
    const int w = stored.width, h = stored.height;
    // Orientations 5 to 8 turn the picture a quarter turn, so its sides swap.
    const bool swapped = orientation >= 5;
    picture shown = blank_picture(swapped ? h : w, swapped ? w : h, 3);
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            int column = x, row = y;  // of the stored picture
            switch (orientation) {
                case 2: column = w - 1 - x; break;
                case 3: column = w - 1 - x, row = h - 1 - y; break;
                case 4: row = h - 1 - y; break;
                case 5: row = x, column = y; break;
                // For example, orientation 6 on a 5 × 3 page takes shown pixel (0,0) from stored
                // row 2, column 0, and the shown picture is 3 wide and 5 tall.
                case 6: row = h - 1 - x, column = y; break;
                case 7: row = h - 1 - x, column = w - 1 - y; break;
                case 8: row = x, column = w - 1 - y; break;
                default: break;
            }
            std::memcpy(shown.at(x, y), stored.at(column, row), 3);
        }
    return shown;
}

// The page shows the picture as its orientation says, whichever road its compression takes:
// decoded (none), or strips passed as they stand (LZW, PackBits, Deflate), two rows a strip.
TEST(TiffOrientation, EveryOrientationShowsTheSameOnEveryRoad) {
    picture stored = blank_picture(5, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* px = stored.at(x, y);
            px[0] = uint8_t(40 + x * 50), px[1] = uint8_t(40 + y * 90), px[2] = uint8_t((x * 3 + y) * 37 % 256);
        }
    // Uncompressed pages are decoded through RGBA; LZW, PackBits and Deflate strips pass as they
    // stand.
    const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_ADOBE_DEFLATE};
    handle_document d("images/tiff/orientations.pdf");
    std::vector<std::pair<std::string, picture>> pages;
    for (const uint16_t compression : compressions)
        for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
            const std::string name = "oriented-" + std::to_string(compression) + "-" + std::to_string(orientation) + ".tif";
            // Two rows a strip splits the three rows into strips of 2 and 1.
            TIFF* tif = new_tiff(folder() + name, 5, 3, 8, 3, PHOTOMETRIC_RGB, compression, 2);
            ASSERT_NE(tif, nullptr);
            TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
            for (uint32_t y = 0; y < 3; ++y) ASSERT_EQ(TIFFWriteScanline(tif, stored.at(0, int(y)), y, 0), 1);
            TIFFClose(tif);
            int w = 0, h = 0;
            EXPECT_EQ(get_tiff_size(d.doc, (folder() + name).c_str(), 0, &w, &h), 1);
            // get_tiff_size reports the sides as shown, swapped for orientations 5 to 8.
            EXPECT_EQ(w, orientation >= 5 ? 3 : 5) << name;
            ASSERT_EQ(place_image_file(d.handle, (folder() + name).c_str()), 1) << name;
            pages.emplace_back(name, oriented(stored, orientation));
        }
    d.close();
    expect_valid_pdf(d.path, int(pages.size()));
    const std::vector<listed_image> images = list_images(d.path);
    // The three passed compressions give 3 × 8 = 24 pages whose first strip is 2 rows tall; each
    // decoded page is one image of 3 rows.
    EXPECT_EQ(std::count_if(images.begin(), images.end(), [](const listed_image& i) { return i.height == 2; }), 24)
        << "the compressed pages pass as they stand, in strips";
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(compare(render_page(d.path, int(i) + 1), pages[i].second).largest, 0) << pages[i].first;
}

// A file of `pages` one-row grey pages, page i (from 0) i % 13 + 1 pixels wide.
std::string many_pages(const std::string& name, int pages) {
    const std::string path = folder() + name;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr) << path;
    if (!tif) return path;
    // Sixteen bytes cover the widest page, which is 13 pixels.
    const std::vector<uint8_t> row(16, 0x80);
    for (int i = 0; i < pages; ++i) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(i % 13 + 1));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(1));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
        TIFFWriteScanline(tif, const_cast<uint8_t*>(row.data()), 0, 0);
        // Ends this page, so the fields set next start a new one.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return path;
}

// The widths of the images of a written file, in page order.
std::vector<int> image_widths(const std::string& pdf) {
    std::vector<int> widths;
    for (const listed_image& image : list_images(pdf)) widths.push_back(image.width);
    return widths;
}

// A file's pages are placed in order, each reached from the page before it (the file stays
// open through the loop); a chain of pages that leads back to an earlier page ends there instead
// of going round for ever.
TEST_F(TiffReader, PagesArePlacedInOrderAndAChainThatLoopsBackEnds) {
    const int pages = 300;
    // Three hundred pages, each reached from the page before while the file stays open through the
    // loop.
    const std::string many = many_pages("many.tif", pages);
    std::vector<int> expected;
    for (int i = 0; i < pages; ++i) expected.push_back(i % 13 + 1);
    {
        handle_document d("images/tiff/many-pages.pdf");
        ASSERT_EQ(place_image_file(d.handle, many.c_str()), 1);
        EXPECT_EQ(d.doc->objects.page_count, pages);
        // The loop's kept file must be gone once the placing call returns.
        EXPECT_EQ(d.doc->images.tiff_pages, nullptr) << "the file is closed when the loop ends";
        d.close();
        expect_valid_pdf(d.path, pages);
        EXPECT_EQ(image_widths(d.path), expected);
    }

    // Three pages whose third leads back to the second.
    const std::string looped = many_pages("looped.tif", 3);
    uint64_t second = 0, third = 0;
    {
        TIFF* tif = TIFFOpen(looped.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        ASSERT_TRUE(TIFFSetDirectory(tif, 1));
        second = TIFFCurrentDirOffset(tif);
        ASSERT_TRUE(TIFFSetDirectory(tif, 2));
        third = TIFFCurrentDirOffset(tif);
        TIFFClose(tif);
    }
    std::string bytes = read_file(looped);
    ASSERT_EQ(bytes.compare(0, 2, "II"), 0);
    // The third page's directory holds its entry count, its 12-byte entries, and then the
    // four-byte offset of the next page.
    const size_t entries = uint8_t(bytes[third]) | uint8_t(bytes[third + 1]) << 8;
    const size_t next = third + 2 + entries * 12;
    ASSERT_LE(next + 4, bytes.size());
    // Pointing that offset at the second page makes the chain run 1, 2, 3, 2 and so on.
    for (int k = 0; k < 4; ++k) bytes[next + k] = char(second >> (8 * k));
    write_bytes_file(looped, bytes);
    handle_document d("images/tiff/looped-pages.pdf");
    // libtiff's check on chains that loop back ends the reading after three pages, each placed
    // once.
    EXPECT_EQ(place_image_file(d.handle, looped.c_str()), 1);
    EXPECT_EQ(d.doc->objects.page_count, 3);
    d.close();
    expect_valid_pdf(d.path, 3);
    EXPECT_EQ(image_widths(d.path), (std::vector<int>{1, 2, 3}));
}

}  // namespace
