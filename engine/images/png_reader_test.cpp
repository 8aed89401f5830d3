/*
 * Tests the PNG reader by building PNG files byte by byte, writing them to a test folder and
 * loading them into a document, then searching the written PDF text for the expected dictionaries
 * and streams. png_file turns a png_layout into signature, chunks and deflated rows. The PngReader
 * fixture returns only the output one load adds and keeps the slot it gave in `last`. The PngKey
 * test instead renders whole documents and compares their pixels.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_files.h"
#include "image_readers.h"
#include "image_testing.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// The static local resolves the folder once, so every test writes into the same place.
std::string folder() {
    static const std::string dir = process_folder("images/png");
    return dir;
}

// Big-endian, as PNG lengths and sizes are: 3780 gives the bytes 00 00 0E C4.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    // The CRC covers the type and data but not the length, as PNG requires; IEND with empty data
    // gets length 0.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(uint32_t(data.size())) + body + be32(uint32_t(crc));
}

// A PNG file written by hand: rows (filter byte 0 added) deflated into `idat_parts` IDAT chunks,
// with the chunks before the data that a case needs.
struct png_layout {
    uint32_t width = 4, height = 2;
    int depth = 8, color_type = 0, interlace = 0;
    // Packed bytes without the filter byte, which png_file puts in front of each row.
    std::vector<std::string> rows;  // packed samples of each row (for interlaced files: the passes' rows)
    std::string palette, transparency, significant_bits, physical;
    // The deflated stream is split into this many chunks of nearly equal size.
    int idat_parts = 1;
    size_t cut_at = 0;  // when not 0, the file is cut to this many bytes
};

// Chunks are written in the order IHDR, sBIT, pHYs, PLTE, tRNS, IDAT, IEND; an empty field leaves
// its chunk out, so an empty palette gives a palette image without PLTE.
std::string png_file(const png_layout& p) {
    std::string raw;
    for (const std::string& row : p.rows) raw += '\0' + row;
    // compressBound leaves room for the worst case; compress then lowers size to the real length.
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(size);
    std::string f = "\x89PNG\r\n\x1A\n";
    // The 13 IHDR bytes: width, height, depth, colour type, compression 0, filter 0, interlace.
    f += chunk("IHDR", be32(p.width) + be32(p.height) + char(p.depth) + char(p.color_type) + '\0' + '\0' + char(p.interlace));
    if (!p.significant_bits.empty()) f += chunk("sBIT", p.significant_bits);
    if (!p.physical.empty()) f += chunk("pHYs", p.physical);
    if (!p.palette.empty()) f += chunk("PLTE", p.palette);
    if (!p.transparency.empty()) f += chunk("tRNS", p.transparency);
    // Ceiling division: 100 deflated bytes in 3 parts gives chunks of 34, 34 and 32.
    const size_t part = (z.size() + p.idat_parts - 1) / p.idat_parts;
    for (size_t at = 0; at < z.size(); at += part) f += chunk("IDAT", z.substr(at, part));
    f += chunk("IEND", "");
    // Keeps only a prefix, so IEND and the tail of the data are lost.
    if (p.cut_at) f.resize(p.cut_at);
    return f;
}

std::string write(const std::string& name, const std::string& bytes) { return write_bytes_file(folder() + name, bytes); }

class PngReader : public memory_document_test {
protected:
    void SetUp() override {
        memory_document_test::SetUp();
        // Level 0 leaves the decoded streams unpacked, so their bytes can be searched for in the
        // output.
        doc->compression_level = 0;
    }
    // Loads the file and gives what was written for it ("" when refused).
    std::string load(const std::string& path, const char* options = nullptr) {
        // Only what this load appends is returned, so an earlier image cannot satisfy a search.
        const size_t before = output().size();
        last = open_image_file(doc, "png", path.c_str(), options, 0);
        return output().substr(before);
    }
    int last = -1;
};

TEST_F(PngReader, ImageDataPassThroughWithThePngPredictors) {
    png_layout rgb;
    rgb.width = 640, rgb.height = 2, rgb.color_type = 2, rgb.idat_parts = 3;
    // 1920 bytes is 640 pixels of 3 samples, the width and Colors the predictor parameters must
    // show.
    rgb.rows = {std::string(1920, 'a'), std::string(1920, 'b')};
    const std::string file = png_file(rgb);
    const std::string out = load(write("rgb.png", file));
    ASSERT_EQ(last, 0);
    EXPECT_NE(out.find("/ColorSpace/DeviceRGB /Length 2 0 R /Filter[/FlateDecode] "
                       "/DecodeParms[<</Predictor 15/Columns 640/Colors 3>>] >>"),
              std::string::npos)
        << out.substr(0, 300);
    // The three IDAT chunks, joined in order, are the stream.
    std::string idat;
    // Each match of "IDAT" is a chunk type; the four bytes before it are the big-endian data
    // length.
    for (size_t at = file.find("IDAT"); at != std::string::npos; at = file.find("IDAT", at + 4)) {
        const auto* b = reinterpret_cast<const uint8_t*>(file.data() + at - 4);
        idat += file.substr(at + 4, size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3]);
    }
    // The stream must be the joined chunks byte for byte, proving nothing was inflated and
    // recompressed.
    EXPECT_NE(out.find(" stream\r\n" + idat + "\rendstream "), std::string::npos);

    png_layout bilevel;
    // Width 10 at 1 bit packs into 2 bytes a row; one component means no Colors entry, only
    // BitsPerComponent 1.
    bilevel.width = 10, bilevel.depth = 1, bilevel.rows = {"\xFF\xC0", std::string(2, '\0')};
    EXPECT_NE(load(write("bilevel.png", png_file(bilevel))).find("/DecodeParms[<</Predictor 15/Columns 10/BitsPerComponent 1>>] "),
              std::string::npos);
}

TEST_F(PngReader, AlphaSixteenBitsAndInterlacedRowsAreDecoded) {
    png_layout rgba;
    // The first pixel has opacity 0 and the second 255.
    rgba.width = 2, rgba.height = 1, rgba.color_type = 6, rgba.rows = {std::string("\x10\x20\x30\x00\x40\x50\x60\xFF", 8)};
    std::string out = load(write("rgba.png", png_file(rgba)));
    // The opacities a soft mask; the clear pixel's colour white, never the black it might hold.
    EXPECT_NE(out.find("/SMask 2 0 R /ColorSpace/DeviceRGB /Length 3 0 R >>  stream\r\n\xFF\xFF\xFF\x40\x50\x60\rendstream"),
              std::string::npos) << out;
    // The soft mask holds the opacities 00 and FF as 8-bit grey.
    EXPECT_NE(out.find("2 0 obj  <</Width 2 /Height 1 /BitsPerComponent 8 /Subtype /Image /Type /XObject "
                       "/ColorSpace/DeviceGray /Length 4 0 R >>  stream\r\n" + std::string("\x00\xFF", 2) + "\rendstream"),
              std::string::npos) << out;
    png_layout deep;
    // Samples 0x1234 and 0xABCD are written as their high bytes 12 and AB.
    deep.width = 2, deep.height = 1, deep.depth = 16, deep.rows = {"\x12\x34\xAB\xCD"};
    out = load(write("deep.png", png_file(deep)));
    EXPECT_NE(out.find("/BitsPerComponent 8 "), std::string::npos);
    EXPECT_NE(out.find(" stream\r\n\x12\xAB\rendstream"), std::string::npos);
    // An interlaced file cannot pass through, so its decoded rows are compressed by the document
    // itself, without predictor parameters.
    doc->compression_level = 6;
    png_layout interlaced;
    interlaced.width = 1, interlaced.height = 1, interlaced.interlace = 1, interlaced.rows = {"\x77"};
    out = load(write("interlaced.png", png_file(interlaced)));
    EXPECT_NE(out.find(" 0 R /Filter[/FlateDecode] >>"), std::string::npos) << out.substr(0, 200);
    EXPECT_EQ(out.find("DecodeParms"), std::string::npos);
}

TEST_F(PngReader, SignificantBitsDoNotDarkenThePicture) {
    // Decoded (interlaced) grey with 4 significant bits: the samples stay as stored.
    png_layout gray;
    // Interlacing forces the decoded path; the sample 0xC8 must come out unchanged despite 4
    // significant bits.
    gray.width = 1, gray.height = 1, gray.interlace = 1, gray.significant_bits = "\x04", gray.rows = {"\xC8"};
    EXPECT_NE(load(write("sbit.png", png_file(gray))).find(" stream\r\n\xC8\rendstream"), std::string::npos);
}

TEST_F(PngReader, TransparencyBecomesAColourKey) {
    struct keyed {
        const char* name;
        png_layout layout;
        const char* options;
        const char* mask;  // nullptr: no /Mask
    };
    png_layout palette;
    // Eight palette entries, all the same colour.
    palette.depth = 8, palette.color_type = 3, palette.palette = std::string(24, '\x10');
    palette.rows = {std::string("\x00\x01\x02\x05", 4), "\x05\x05\x05\x05"};
    png_layout keyed_palette = palette;
    // Entries 0 to 4 opaque and entry 5 clear: one clear entry is a colour key on index 5.
    keyed_palette.transparency = std::string("\xFF\xFF\xFF\xFF\xFF\x00", 6);
    png_layout opaque_palette = palette;
    // Entry 1 is partly clear, so opacities replace the palette and no /Mask array appears.
    opaque_palette.transparency = "\xFF\xC0";
    png_layout gray16;
    // Key 0x1299 on 16-bit samples is compared in full, giving a mask image referenced by /Mask
    // rather than an array.
    gray16.depth = 16, gray16.rows = {std::string(8, '\x12'), std::string(8, '\x34')}, gray16.transparency = "\x12\x99";
    png_layout rgb;
    // The key 0x0001, 0x0002, 0x0003 appears as the low bytes 1, 2, 3.
    rgb.color_type = 2, rgb.rows = {std::string(12, 'x'), std::string(12, 'y')}, rgb.transparency = std::string("\x00\x01\x00\x02\x00\x03", 6);
    const keyed cases[] = {
        {"palette-key.png", keyed_palette, nullptr, "/Mask[5 5] "},
        {"palette-opaque.png", opaque_palette, nullptr, nullptr},
        {"gray16-key.png", gray16, nullptr, "/Mask "},  // a mask of its own (see the next test)
        {"rgb-key.png", rgb, nullptr, "/Mask[1 1 2 2 3 3] "},
        {"ignoremask.png", palette, "ignoremask", "/Mask[0 0] "},
        {"ignoremask-key.png", keyed_palette, "ignoremask", nullptr},  // the two switch each other off
    };
    // Each case loads its own file; a null mask demands that no /Mask appears at all.
    for (const keyed& c : cases) {
        const std::string out = load(write(c.name, png_file(c.layout)), c.options);
        ASSERT_GE(last, 0) << c.name;
        if (c.mask)
            EXPECT_NE(out.find(c.mask), std::string::npos) << c.name;
        else
            EXPECT_EQ(out.find("/Mask"), std::string::npos) << c.name;
    }
}

// A key colour of 16-bit samples makes transparent only the pixels equal to it in all 16 bits,
// not those that share its high bytes.
TEST(PngKey, SixteenBitKeysCompareEveryBit) {
    const std::string key = "\x12\x34\x56\x78\x9A\xBC";
    png_layout rgb;
    rgb.width = 4, rgb.height = 2, rgb.depth = 16, rgb.color_type = 2, rgb.transparency = key;
    // near shares the key's high bytes 12 56 9A but differs below them, so it must stay painted.
    const std::string near("\x12\xFF\x56\x00\x9A\x00", 6), red = std::string("\xFF\xFF\x00\x00\x00\x00", 6);
    // Of the eight pixels, three equal the key exactly and become white.
    rgb.rows = {key + near + red + key, near + key + near + red};
    png_layout gray;
    // Samples 0x1212, 0x1299 (the key) and 0x8000 should show as 12, white and 80.
    gray.width = 3, gray.height = 1, gray.depth = 16, gray.transparency = "\x12\x99";
    gray.rows = {std::string("\x12\x12\x12\x99\x80\x00", 6)};
    const auto rgb_picture = [](const std::vector<std::vector<int>>& rows) {
        // Width is the entry count over 3 channels; grey pictures are compared as equal RGB
        // triples.
        picture p = blank_picture(int(rows[0].size() / 3), int(rows.size()), 3);
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t i = 0; i < rows[y].size(); ++i) p.px[y * rows[0].size() + i] = uint8_t(rows[y][i]);
        return p;
    };
    const picture rgb_shown = rgb_picture({{255, 255, 255, 0x12, 0x56, 0x9A, 255, 0, 0, 255, 255, 255},
                                           {0x12, 0x56, 0x9A, 255, 255, 255, 0x12, 0x56, 0x9A, 255, 0, 0}});
    const picture gray_shown = rgb_picture({{0x12, 0x12, 0x12, 255, 255, 255, 0x80, 0x80, 0x80}});
    // Both unpacked and compressed documents must show the same pixels.
    for (int compression : {0, 6}) {
        handle_document d("images/png/sixteen-bit-keys-" + std::to_string(compression) + ".pdf", compression);
        ASSERT_EQ(place_image_file(d.handle, write("rgb16-key.png", png_file(rgb)).c_str()), 1);
        ASSERT_EQ(place_image_file(d.handle, write("gray16-key.png", png_file(gray)).c_str()), 1);
        d.close();
        expect_valid_pdf(d.path, 2);
        EXPECT_EQ(compare(render_page(d.path, 1), rgb_shown).largest, 0) << compression;
        EXPECT_EQ(compare(render_page(d.path, 2), gray_shown).largest, 0) << compression;
        // The image keeps 8-bit samples.
        for (const listed_image& i : list_images(d.path)) EXPECT_EQ(i.bpc, i.type == "image" ? 8 : 1);
    }
}

TEST_F(PngReader, BadFilesAreRefusedAndNothingIsWritten) {
    png_layout good;
    good.width = 300, good.height = 40, good.color_type = 2;
    uint32_t state = 7;
    for (int y = 0; y < 40; ++y) {
        std::string row;
        // A linear congruential sequence gives bytes deflate barely shrinks, so 200 bytes before
        // the end falls inside the image data.
        for (int x = 0; x < 900; ++x) row += char((state = state * 1103515245u + 12345u) >> 24);
        good.rows.push_back(row);
    }
    const std::string whole = png_file(good);
    png_layout cut = good;
    cut.cut_at = whole.size() - 200;  // inside the image data
    png_layout cut_interlaced = cut;
    // Interlaced, the cut file can only be decoded, so libpng's refusal is tested on that path
    // too.
    cut_interlaced.interlace = 1;
    png_layout no_palette;
    // Colour type 3 with no PLTE chunk, since the palette field is empty.
    no_palette.color_type = 3, no_palette.rows = {std::string(4, '\0'), std::string(4, '\0')};
    const std::pair<const char*, std::string> files[] = {
        {"cut.png", png_file(cut)},
        {"cut-interlaced.png", png_file(cut_interlaced)},
        {"no-palette.png", png_file(no_palette)},
        {"not-png.png", "\x89PNX\r\n\x1A\n and more"},
        {"empty.png", ""},
    };
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(load(write(name, bytes)), "") << name;
        EXPECT_EQ(last, -1) << name;
    }
    // Both words belong to the reader's option list; an unknown word such as sepia refuses the
    // load.
    EXPECT_NE(load(write("whole.png", whole), "mask ignoremask"), "");  // words of the reader's own
    EXPECT_EQ(last, 0);
    EXPECT_EQ(load(write("whole.png", whole), "sepia"), "");
    EXPECT_EQ(last, -1);
    EXPECT_EQ(load(folder() + "missing.png"), "");
}

TEST_F(PngReader, SizeAndResolution) {
    png_layout p;
    // 3780 pixels per metre in unit 1 (metre): 3780 × 0.0254 = 96.012 per inch.
    p.physical = be32(3780) + be32(3780) + '\x01';
    p.rows = {"abcd", "efgh"};
    const std::string metric = write("metric.png", png_file(p));
    // Unit 0 gives no size, only the ratio of 3 to 2 between the two values.
    p.physical = be32(2) + be32(3) + '\x00';
    const std::string aspect = write("aspect.png", png_file(p));
    p.physical.clear();
    const std::string none = write("none.png", png_file(p));
    int w = 0, h = 0, x = -9, y = -9;
    EXPECT_EQ(get_png_size(doc, metric.c_str(), &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(get_png_resolution(doc, metric.c_str(), &x, &y), 1);
    EXPECT_EQ(x, 96);  // 96.012, truncated
    EXPECT_EQ(y, 96);
    // Without pHYs both resolutions stay 0.
    EXPECT_EQ(get_png_resolution(doc, none.c_str(), &x, &y), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(get_png_resolution(doc, aspect.c_str(), &x, &y), 1);
    EXPECT_EQ(x, -1);  // no unit: the aspect ratio only
    EXPECT_EQ(y, -1);  // -(1.5), truncated
    load(metric);
    // The slot keeps the untruncated value.
    EXPECT_FLOAT_EQ(doc->images.images.slots[last].resolution_x, 96.012f);
    EXPECT_EQ(get_png_size(doc, (folder() + "missing.png").c_str(), &w, &h), -1);
}

}  // namespace
