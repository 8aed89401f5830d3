/*
 * Tests the bounds-checked sfnt reader against fonts built in memory, plus one installed system
 * font. Most tests copy default_spec(), change a field, turn it into per-table buffers with
 * build_tables, and join them with assemble before parsing. Broken-font cases instead edit the raw
 * table bytes between build_tables and assemble. The result is checked through the lookup, width,
 * metric and encoding helpers, which all read the same filled sfnt_reader, so parse must succeed
 * before any of them is called.
 */
#include "truetype_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "sfnt_test_font.h"

using namespace sfnt_test;

namespace {

// Passes the whole buffer to parse_sfnt; the reader borrows these bytes, so `b` must outlive `r`
// while lookups run.
bool parse(const bytes& b, sfnt_reader& r, sfnt_cmap_rule rule = SFNT_CMAP_FILE) {
    return parse_sfnt(b.data(), b.size(), r, rule);
}

// A missing or unreadable file yields an empty buffer rather than an error; ReadsLiberationSans
// treats that as the skip signal.
bytes read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

}  // namespace

// The default spec has 1000 units per em, so font units and 1/1000 em are equal and the expected
// widths can be read straight from the spec.
TEST(TrueTypeReader, ReadsSoundFont) {
    bytes font = default_font();
    sfnt_reader r;
    ASSERT_TRUE(parse(font, r)) << r.error;
    EXPECT_EQ(r.head.units_per_em, 1000);
    EXPECT_EQ(r.maxp.num_glyphs, 5);
    EXPECT_TRUE(r.has_win_cmap);
    EXPECT_TRUE(r.has_mac_cmap);
    EXPECT_EQ(win_cmap_glyph(r, 'B'), 2);
    EXPECT_EQ(win_cmap_glyph(r, 'Z'), 0);
    EXPECT_EQ(mac_cmap_glyph(r, 'C'), 3);
    EXPECT_EQ(glyph_width(r, 3), 800);
    EXPECT_FALSE(r.has_cff);

    truetype_metrics m = compute_truetype_metrics(r);
    EXPECT_EQ(m.kind, 2);
    EXPECT_EQ(m.full_name, "Test Sans");
    EXPECT_EQ(m.postscript_name, "TestSans");
    EXPECT_FLOAT_EQ(m.italic_angle, -12.0f);
    EXPECT_EQ(m.cap_height, 700);
    EXPECT_EQ(m.x_height, 500);
    EXPECT_EQ(m.stem_v, 87);  // (400/65)^2 + 50 = 87.87
    EXPECT_STREQ(m.encoding_scheme, "AdobeStandardEncoding");
}

// At 2048 units per em, the advance 1229 gives 1229 * 1000 / 2048 = 600.098, truncated to 600. An
// x_min of -1 gives -0.488, which rounds to 0. The inputs 1024 and 1 give exactly 500 and 0.488.
TEST(TrueTypeReader, ScalingRoundsAndWidthsTruncate) {
    font_spec s = default_spec();
    s.units_per_em = 2048;
    s.x_min = -1;
    s.glyphs[1].advance = 1229;
    bytes font = assemble(build_tables(s));
    sfnt_reader r;
    ASSERT_TRUE(parse(font, r)) << r.error;
    EXPECT_EQ(glyph_width(r, 1), 600);  // 600.1 truncated
    truetype_metrics m = compute_truetype_metrics(r);
    EXPECT_EQ(m.font_bbox[0], 0);  // -0.49 rounds to 0
    EXPECT_EQ(sfnt_scale(r, -1025), -500);  // -500.49
    EXPECT_EQ(sfnt_scale(r, 1024), 500);
    EXPECT_EQ(sfnt_scale(r, 1), 0);
    EXPECT_EQ(sfnt_scale(r, 3), 1);  // 1.46
}

// Five glyphs with two long metrics leave 5 - 2 = 3 trailing side bearings. Glyph 4 has no advance
// of its own and takes the last one, glyph 1's 600.
TEST(TrueTypeReader, GlyphsPastLongMetricsTakeLastAdvance) {
    font_spec s = default_spec();
    s.num_hmetrics = 2;
    bytes font = assemble(build_tables(s));
    sfnt_reader r;
    ASSERT_TRUE(parse(font, r)) << r.error;
    EXPECT_EQ(glyph_width(r, 4), 600);
    EXPECT_EQ(r.hmtx.extra_side_bearing.size(), 3u);
}

