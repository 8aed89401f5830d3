/*
 * Unit tests for the AFM and PFM readers. The AFM cases feed in-memory text through the afm
 * helper, covering keyword lookup, header fields, stem_v defaults, refusal of malformed text and
 * the width table set_afm_widths builds; one case reads a metrics file from the FONTS_TESTDATA
 * directory. The PFM cases start from pfm_builder's well-formed 260-byte image and change single
 * fields, checking each field read and each refusal with its reason.
 */
#include "fonts/font_metrics.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string source_file(const std::string& relative)
{
    // Binary mode and no error check: a missing file yields an empty string, which the caller
    // asserts against.
    std::ifstream in(std::string(FONTS_TESTDATA) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool afm(const std::string& text, font_entry& row) { return parse_afm(text.data(), text.size(), row); }

// Three metrics match the declared count: one has a ligature, and one is unencoded (code -1) with
// a W pair. A kerning section follows, which the parser must skip.
const char* const minimal_afm =
    "StartFontMetrics 2.0\n"
    "Comment a test font\n"
    "FontName Test-Font\n"
    "FamilyName Test\n"
    "Weight SemiBold\n"
    "ItalicAngle -12.5\n"
    "IsFixedPitch false\n"
    "FontBBox -10 -20 1000 900\n"
    "EncodingScheme StandardEncoding\n"
    "CapHeight 700\nXHeight 500\nAscender 720\nDescender -210\n"
    "StartCharMetrics 3\n"
    "C 32 ; WX 300 ; N space ; B 0 0 0 0 ;\n"
    "C 65 ; WX 650 ; N A ; B 1 2 3 4 ; L B AB ;\n"
    "C -1 ; W 480 10 ; N Zcaron ;\n"
    "EndCharMetrics\n"
    "StartKernData\nStartKernPairs 1\nKPX A A -50\nEndKernPairs\nEndKernData\n"
    "EndFontMetrics\n";

} // namespace

TEST(AfmKeywords, BinarySearchFindsEveryKeyword)
{
    // Checks both ends of the table and one middle entry; unknown and empty tokens give
    // AFM_KEYWORD_COUNT.
    EXPECT_EQ(afm_keyword_index("Ascender"), 0);
    EXPECT_EQ(afm_keyword_index("XHeight"), 44);
    EXPECT_EQ(afm_keyword_index("StartCharMetrics"), 29);
    EXPECT_EQ(afm_keyword_index("WY"), AFM_KEYWORD_COUNT);
    EXPECT_EQ(afm_keyword_index(""), AFM_KEYWORD_COUNT);
}

TEST(Afm, ReadsHeaderMetricsAndSkipsKerning)
{
    font_entry row;
    ASSERT_TRUE(afm(minimal_afm, row));
    EXPECT_EQ(row.name, "Test-Font");
    EXPECT_EQ(row.kind, FONT_KIND_TYPE1);
    EXPECT_EQ(row.encoding_scheme, "AdobeStandardEncoding");
    EXPECT_FLOAT_EQ(row.italic_angle, -12.5f);
    EXPECT_EQ(row.fixed_pitch, 0);
    EXPECT_FLOAT_EQ(row.font_bbox[1], -20);
    EXPECT_EQ(row.cap_height, 700);
    EXPECT_EQ(row.descender, -210);
    // There is no StdVW line, so SemiBold supplies 135.
    EXPECT_EQ(row.stem_v, 135);  // from the Weight
    ASSERT_EQ(row.char_metrics.size(), 3u);
    EXPECT_EQ(row.char_metrics_count, 3);
    EXPECT_EQ(row.char_metrics[1].name, "A");
    EXPECT_FLOAT_EQ(row.char_metrics[1].bbox[3], 4);
    ASSERT_EQ(row.char_metrics[1].ligatures.size(), 1u);
    EXPECT_EQ(row.char_metrics[1].ligatures[0].ligature, "AB");
    EXPECT_EQ(row.char_metrics[2].code, -1);
    EXPECT_EQ(row.char_metrics[2].width_y, 10);
}

TEST(Afm, StemVFromWeightAndEncodingSchemeDefaults)
{
    struct { const char* weight; int stem_v; } cases[] = {
        {"Light", 71}, {"SemiBold", 135}, {"Bold", 165}, {"ExtraBold", 201}, {"Black", 241}, {"Medium", 109},
    };
    for (const auto& c : cases) {
        font_entry row;
        // None of these texts has an EncodingScheme line, so each row falls back to FontSpecific.
        ASSERT_TRUE(afm(std::string("FontName X\nWeight ") + c.weight + "\nEndFontMetrics\n", row));
        EXPECT_EQ(row.stem_v, c.stem_v) << c.weight;
        EXPECT_EQ(row.encoding_scheme, "FontSpecific");
    }
    font_entry row;
    // StdVW overrides Weight, and the " MM" family suffix changes the kind.
    ASSERT_TRUE(afm("StdVW 77\nWeight Bold\nFamilyName Foo MM\nEndFontMetrics", row));
    EXPECT_EQ(row.stem_v, 77);
    EXPECT_EQ(row.kind, FONT_KIND_MULTIPLE_MASTER);
}

TEST(Afm, MalformedFilesFailWithoutWritingOutsideTheRecord)
{
    // Each text breaks one rule: no end keyword, a count that does not match, an unknown field, a
    // field before any C, a negative count, a huge count clamped to 1e7 and never met, or metrics
    // without EndFontMetrics.
    const char* cases[] = {
        "FontName X\n",                                                             // no end
        "StartCharMetrics 2\nC 32 ; WX 250 ; N space ;\nEndCharMetrics\nEndFontMetrics\n",   // fewer
        "StartCharMetrics 1\nC 32 ; WX 250 ;\nC 33 ; WX 250 ;\nEndCharMetrics\nEndFontMetrics\n",  // more
        "StartCharMetrics 1\nC 32 ; WY 250 ;\nEndCharMetrics\nEndFontMetrics\n",     // unknown token
        "StartCharMetrics 2\nWX 250 ; N space ; B 1 2 3 4 ; L a b ;\nEndCharMetrics\nEndFontMetrics\n",  // before C
        "StartCharMetrics -5\nEndCharMetrics\nEndFontMetrics\n",
        "StartCharMetrics 99999999999\nC 1 ;\n",                                     // a lying count
        "StartCharMetrics 1\nC 32 ; WX 250 ;\nEndCharMetrics\n",                     // end of file after
    };
    for (const char* text : cases) {
        font_entry row;
        EXPECT_FALSE(afm(text, row)) << text;
    }
    font_entry row;
    // 5000 characters exceeds the 4095-byte token limit. The reader resumes after the token and
    // finds EndFontMetrics, so only the overlong flag fails this case.
    EXPECT_FALSE(afm("FontName " + std::string(5000, 'x') + "\nEndFontMetrics\n", row));
    // EndFontMetrics inside the metrics section bypasses the count check.
    EXPECT_TRUE(afm("StartCharMetrics 1\nC 32 ; WX 250 ;\nEndFontMetrics\n", row));  // ends at once
}

TEST(Afm, WidthsByEncodingOrBuiltInCodes)
{
    font_entry row;
    ASSERT_TRUE(afm(minimal_afm, row));
    // Widths are placed by built-in codes; code 66 has no metric, so it takes space's 300.
    set_afm_widths(row, nullptr);
    EXPECT_EQ(row.widths[32], 300);
    EXPECT_EQ(row.widths[65], 650);
    EXPECT_EQ(row.widths[66], 300);  // default: width of space
    set_afm_widths(row, builtin_encoding(ENCODING_WINANSI));
    EXPECT_EQ(row.widths[65], 650);
    // Zcaron has code -1, so it gets a width only when the encoding places it by glyph name.
    EXPECT_EQ(row.widths[142], 480);  // Zcaron by name
    EXPECT_EQ(row.widths[0], 300);
    font_entry nospace;
    ASSERT_TRUE(afm("StartCharMetrics 1\nC 65 ; WX 600 ; N A ;\nEndCharMetrics\nEndFontMetrics\n", nospace));
    set_afm_widths(nospace, builtin_encoding(ENCODING_MACROMAN));
    EXPECT_EQ(nospace.widths[65], 600);
    // There is no space glyph, so codes without a metric fall back to 250.
    EXPECT_EQ(nospace.widths[66], 250);
}

TEST(Afm, ReadsAPublishedMetricsFile)
{
    std::string text = source_file("URWGothic-Book.afm");
    ASSERT_FALSE(text.empty());
    font_entry row;
    ASSERT_TRUE(afm(text, row));
    EXPECT_EQ(row.name, "URWGothic-Book");
    EXPECT_EQ(row.char_metrics.size(), 855u);
    set_afm_widths(row, builtin_encoding(ENCODING_WINANSI));
    EXPECT_EQ(row.widths[32], 277);
    EXPECT_EQ(row.widths[65], 740);
    EXPECT_EQ(row.widths[128], 554);  // Euro
    EXPECT_EQ(row.widths[142], 480);  // Zcaron
}

namespace {

// A PFM file image with the fields the reader uses.
struct pfm_builder {
    // 260 zero bytes. The width table at 220 holds codes 32 to 34, and the NUL-ended name at 230
    // also lies inside the image.
    std::vector<uint8_t> d = std::vector<uint8_t>(260, 0);
    pfm_builder()
    {
        put16(0, 0x0100);
        put16(74, 720);         // dfAscent
        put16(83, 400);         // dfWeight
        d[85] = 0;              // dfCharSet
        d[90] = 0x10;           // roman
        put16(93, 1000);        // dfMaxWidth
        d[95] = 32;
        d[96] = 34;
        put32(123, 220);        // extent table
        put32(139, 230);        // name
        put16(161, 700);
        put16(163, 500);
        put16(167, 210);
        put16(179, 100);
        put16(181, 50);
        std::memcpy(&d[199], "PostScript", 10);
        // The widths of codes 32, 33 and 34, which are not all equal, so the font is not fixed
        // pitch.
        put16(220, 300);
        put16(222, 400);
        put16(224, 500);
        std::memcpy(&d[230], "Pfm-Font", 9);
    }
    void put16(size_t at, int v)
    {
        d[at] = static_cast<uint8_t>(v & 0xFF);
        d[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    void put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            d[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    bool parse(font_entry& row, const char** why = nullptr) { return parse_pfm(d.data(), d.size(), row, why); }
};

} // namespace

TEST(Pfm, ReadsTheFieldsItNeeds)
{
    pfm_builder b;
    font_entry row;
    ASSERT_TRUE(b.parse(row));
    EXPECT_EQ(row.name, "Pfm-Font");
    EXPECT_EQ(row.encoding, ENCODING_WINANSI);
    EXPECT_EQ(row.encoding_scheme, "AdobeStandardEncoding");
    EXPECT_EQ(row.flags, 2);  // Serif
    // (400/65)² ≈ 37.9, truncated to 37, plus 50.
    EXPECT_EQ(row.stem_v, 87);
    // Code 31 is below the first code, so it keeps the default 250.
    EXPECT_EQ(row.widths[31], 250);
    EXPECT_EQ(row.widths[32], 300);
    EXPECT_EQ(row.widths[34], 500);
    EXPECT_EQ(row.fixed_pitch, 0);
    EXPECT_EQ(row.descender, -210);
    // The stored 100 is negated.
    EXPECT_EQ(row.underline_position, -100);
    EXPECT_FLOAT_EQ(row.font_bbox[0], -200);
    EXPECT_FLOAT_EQ(row.font_bbox[2], 1000);
    EXPECT_FLOAT_EQ(row.italic_angle, 0);
}

TEST(Pfm, ItalicSlantAndDecorativeFonts)
{
    pfm_builder b;
    b.d[80] = 1;
    // -120 tenths gives -12 because the byte at 80 is set; 0x50 at byte 90 forces the built-in
    // encoding.
    b.put16(169, -120);
    b.d[90] = 0x50;
    font_entry row;
    ASSERT_TRUE(b.parse(row));
    EXPECT_FLOAT_EQ(row.italic_angle, -12);
    EXPECT_EQ(row.encoding, FONT_ENCODING_BUILTIN);
    EXPECT_EQ(row.encoding_scheme, "FontSpecific");
}

TEST(Pfm, RefusesFilesThatLieAboutTheirSize)
{
    // Each change breaks one check. 255 plus 6 table bytes passes 260, 260 is not below the size,
    // the name at 259 has no NUL after it, and 208 bytes is below the 209 needed.
    struct { const char* what; void (*change)(pfm_builder&); } cases[] = {
        {"version", [](pfm_builder& b) { b.put16(0, 0x0300); }},
        {"device", [](pfm_builder& b) { b.d[199] = 'X'; }},
        {"last below first", [](pfm_builder& b) { b.d[96] = 31; }},
        {"extents past end", [](pfm_builder& b) { b.put32(123, 255); }},
        {"extents far past end", [](pfm_builder& b) { b.put32(123, 0xFFFFFFF0u); }},
        {"name past end", [](pfm_builder& b) { b.put32(139, 260); }},
        {"name not ended", [](pfm_builder& b) { b.put32(139, 259); b.d[259] = 'x'; }},
        {"charset", [](pfm_builder& b) { b.d[85] = 77; }},
        {"short", [](pfm_builder& b) { b.d.resize(208); }},
    };
    for (const auto& c : cases) {
        pfm_builder b;
        c.change(b);
        font_entry row;
        const char* why = nullptr;
        EXPECT_FALSE(b.parse(row, &why)) << c.what;
        // Every refusal must also give a reason.
        EXPECT_NE(why, nullptr) << c.what;
    }
}
