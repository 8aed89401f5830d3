/*
 * Tests the TrueType subsetter. Each test parses a font into host_font_data, calls
 * build_truetype_subset on it and reads the result back, either through the local big-endian
 * readers or through fontTools for an installed real font. The parse has to come first: the subset
 * call reads the parsed tables, and it leaves its glyph list and glyph offsets in the same
 * host_font_data, where several tests check them. Synthetic fonts come from sfnt_test, which the
 * tests damage or vary before the subset is built.
 */
#include "subset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pdf_check.h"
#include "sfnt_test_font.h"

using namespace sfnt_test;

namespace {

// A file that cannot be opened gives an empty result, which the real-font test takes as its cue to
// skip.
bytes read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_bytes_to(const std::string& path, const bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Directory row of a subset: offset and length of a table.
bool table_of(const bytes& s, const char* tag, uint32_t& off, uint32_t& len) {
    be_cursor c(s.data(), s.size());
    c.u32();
    uint16_t n = c.u16();
    for (uint16_t i = 0; i < n; ++i) {
        c.seek(12 + size_t(i) * 16);
        char t[4];
        for (char& ch : t)
            ch = char(c.u8());
        c.u32();
        off = c.u32();
        len = c.u32();
        // A row counts only while the cursor is still ok, so a row cut off by the end of the data
        // never matches.
        if (c.ok && std::equal(t, t + 4, tag))
            return true;
    }
    return false;
}

// Big-endian read through at(), which checks the index. For example, the bytes 0x01 0xF4 give 500.
uint32_t u16_at(const bytes& s, size_t at) { return uint32_t((s.at(at) << 8) | s.at(at + 1)); }
uint32_t u32_at(const bytes& s, size_t at) { return (u16_at(s, at) << 16) | u16_at(s, at + 2); }

// Exits with 0 only when the python3 at this path can import fontTools.
bool have_fonttools() {
    return quillon::run_command({"/usr/bin/python3", "-c", "import fontTools"}).exit_code == 0;
}

// Loads every table of the subset with fontTools and compares the outline of
// each subset glyph (components resolved) with the original font's glyph of
// the same character: glyph 0 is the font's own glyph 0, glyph i + 1 that of
// character i. Prints "ok" when all match.
const char* kCompareScript = R"PY(
import sys
from fontTools.ttLib import TTFont
sub = TTFont(sys.argv[1]); orig = TTFont(sys.argv[2], fontNumber=int(sys.argv[3]))
chars = sys.argv[4]
for t in sub.keys():
    sub[t]
order = sub.getGlyphOrder()
assert sub['maxp'].numGlyphs == len(order)
cmap = orig.getBestCmap()
sg, og = sub['glyf'], orig['glyf']
for i, ch in enumerate('\0' + chars):
    name = orig.getGlyphOrder()[0] if i == 0 else cmap.get(ord(ch), '.notdef')
    a = sg[order[i]]; b = og[name]
    ca = a.getCoordinates(sg)[0] if a.numberOfContours else []
    cb = b.getCoordinates(og)[0] if b.numberOfContours else []
    if list(ca) != list(cb):
        print('glyph differs', i, ch, name); sys.exit(1)
    if sub['hmtx'][order[i]][0] != orig['hmtx'][name][0]:
        print('advance differs', i, ch); sys.exit(1)
print('ok')
)PY";

}  // namespace

