/*
 * Hand-made GIF files of chosen coding, and one from the pamtogif tool, are placed into documents
 * of their own and checked three ways: the dictionary the reader wrote, the stream qpdf decodes,
 * and the page as rendered. gif_file builds each file from a gif_layout, coding every pixel as a
 * literal code with the same table growth and width steps that repack_lzw follows. Files the
 * reader must refuse are opened into a document whose output buffer is measured before and after,
 * so that a refusal is shown to write nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "image_files.h"
#include "image_readers.h"
#include "image_testing.h"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// One folder for every file of these tests, made once and kept in a static.
std::string folder() {
    static const std::string dir = process_folder("images/gif");
    return dir;
}

// How a hand-made GIF file codes its pixels: every pixel a literal code (least significant bit
// first), a clear code every `clear_every` codes (0: only at the start), and the end code or not.
struct gif_layout {
    int width = 8, height = 4;
    std::vector<uint8_t> indices;        // width x height, or fewer for a short file
    const char* version = "89a";
    int transparent = -1;                // graphic control extension with this index
    bool interlaced = false;
    int code_size = 8;
    int clear_every = 254;
    bool end_code = true;
    bool terminated = true;              // the block terminator after the data
};

// Header, logical screen with a full global palette, an optional graphic control extension, an
// image descriptor with no local palette, then the codes in 255-byte sub-blocks.
std::string gif_file(const gif_layout& g) {
    std::string f = std::string("GIF") + g.version;
    // Flags 0xF7 set the global-palette bit and size bits 7, so the reader takes 2 << 7 = 256
    // entries; the zero aspect byte leaves the resolution unset.
    f += {char(g.width), char(g.width >> 8), char(g.height), char(g.height >> 8), char(0xF7), 0, 0};
    // Entry i is (i, 255 - i, i / 2), so a rendered pixel's red channel equals its index.
    for (int i = 0; i < 256; ++i) f += {char(i), char(255 - i), char(i / 2)};
    // Flags byte 1 sets the transparent-index bit that the reader tests in block[0].
    if (g.transparent >= 0) f += {0x21, char(0xF9), 4, 1, 0, 0, char(g.transparent), 0};
    f += {0x2C, 0, 0, 0, 0, char(g.width), char(g.width >> 8), char(g.height), char(g.height >> 8),
          char(g.interlaced ? 0x40 : 0)};
    // Any size byte but 8 is refused by the reader, yet the codes below stay 9 bits or wider.
    f += char(g.code_size);
    // Codes least significant bit first, at the widths a GIF decoder expects.
    std::string data;
    uint32_t bits = 0;
    int count = 0, width = 9, next = 258, since_clear = 0;
    // Each code goes above the pending bits, and whole low bytes leave first, which is the
    // least-significant-first order that repack_lzw reads back.
    const auto put = [&](int code) {
        bits |= uint32_t(code) << count;
        count += width;
        while (count >= 8) {
            data += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    put(256);
    for (uint8_t index : g.indices) {
        if (g.clear_every && since_clear == g.clear_every) {
            put(256);
            width = 9, next = 258, since_clear = 0;
        }
        put(index);
        // The first literal after a clear adds no entry, just as the decoder adds none while it
        // has no previous code.
        if (since_clear > 0 && next < 4096) ++next;
        ++since_clear;
        // The width grows when the next entry reaches 1 << width: after 254 codes next is only
        // 511, so clear_every 254 keeps every code at 9 bits.
        if (next == (1 << width) && width < 12) ++width;
    }
    if (g.end_code) put(257);
    // The last partial byte carries the high bits of the final code, padded with zeros.
    if (count > 0) data += char(bits & 0xFF);
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        f += char(block.size()) + block;
    }
    // Without the zero-length block, read_sub_blocks reaches the end of the file and the reader
    // refuses it.
    if (g.terminated) f += std::string(1, '\0') + ";";
    return f;
}

// A fixed linear congruential sequence from seed 99, keeping its top byte, so every run makes the
// same pixels.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t state = 99;
    for (uint8_t& b : v) b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    return v;
}

std::string write(const std::string& name, const std::string& bytes) { return write_bytes_file(folder() + name, bytes); }

// A GIF placed into a document of its own; the file, the image's object number and its dictionary.
struct placed_gif {
    std::string pdf;
    int object = 0;
    std::string dictionary;
};

// On a refused slot the test fails and an empty placed_gif comes back, so later checks compare
// against empty strings.
placed_gif place(const std::string& name, const std::string& gif, const char* options = nullptr) {
    placed_gif p;
    handle_document d("images/gif/" + name + ".pdf");
    const int slot = open_image_file(d.doc, "gif", write(name, gif).c_str(), options, 0);
    EXPECT_GE(slot, 0) << name;
    if (slot < 0) return p;
    begin_page(d.doc, d.doc->images.images.slots[slot].width, d.doc->images.images.slots[slot].height);
    place_image(d.doc, slot, 0, 0, 1);
    end_page(d.doc);
    d.close();
    expect_valid_pdf(d.path, 1);
    p.pdf = d.path;
    p.object = list_images(d.path).at(0).object;
    p.dictionary = object_dictionary(d.path, p.object);
    return p;
}

// The image's data as qpdf decodes them (LZW with the early-change rule the dictionary gives).
std::string decoded(const placed_gif& p) {
    const command_result r =
        run_command({"qpdf", "--show-object=" + std::to_string(p.object), "--filtered-stream-data", p.pdf});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(GifReader, CodesAreRepackedForLzwDecode) {
    struct coding {
        const char* name;
        int width, height, clear_every;
        bool end_code;
        const char* version;
    };
    const coding codings[] = {
        {"small-87a.gif", 8, 4, 254, true, "87a"},
        {"clear-codes.gif", 100, 30, 254, true, "89a"},        // many clears, codes across sub-blocks
        {"to-twelve-bits.gif", 120, 60, 3838, true, "89a"},    // the width grows to 12 and the table fills
        {"no-end-code.gif", 100, 31, 1000, false, "89a"},      // the data simply stop
    };
    for (const coding& c : codings) {
        gif_layout g;
        g.width = c.width, g.height = c.height, g.clear_every = c.clear_every, g.end_code = c.end_code, g.version = c.version;
        g.indices = pattern(size_t(c.width) * c.height);
        const placed_gif p = place(c.name, gif_file(g));
        // A repacked stream must carry /EarlyChange 0, because the GIF width steps come one code
        // later than the PDF default expects.
        EXPECT_TRUE(std::regex_search(p.dictionary, std::regex("/DecodeParms \\[ << /EarlyChange 0 >> \\]"))) << p.dictionary;
        EXPECT_TRUE(std::regex_search(p.dictionary, std::regex("/Filter \\[ /LZWDecode \\]"))) << p.dictionary;
        EXPECT_TRUE(std::regex_search(p.dictionary, std::regex("/ColorSpace \\[ /Indexed /DeviceRGB 255 \\d+ 0 R \\]")))
            << p.dictionary;
        EXPECT_TRUE(decoded(p) == as_string(g.indices)) << c.name;
        const picture page = render_page(p.pdf);
        // The last pixel shows that the decoded stream covers the whole picture, including the
        // bits that flush pads.
        EXPECT_EQ(page.at(c.width - 1, c.height - 1)[0], g.indices.back()) << c.name << ": the last pixel";
    }
}

TEST(GifReader, ARealEncodersFileShowsItsPicture) {
    picture many = blank_picture(64, 48, 3);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Varying all three channels uses many palette entries, so pamtogif writes wide codes;
            // compare allows a difference of up to 3 per channel.
            const int k = (x * 5 + y * 11 + (x * y) % 7) % 256;
            many.at(x, y)[0] = uint8_t(k), many.at(x, y)[1] = uint8_t(255 - k), many.at(x, y)[2] = uint8_t((k * 3) % 256);
        }
    write_pnm(folder() + "many.ppm", many);
    tool({"pamtogif", folder() + "many.ppm"}, folder() + "many.gif");
    const placed_gif p = place("many-colours.gif", read_file(folder() + "many.gif"));
    EXPECT_LE(compare(render_page(p.pdf), many).largest, 3);
}

TEST(GifReader, TransparencyAndTheMaskSwitch) {
    gif_layout g;
    g.indices = pattern(32);
    g.transparent = 7;
    // The option and a transparent index each flip color_key: the extension alone gives /Mask [ 7
    // 7 ], both together cancel, and ignoremask alone keeps the key at index 0.
    EXPECT_NE(place("transparent.gif", gif_file(g)).dictionary.find("/Mask [ 7 7 ]"), std::string::npos);
    EXPECT_EQ(place("transparent-ignored.gif", gif_file(g), "ignoremask").dictionary.find("/Mask"), std::string::npos);
    g.transparent = -1;
    EXPECT_NE(place("opaque-ignoremask.gif", gif_file(g), "ignoremask").dictionary.find("/Mask [ 0 0 ]"),
              std::string::npos);
}

TEST(GifReader, CodesPastAFullTableAreWrittenAsIndices) {
    // No clear code after the table is full: LZWDecode cannot go on, so the pixels go as they are.
    gif_layout g;
    // clear_every 0 sends one clear at the start, so after 3838 codes next reaches 4096 and every
    // later code sets past_full_table.
    g.width = 100, g.height = 50, g.clear_every = 0;
    g.indices = pattern(5000);
    const placed_gif p = place("past-full-table.gif", gif_file(g));
    EXPECT_EQ(p.dictionary.find("LZWDecode"), std::string::npos);
    EXPECT_TRUE(decoded(p) == as_string(g.indices));
}

TEST(GifReader, PicturesTooLargeToDecodeAreRefusedFromASmallFile) {
    // 65535 x 16385 zeros in about 400 KB: runs of zeros growing to the longest string the table
    // holds, then that string again and again.
    const int width = 65535, height = 16385;
    std::string f = "GIF89a";
    // A zero global palette and a header of about a billion pixels, while the codes below stay
    // small.
    f += {char(width & 0xFF), char(width >> 8), char(height & 0xFF), char(height >> 8), char(0xF7), 0, 0};
    f += std::string(768, '\0');
    f += {0x2C, 0, 0, 0, 0, char(width & 0xFF), char(width >> 8), char(height & 0xFF), char(height >> 8), 0, 8};
    std::string data;
    uint32_t bits = 0;
    int count = 0, code_width = 9, next = 258;
    const auto put = [&](int code) {
        bits |= uint32_t(code) << count;
        count += code_width;
        for (; count >= 8; count -= 8, bits >>= 8) data += char(bits & 0xFF);
    };
    put(256);
    // Code 0 starts with a one-byte string; each following code equals next, so the decoder makes
    // the previous string plus its first byte, with lengths 2, 3 and so on up to 3839.
    put(0);
    uint64_t pixels = 1, length = 1;
    for (; next < 4096; ++next) {
        put(next);
        pixels += ++length;
        // This tests next + 1 because the decoder has already stored the sent code's entry when it
        // checks the width.
        if (next + 1 == (1 << code_width) && code_width < 12) ++code_width;
    }
    // Code 4095 names a string of 3839 zeros, so about 280,000 twelve-bit codes fill the picture
    // in roughly 420 KB.
    for (; pixels < uint64_t(width) * height; pixels += length) put(4095);
    put(257);
    if (count > 0) data += char(bits & 0xFF);
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        f += char(block.size()) + block;
    }
    f += std::string(1, '\0') + ";";
    // The file stays small, which shows that the refusal comes from the pixel count and not from
    // the file's length.
    ASSERT_LT(f.size(), 500000u);

    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, nullptr), 1);
    size_t before = 0;
    get_output_buffer(doc, &before);
    EXPECT_EQ(open_image_file(doc, "gif", write("too-large.gif", f).c_str(), nullptr, 0), -1);
    size_t after = 0;
    get_output_buffer(doc, &after);
    // The unchanged buffer size shows that the refusal wrote no object.
    EXPECT_EQ(after, before);
    delete_document(doc);
}

TEST(GifReader, FilesItCannotTakeAreRefused) {
    gif_layout good;
    good.indices = pattern(32);
    gif_layout sixteen = good;
    sixteen.code_size = 4;
    gif_layout interlaced = good;
    interlaced.interlaced = true;
    gif_layout short_data = good;
    short_data.indices.resize(20);  // ends properly, but with 20 of 32 pixels
    gif_layout unterminated = good;
    unterminated.terminated = false;
    const std::string whole = gif_file(good);
    // The invalid-code file keeps the header, palette and descriptor, then size 8 and the block FF
    // 01: its first nine bits give 0x1FF = 511, a string code before any table entry exists, so
    // the reader marks it invalid.
    const std::pair<const char*, std::string> files[] = {
        {"sixteen-colours.gif", gif_file(sixteen)},
        {"interlaced.gif", gif_file(interlaced)},
        {"short-data.gif", gif_file(short_data)},
        {"unterminated.gif", gif_file(unterminated)},
        {"cut.gif", whole.substr(0, whole.size() - 10)},
        {"cut-palette.gif", whole.substr(0, 300)},
        {"version.gif", "GIF88a" + whole.substr(6)},
        {"trailer-first.gif", whole.substr(0, 13 + 768) + ";"},
        {"invalid-code.gif", whole.substr(0, 13 + 768 + 10) + std::string("\x08\x02\xFF\x01\x00;", 6)},
    };
    for (const auto& [name, bytes] : files) {
        pdf_document* doc = new_document();
        ASSERT_EQ(open_output_file(doc, nullptr), 1);
        size_t before = 0;
        get_output_buffer(doc, &before);
        EXPECT_EQ(open_image_file(doc, "gif", write(name, bytes).c_str(), nullptr, 0), -1) << name;
        size_t after = 0;
        get_output_buffer(doc, &after);
        EXPECT_EQ(after, before) << name << ": nothing written";
        delete_document(doc);
    }
}

}  // namespace