// OS/2 versions 0 and 1 carry no sCapHeight or sxHeight, so the metrics fall back to 666 and 0.
TEST(TrueTypeReader, CapHeightDefaultsForOldOs2) {
    for (uint16_t version : {0, 1}) {
        font_spec s = default_spec();
        s.os2_version = version;
        bytes font = assemble(build_tables(s));
        sfnt_reader r;
        ASSERT_TRUE(parse(font, r)) << r.error;
        truetype_metrics m = compute_truetype_metrics(r);
        EXPECT_EQ(m.cap_height, 666);
        EXPECT_EQ(m.x_height, 0);
    }
}

TEST(TrueTypeReader, CffFontNeedsNoGlyf) {
    font_spec s = default_spec();
    s.cff = true;
    // The version tag "OTTO" marks CFF outlines; with a "CFF " table present, parsing must not
    // require glyf or loca.
    bytes font = assemble(build_tables(s), 0x4F54544F);
    sfnt_reader r;
    ASSERT_TRUE(parse(font, r)) << r.error;
    EXPECT_TRUE(r.has_cff);
    EXPECT_EQ(compute_truetype_metrics(r).kind, 1);
    EXPECT_EQ(r.cff_length, 8u);
    // Checks that cff_offset is an absolute offset into the font bytes by reading the first byte
    // of the CFF table as built.
    EXPECT_EQ(font[r.cff_offset], 1);
}

// Each case breaks one thing in a sound font; the reader must refuse it.
struct broken_case {
    // Label printed when the case unexpectedly parses.
    const char* what;
    // Edits the table buffers in place before they are assembled into a font.
    void (*mutate)(table_set&);
};

TEST(TrueTypeReader, RefusesBrokenFonts) {
    const broken_case cases[] = {
        {"unitsPerEm 0", [](table_set& t) { set16(t["head"], 18, 0); }},
        {"numberOfHMetrics 0", [](table_set& t) { set16(t["hhea"], 34, 0); }},
        {"numberOfHMetrics above numGlyphs", [](table_set& t) { set16(t["hhea"], 34, 6); }},
        {"format-4 segCount 0", [](table_set& t) {
             // The Microsoft subtable follows the Macintosh one (12 + 262 bytes).
             set16(t["cmap"], 4 + 2 * 8 + 262 + 6, 0);
         }},
        {"format-4 not ending in 0xFFFF", [](table_set& t) {
             // The format-4 segCountX2 sits 6 bytes into the subtable, and the endCode array
             // starts at 14, so the last endCode is at 14 + (segCount - 1) * 2.
             bytes& c = t["cmap"];
             // The cmap header is 4 bytes and holds two 8-byte encoding records, followed by the
             // 262-byte Macintosh subtable.
             size_t sub = 4 + 2 * 8 + 262;
             uint16_t segs = uint16_t(((c[sub + 6] << 8) | c[sub + 7]) / 2);
             set16(c, sub + 14 + (segs - 1) * 2, 0xFFFE);
         }},
        {"format-4 length beyond the table", [](table_set& t) { set16(t["cmap"], 4 + 2 * 8 + 262 + 2, 0xFFF0); }},
        {"Microsoft subtable of format 6", [](table_set& t) { set16(t["cmap"], 4 + 2 * 8 + 262, 6); }},
        {"cmap subtable offset outside", [](table_set& t) { set16(t["cmap"], 4 + 8 + 4, 0x7FFF); }},
        {"format-6 range beyond 256", [](table_set& t) {
             // A format-6 subtable with firstCode 250 and entryCount 10 covers codes up to 259,
             // past the 256-entry Macintosh table. It overwrites the Macintosh subtable in place.
             bytes sub;
             put16(sub, 6); put16(sub, 14); put16(sub, 0); put16(sub, 250); put16(sub, 10);
             for (int i = 0; i < 10; ++i) put16(sub, 1);
             bytes& c = t["cmap"];
             size_t at = 4 + 2 * 8;
             std::copy(sub.begin(), sub.end(), c.begin() + long(at));
         }},
        {"missing head", [](table_set& t) { t.erase("head"); }},
        {"missing hhea", [](table_set& t) { t.erase("hhea"); }},
        {"missing hmtx", [](table_set& t) { t.erase("hmtx"); }},
        {"missing loca", [](table_set& t) { t.erase("loca"); }},
        {"missing glyf", [](table_set& t) { t.erase("glyf"); }},
        {"missing cmap", [](table_set& t) { t.erase("cmap"); }},
        {"missing OS/2", [](table_set& t) { t.erase("OS/2"); }},
        {"truncated head", [](table_set& t) { t["head"].resize(40); }},
        {"truncated hhea", [](table_set& t) { t["hhea"].resize(30); }},
        {"truncated hmtx", [](table_set& t) { t["hmtx"].resize(10); }},
        {"truncated maxp", [](table_set& t) { t["maxp"].resize(20); }},
        {"truncated OS/2 for its version", [](table_set& t) { t["OS/2"].resize(90); }},
        {"truncated post", [](table_set& t) { t["post"].resize(20); }},
        {"truncated name records", [](table_set& t) { t["name"].resize(20); }},
        {"name format 1", [](table_set& t) { set16(t["name"], 0, 1); }},
        {"odd Windows name length", [](table_set& t) { set16(t["name"], 6 + 12 + 8, 5); }},
        {"name string outside the table", [](table_set& t) { set16(t["name"], 6 + 12 + 10, 0x4000); }},
        {"no full name", [](table_set& t) { set16(t["name"], 6 + 12 + 6, 9); }},
    };
    // Each case starts from a fresh table set, so exactly one defect is present per parse.
    for (const auto& c : cases) {
        table_set t = build_tables(default_spec());
        c.mutate(t);
        bytes font = assemble(t);
        sfnt_reader r;
        EXPECT_FALSE(parse(font, r)) << c.what;
        // A refusal must also say why, since callers report r.error.
        EXPECT_FALSE(r.error.empty()) << c.what;
    }
}