// Byte offsets and sizes in the expected font tables are checked one by one, so they show the
// order in which the subset writes its glyphs.
TEST(Subset, SyntheticFontLayoutAndComposites) {
    bytes font = default_font();
    host_font_data h;
    ASSERT_TRUE(parse_host_font_tables(font.data(), font.size(), h)) << h.tables.error;
    // C is a composite of A and B; Z is not in the font.
    std::vector<uint16_t> used = {'C', 'Z', 'A'};
    bytes s = build_truetype_subset(h, font.data(), font.size(), used);
    ASSERT_FALSE(s.empty());

    // Glyphs: the font's glyph 0, then C, .notdef, A, then B as the missing component of C.
    EXPECT_EQ(h.subset_glyphs, (std::vector<uint16_t>{0, 3, 0, 1, 2}));
    EXPECT_EQ(u16_at(s, 4), 12u);  // numTables
    uint32_t off, len;
    ASSERT_TRUE(table_of(s, "head", off, len));
    // 12 tables: the header and directory take 12 + 12 * 16 = 204 bytes, so head's data comes
    // first, right after the directory.
    EXPECT_EQ(off, 204u);
    EXPECT_EQ(len, 54u);
    // indexToLocFormat is 1, so loca entries are 32-bit.
    EXPECT_EQ(u16_at(s, off + 50), 1u);  // 32-bit loca
    ASSERT_TRUE(table_of(s, "maxp", off, len));
    EXPECT_EQ(u16_at(s, off + 4), 5u);
    ASSERT_TRUE(table_of(s, "hhea", off, len));
    // numberOfHMetrics is 5, so every subset glyph has its own full metric.
    EXPECT_EQ(u16_at(s, off + 34), 5u);
    ASSERT_TRUE(table_of(s, "post", off, len));
    EXPECT_EQ(u32_at(s, off), 0x00030000u);
    ASSERT_TRUE(table_of(s, "cmap", off, len));
    EXPECT_EQ(len, 30u);  // 12 + 10 + 2 * 4: codes 0 to 3
    EXPECT_EQ(u16_at(s, off + 12), 6u);
    // Format 6 is at offset 12 of cmap, and its entryCount at offset 20.
    EXPECT_EQ(u16_at(s, off + 20), 4u);
    ASSERT_TRUE(table_of(s, "hmtx", off, len));
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(u16_at(s, off + 0), 500u);   // glyph 0
    EXPECT_EQ(u16_at(s, off + 4), 800u);   // C
    EXPECT_EQ(u16_at(s, off + 8), 500u);   // .notdef
    EXPECT_EQ(u16_at(s, off + 16), 700u);  // B
    ASSERT_TRUE(table_of(s, "loca", off, len));
    // loca has 5 glyphs + 1 entries of 4 bytes, so 24 bytes; its last entry is glyf's length.
    EXPECT_EQ(len, 24u);
    EXPECT_EQ(u32_at(s, off), 0u);
    uint32_t glyf_off, glyf_len;
    ASSERT_TRUE(table_of(s, "glyf", glyf_off, glyf_len));
    EXPECT_EQ(u32_at(s, off + 20), glyf_len);
    // glyf is the last table and ends the file.
    EXPECT_EQ(glyf_off + glyf_len, s.size());
    // The composite (after glyph 0) now points at subset glyphs 3 (A) and 4 (B).
    uint32_t c_off = u32_at(s, off + 4);
    // numberOfContours of 0xFFFF marks a composite. The 10-byte glyph header comes first, and each
    // component record starts with 2 bytes of flags followed by the glyph index.
    EXPECT_EQ(u16_at(s, glyf_off + c_off), 0xFFFFu);
    EXPECT_EQ(u16_at(s, glyf_off + c_off + 12), 3u);
    // The first record takes 8 bytes, so the second record's glyph index sits at 10 + 8 + 2.
    EXPECT_EQ(u16_at(s, glyf_off + c_off + 10 + 8 + 2), 4u);
}

TEST(Subset, DamagedGlyphDataBecomesEmptyGlyph) {
    font_spec spec = default_spec();
    table_set t = build_tables(spec);
    // loca of glyph 1 (A) points far outside glyf; glyph 2 runs backwards.
    set16(t["loca"], 4 * 2, 0x7FFF);
    bytes font = assemble(t);
    host_font_data h;
    ASSERT_TRUE(parse_host_font_tables(font.data(), font.size(), h)) << h.tables.error;
    bytes s = build_truetype_subset(h, font.data(), font.size(), {'A', 'B', 'C'});
    ASSERT_FALSE(s.empty());
    // Subset glyph 1 is A and glyph 2 is B; each offset difference is a glyph's length.
    EXPECT_EQ(h.subset_offsets[2] - h.subset_offsets[1], 0u);  // A: damaged
    EXPECT_EQ(h.subset_offsets[3] - h.subset_offsets[2], 0u);  // B: end before start
}

TEST(Subset, BrokenCompositeIsDroppedNotCopied) {
    font_spec spec = default_spec();
    table_set t = build_tables(spec);
    bytes font = assemble(t);
    host_font_data h;
    ASSERT_TRUE(parse_host_font_tables(font.data(), font.size(), h));
    // Claim more components than the glyph holds: set "more components" on
    // the last record.
    const uint8_t* g;
    uint32_t len;
    ASSERT_TRUE(host_glyph_data(h, font.data(), font.size(), 3, g, len));
    // Skip the 10-byte header and the 8-byte first record. The flags are big-endian, so at + 1 is
    // their low byte.
    size_t at = size_t(g - font.data()) + 10 + 8;  // flags of the second component
    font[at + 1] |= 0x20;
    bytes s = build_truetype_subset(h, font.data(), font.size(), {'C'});
    ASSERT_FALSE(s.empty());
    // Only glyph 0 and C are kept. No components are pulled in, and C's data is empty.
    EXPECT_EQ(h.subset_glyphs.size(), 2u);
    EXPECT_EQ(h.subset_offsets[2], h.subset_offsets[1]);
}