// FILE keeps at most one platform-3 format-4 subtable, so two records fail even when both point at
// the same bytes; HOST stops at the first record.
TEST(TrueTypeReader, RefusesSecondMicrosoftSubtable) {
    // Two platform-3 records (encodings 0 and 1) pointing at the same subtable.
    font_spec s = default_spec();
    // Without the Macintosh subtable the built cmap is a 4-byte header plus one 8-byte record, so
    // the lone subtable starts at byte 12.
    s.mac_table = false;
    table_set t = build_tables(s);
    bytes& c = t["cmap"];
    bytes sub(c.begin() + 12, c.end());
    bytes cmap;
    put16(cmap, 0); put16(cmap, 2);
    // Offset 20 is the 4-byte header plus two 8-byte records, which is where the copied subtable
    // lands.
    put16(cmap, 3); put16(cmap, 0); put32(cmap, 20);
    put16(cmap, 3); put16(cmap, 1); put32(cmap, 20);
    cmap.insert(cmap.end(), sub.begin(), sub.end());
    c = cmap;
    sfnt_reader r;
    EXPECT_FALSE(parse(assemble(t), r));
    // The installed-font rule takes the first platform-3 subtable only.
    sfnt_reader h;
    EXPECT_TRUE(parse(assemble(t), h, SFNT_CMAP_HOST)) << h.error;
    EXPECT_EQ(h.win_cmap.encoding_id, 0);
}

// Cuts at every seventh length up to one byte short of the whole font. Each prefix must be
// refused, whichever table or directory entry it breaks.
TEST(TrueTypeReader, EveryTruncationIsRefusedOrHarmless) {
    bytes font = default_font();
    for (size_t n = 0; n < font.size(); n += 7) {
        bytes cut(font.begin(), font.begin() + long(n));
        sfnt_reader r;
        EXPECT_FALSE(parse(cut, r)) << n;
    }
    sfnt_reader r;
    // A null data pointer with a nonzero size must be refused.
    EXPECT_FALSE(parse_sfnt(nullptr, 100, r));
}

// Each row builds a font from a Microsoft encoding and a Macintosh-table flag, then asks for a
// slot. It checks whether a cmap was usable, the slot chosen, the symbolic flag, and whether a
// note explains a changed slot.
TEST(TrueTypeReader, EncodingRule) {
    struct row {
        int ms_encoding;
        bool mac;
        int requested;
        bool ok;
        int slot;
        bool symbolic;
        bool note;
    };
    const row rows[] = {
        {0, true, -1, true, -1, true, false},   // symbol font keeps its built-in encoding
        {1, true, -1, true, 0, false, true},    // Unicode font: winansi
        {-1, true, -1, true, 1, false, true},   // Macintosh only: macroman
        {-1, false, -1, false, -1, false, false},
        {1, false, 0, true, 0, false, false},
        {0, false, 0, true, -1, true, true},    // symbol font asked for winansi
        {-1, true, 0, false, 0, false, false},
        {1, true, 1, true, 1, false, false},
        {1, false, 1, false, 1, false, false},
        {1, false, 5, true, 5, false, false},
        {-1, true, 5, false, 5, false, false},
    };
    for (const auto& w : rows) {
        font_spec s = default_spec();
        s.ms_encoding = w.ms_encoding;
        s.mac_table = w.mac;
        sfnt_reader r;
        ASSERT_TRUE(parse(assemble(build_tables(s)), r)) << r.error;
        truetype_encoding_choice c = choose_truetype_encoding(r, w.requested);
        EXPECT_EQ(c.ok, w.ok) << w.ms_encoding << " " << w.requested;
        // When no cmap is usable, slot, symbolic and note carry no meaning, so they are not
        // compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(c.slot, w.slot) << w.ms_encoding << " " << w.requested;
        EXPECT_EQ(c.symbolic, w.symbolic) << w.ms_encoding << " " << w.requested;
        EXPECT_EQ(c.note != nullptr, w.note) << w.ms_encoding << " " << w.requested;
    }
}

// The symbolic path looks each code up on the page of the first character index. Code 0x41 reads
// 0xF041, which is glyph 1 with width 600. Code 'C' has no entry, so it falls to glyph 0.
TEST(TrueTypeReader, SymbolicWidthsUseFirstCharPage) {
    font_spec s = default_spec();
    s.ms_encoding = 0;
    s.first_char = 0xF020;
    s.unicode = {{0xF041, 1}, {0xF042, 2}};
    sfnt_reader r;
    ASSERT_TRUE(parse(assemble(build_tables(s)), r)) << r.error;
    int widths[256];
    ASSERT_TRUE(truetype_widths(r, -1, true, nullptr, widths));
    EXPECT_EQ(widths['A'], 600);
    EXPECT_EQ(widths['B'], 700);
    EXPECT_EQ(widths['C'], 500);  // glyph 0
}

// Slot 3 maps each code through the given Unicode values: 0x41 becomes 'C', which is glyph 3 with
// width 800. Slot 1 reads the Macintosh table and needs no Unicode array.
TEST(TrueTypeReader, WidthsByEncoding) {
    sfnt_reader r;
    bytes font = default_font();
    ASSERT_TRUE(parse(font, r)) << r.error;
    uint16_t unicode[256] = {};
    unicode[0x41] = 'C';  // an encoding that puts C at code 0x41
    unicode[0x42] = 'A';
    int widths[256];
    ASSERT_TRUE(truetype_widths(r, 3, false, unicode, widths));
    EXPECT_EQ(widths[0x41], 800);
    EXPECT_EQ(widths[0x42], 600);
    ASSERT_TRUE(truetype_widths(r, 1, false, nullptr, widths));
    EXPECT_EQ(widths['B'], 700);
}

TEST(TrueTypeReader, EmbeddingPermission) {
    // Only the low four usage bits are compared with 2. That is why 0x0202 is refused while 6,
    // which combines 4 and 2, stays allowed.
    for (auto [fs_type, allowed] : {std::pair{0, true}, {2, false}, {0x0202, false}, {4, true}, {6, true}, {8, true}}) {
        font_spec s = default_spec();
        s.fs_type = uint16_t(fs_type);
        sfnt_reader r;
        ASSERT_TRUE(parse(assemble(build_tables(s)), r));
        EXPECT_EQ(truetype_embedding_allowed(r), allowed) << fs_type;
    }
}

TEST(TrueTypeReader, ReadsLiberationSans) {
    bytes font = read_file(kLiberationSans);
    // Skips rather than fails, so the suite still passes on machines without the font.
    if (font.empty())
        GTEST_SKIP() << "fonts-liberation2 not installed";
    ASSERT_TRUE(sfnt_signature_ok(font.data(), font.size()));
    sfnt_reader r;
    ASSERT_TRUE(parse(font, r)) << r.error;
    EXPECT_EQ(r.head.units_per_em, 2048);
    truetype_metrics m = compute_truetype_metrics(r);
    EXPECT_EQ(m.postscript_name, "LiberationSans");
    EXPECT_EQ(m.full_name, "Liberation Sans");
    uint16_t unicode[256] = {};
    for (int i = 32; i < 127; ++i)
        unicode[i] = uint16_t(i);
    int widths[256];
    // Slot 0 with codes 32 to 126 mapped to themselves. At 2048 units per em the advances are
    // scaled and truncated to 1/1000 em.
    ASSERT_TRUE(truetype_widths(r, 0, false, unicode, widths));
    // The published Helvetica-compatible metrics of Liberation Sans.
    EXPECT_EQ(widths['A'], 666);
    EXPECT_EQ(widths[' '], 277);
    EXPECT_EQ(widths['m'], 833);
}

TEST(TrueTypeReader, SignatureCheck) {
    const uint8_t tt[12] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    const uint8_t otto[12] = {'O', 'T', 'T', 'O', 0, 1, 0, 0, 0, 0, 0, 0};
    const uint8_t ttc[12] = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(sfnt_signature_ok(tt, 12));
    EXPECT_TRUE(sfnt_signature_ok(otto, 12));
    EXPECT_FALSE(sfnt_signature_ok(ttc, 12));
    // The signature is right, but a length of 9 is not longer than 9 bytes.
    EXPECT_FALSE(sfnt_signature_ok(tt, 9));
}