TEST(Subset, CffFontIsNeverSubset) {
    font_spec spec = default_spec();
    spec.cff = true;
    bytes font = assemble(build_tables(spec), 0x4F54544F);
    host_font_data h;
    ASSERT_TRUE(parse_host_font_tables(font.data(), font.size(), h)) << h.tables.error;
    // An empty result is how the subsetter refuses a font.
    EXPECT_TRUE(build_truetype_subset(h, font.data(), font.size(), {'A'}).empty());
}

TEST(Subset, ShortLocaOffsetsAreDoubled) {
    font_spec spec = default_spec();
    spec.loca_format = 0;
    bytes font = assemble(build_tables(spec));
    host_font_data h;
    ASSERT_TRUE(parse_host_font_tables(font.data(), font.size(), h));
    font_spec longs = default_spec();
    bytes font2 = assemble(build_tables(longs));
    host_font_data h2;
    ASSERT_TRUE(parse_host_font_tables(font2.data(), font2.size(), h2));
    // After parsing, the short loca offsets equal those of the long-loca font, so they are stored
    // already doubled.
    EXPECT_EQ(h.loca, h2.loca);
    // The low byte of the parsed head's indexToLocFormat reads 1 even for the short-loca font.
    EXPECT_EQ(h.head_bytes[51], 1);
}

// None of the 300 characters is in the font. Each one still gets its own code, which gives 301
// entries including code 0.
TEST(Subset, ManyCharactersKeepFormat6Rule) {
    font_spec spec = default_spec();
    bytes font = assemble(build_tables(spec));
    host_font_data h;
    ASSERT_TRUE(parse_host_font_tables(font.data(), font.size(), h));
    std::vector<uint16_t> used;
    for (int i = 0; i < 300; ++i)
        used.push_back(uint16_t(0x4E00 + i));
    bytes s = build_truetype_subset(h, font.data(), font.size(), used);
    uint32_t off, len;
    ASSERT_TRUE(table_of(s, "cmap", off, len));
    EXPECT_EQ(u16_at(s, off + 20), 301u);  // codes 0 to 300
    // The glyph array starts at offset 22. Code 255 holds 255, code 256 holds 0, and code 300
    // holds 44, that is, 300 - 256.
    EXPECT_EQ(u16_at(s, off + 22 + 255 * 2), 255u);
    EXPECT_EQ(u16_at(s, off + 22 + 256 * 2), 0u);
    EXPECT_EQ(u16_at(s, off + 22 + 300 * 2), 44u);
}

TEST(Subset, RealFontSubsetLoadsInFontTools) {
    const std::string src = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    bytes font = read_bytes(src);
    // Skips rather than fails when the font file or fontTools is missing.
    if (font.empty() || !have_fonttools())
        GTEST_SKIP() << "needs fonts-liberation2 and fontTools";
    host_font_data h;
    ASSERT_TRUE(parse_host_font_tables(font.data(), font.size(), h)) << h.tables.error;
    std::vector<uint16_t> used;
    // This string must spell the same characters as the UTF-16 literal below, in the same order.
    // The script pairs subset glyph i + 1 with its character i.
    std::string utf8 = "\xC3\x81\xC3\xA9Quilon \xC3\x85\xC3\xB1";
    for (char16_t c : std::u16string(u"ÁéQuilon Åñ"))
        used.push_back(uint16_t(c));
    bytes s = build_truetype_subset(h, font.data(), font.size(), used);
    ASSERT_FALSE(s.empty());
    // The subset must be under a tenth of the original font's size.
    EXPECT_LT(s.size() * 10, font.size());
    std::string out = quillon::test_output_path("subset/liberation-sans-subset.ttf");
    write_bytes_to(out, s);
    // Arguments: subset path, original path, font number 0 and the characters. The script prints
    // "ok" only when every outline and advance matches.
    auto ttx = quillon::run_command({"/usr/bin/python3", "-c", kCompareScript, out, src, "0", utf8});
    EXPECT_EQ(ttx.exit_code, 0) << ttx.out << ttx.err;
    EXPECT_EQ(ttx.out, "ok\n") << ttx.err;
    EXPECT_EQ(ttx.err, "");
    // ttx dumps every table to stdout; the dump must succeed with nothing on stderr.
    auto dump = quillon::run_command({"ttx", "-q", "-o", "-", out});
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(dump.err, "");
}
