#include "fonts/font_table.h"

#include <cstdio>
#include <cstdlib>

#include "fonts/encodings.h"
#include "fonts/font_test_support.h"

using namespace font_testing;

namespace {

// The bytes write_font_text_char gives for `ch` in font `font`.
std::string code_of(pdf_document* d, int font, uint16_t ch)
{
    size_t before = d->output.used;
    write_font_text_char(d, font, ch);
    return written(d).substr(before);
}

// The row of `font` marked as an embedded CJK font, whose characters are numbered as written.
font_entry& as_embedded_cjk(pdf_document* d, int font)
{
    font_entry& row = d->fonts.rows[static_cast<size_t>(font)];
    row.embed = 1;
    row.is_cjk = 1;
    return row;
}

struct code_page_scope {
    std::string saved;
    bool had;
    explicit code_page_scope(const char* cp)
    {
        const char* old = std::getenv("QUILLON_CODEPAGE");
        had = old != nullptr;
        saved = old ? old : "";
        setenv("QUILLON_CODEPAGE", cp, 1);
    }
    ~code_page_scope()
    {
        if (had)
            setenv("QUILLON_CODEPAGE", saved.c_str(), 1);
        else
            unsetenv("QUILLON_CODEPAGE");
    }
};

} // namespace

TEST(WinAnsi, MembershipAndCodes)
{
    struct { uint16_t ch; int member; int code; } cases[] = {
        {'A', 1, 'A'}, {0x00A0, 1, 32}, {0x00AD, 1, 32}, {0x0080, 1, 32}, {0x0081, 1, 32},
        {0x00B5, 1, 181},   // micro sign: its own code
        {0x20AC, 1, 128},   // Euro
        {0x017D, 1, 142},   // Zcaron
        {0x017E, 1, 158},   // zcaron
        {0x2019, 1, 146}, {0x2022, 1, 127}, {0x2122, 1, 153}, {0x0152, 1, 140},
        {0x0085, 0, 32}, {0x03BC, 0, 32}, {0x4E2D, 0, 32}, {0x0100, 0, 32}, {0x2023, 0, 32},
        {0x0000, 1, 0}, {0x00FF, 1, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_winansi_unicode(c.ch), c.member) << std::hex << c.ch;
        EXPECT_EQ(unicode_to_winansi(c.ch), c.code) << std::hex << c.ch;
    }
}

// Every 16-bit value gets the first code whose character it is (control characters their own,
// 32 when none), as a scan of the encoding's 256 entries finds it.
TEST(WinAnsi, EveryCharacterGetsItsFirstCode)
{
    for (uint32_t ch = 0; ch <= 0xFFFF; ++ch) {
        int expected = ch < 32 ? int(ch) : 32;
        for (int code = 0; ch >= 32 && code < 256; ++code)
            if (winansi_unicode[code] == ch) {
                expected = code;
                break;
            }
        ASSERT_EQ(unicode_to_winansi(uint16_t(ch)), expected) << std::hex << ch;
    }
}

TEST(TextChars, WinAnsiFontsWriteOneByteStrings)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    int f = find_font(d, "Helvetica", "winansi", 0);
    struct { uint16_t ch; std::string code; } cases[] = {
        {'A', "(A)"}, {'(', "(\\()"}, {')', "(\\))"}, {'\\', "(\\\\)"}, {'\n', "(\\n)"}, {'\r', "(\\r)"},
        {0x00A0, "( )"}, {0x00AD, "( )"}, {0x0080, "( )"},
        {0x2019, "(\x92)"}, {0x2022, "(\x7F)"}, {0x00E9, "(\xE9)"},
        {0x20AC, "(\x80)"}, {0x017D, "(\x8E)"}, {0x017E, "(\x9E)"}, {0x00B5, "(\xB5)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code_of(d, f, c.ch), c.code) << std::hex << c.ch;
    close_document(d);
}

// Each character up to U+2200 in a WinAnsi font: the literal string of its first code, as a scan
// of the encoding finds it (printable ASCII is written as itself), or "?" when it has none.
TEST(TextChars, WinAnsiFontsWriteEachCharactersFirstCode)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    int f = find_font(d, "Courier", "winansi", 0);
    for (uint32_t ch = 0; ch <= 0x2200; ++ch) {
        int code = -1;  // none: "?"
        if (is_winansi_unicode(uint16_t(ch))) {
            code = ch < 32 ? int(ch) : 32;
            for (int c = 0; ch >= 32 && c < 256; ++c)
                if (winansi_unicode[c] == ch) {
                    code = c;
                    break;
                }
        }
        std::string expected = "(";
        if (code == '\n' || code == '\r') {
            expected += code == '\n' ? "\\n" : "\\r";
        } else {
            if (code == '(' || code == ')' || code == '\\')
                expected += '\\';
            expected += code < 0 ? '?' : char(code);
        }
        expected += ')';
        ASSERT_EQ(code_of(d, f, uint16_t(ch)), expected) << std::hex << ch;
    }
    close_document(d);
}

// A font whose encoding is WinAnsi is written WinAnsi bytes only: the bytes of another code page
// would be other letters in it. A character without a code is written as "?" and reported.
TEST(TextChars, CharactersOutsideTheFontsEncodingAreReported)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    int f = find_font(d, "Helvetica", "winansi", 0);
    std::string afm = testdata("Helvetica.afm");
    add_resource(d, "FontAFM", "Helvetica", afm.c_str(), nullptr);
    int mac = find_font(d, "Helvetica", "macroman", 0);
    ASSERT_GE(mac, 0);
    for (const char* page : {"936", "1250", "1252"}) {
        code_page_scope cp(page);
        size_t reports = d->reports.size();
        EXPECT_EQ(code_of(d, f, 0x4E2D), "(?)") << page;
        EXPECT_EQ(code_of(d, f, 0x0104), "(?)") << page;
        EXPECT_EQ(d->reports.size(), reports + 2) << page;
        EXPECT_TRUE(quillon::has_report(d, ERROR_VALUE, "U+4E2D"));
        EXPECT_EQ(code_of(d, f, 0x00E9), "(\xE9)") << page;
    }
    // A font of another encoding is written that encoding's codes.
    EXPECT_EQ(code_of(d, mac, 0x00E9), "(\x8E)");
    EXPECT_EQ(code_of(d, mac, 'A'), "(A)");
    close_document(d);
}

// An installed font on a single-byte code page other than 1252 is given that code page as its
// encoding (a /Differences of its glyph names), and its characters are written in it.
TEST(TextChars, InstalledFontsTakeTheirCodePage)
{
    struct row {
        const char* page;
        uint16_t ch;
        const char* code;
        const char* glyph;  // name of the code in the font's encoding
    };
    const row rows[] = {
        {"1251", 0x0416, "(\xC6)", "afii10024"},
        {"1251", 0x044C, "(\xFC)", "afii10094"},
        {"1253", 0x03B1, "(\xE1)", "alpha"},
        {"1250", 0x0141, "(\xA3)", "Lslash"},
        {"1250", 'A', "(A)", "A"},
        {"1252", 0x00E9, "(\xE9)", "eacute"},
    };
    for (const auto& r : rows) {
        code_page_scope cp(r.page);
        doc_ptr doc = open_doc();
        pdf_document* d = doc.get();
        int f = find_host_font(d, "Arial", 0);
        ASSERT_GE(f, 0);
        const font_entry& e = d->fonts.rows[static_cast<size_t>(f)];
        std::string code = code_of(d, f, r.ch);
        EXPECT_EQ(code, r.code) << r.page << " " << std::hex << r.ch;
        const encoding_vector* v = row_encoding(d, e);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->pdf_name.empty(), std::string(r.page) != "1252") << r.page;
        const unsigned char b = static_cast<unsigned char>(code[1]);
        ASSERT_NE(v->glyph_name(b), nullptr) << r.page;
        EXPECT_STREQ(v->glyph_name(b), r.glyph) << r.page;
        EXPECT_GT(e.widths[b], 300) << r.page;  // the letter's own width, not a missing glyph's
        close_document(d);
    }
    // A character the code page lacks is reported, not written as another letter.
    code_page_scope cp("1251");
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    int f = find_host_font(d, "Arial", 0);
    EXPECT_EQ(code_of(d, f, 0x00E9), "(?)");
    EXPECT_TRUE(quillon::has_report(d, ERROR_VALUE, "U+00E9"));
    close_document(d);
}

// An unembedded CJK font is written over the CMap of its character set: every character goes
// through that code page, Latin letters included (single WinAnsi bytes would be lead bytes there);
// the euro of code page 936 as the code GB 18030's CMap holds for it.
TEST(TextChars, UnembeddedCjkFontsWriteTheirCodePage)
{
    code_page_scope cp("936");
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    int f = find_host_font(d, "SimSun", 0);
    ASSERT_GE(f, 0);
    struct { uint16_t ch; const char* code; } cases[] = {
        {0x00E9, "<A8A6>"}, {0x00D7, "<A1C1>"}, {0x00B0, "<A1E3>"}, {0x00FC, "<A8B9>"},
        {0x4E2D, "<D6D0>"}, {'A', "(A)"}, {'(', "(\\()"}, {0x20AC, "<A2E3>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code_of(d, f, c.ch), c.code) << std::hex << c.ch;
    size_t reports = d->reports.size();
    EXPECT_EQ(code_of(d, f, 0x0E01), "(?)");  // Thai: not in GBK
    EXPECT_EQ(d->reports.size(), reports + 1);
    close_document(d);
}

TEST(TextChars, SymbolicFontsTakeTheLowByte)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    int f = find_font(d, "Symbol", "builtin", 0);
    EXPECT_EQ(code_of(d, f, 0xF06E), "(n)");
    EXPECT_EQ(code_of(d, f, 0xF028), "(\\()");
    EXPECT_EQ(code_of(d, f, 0x000A), "(\\n)");
    close_document(d);
}

TEST(TextChars, EmbeddedCjkFontsNumberTheirCharacters)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    int f = find_font(d, "Helvetica", "winansi", 0);
    font_entry& row = as_embedded_cjk(d, f);
    row.used_chars.reserve(1024);
    // Glyph 0 is the font's own .notdef: the characters are numbered from 1.
    EXPECT_EQ(code_of(d, f, 0x4E2D), "<0001>");
    EXPECT_EQ(code_of(d, f, 0x6587), "<0002>");
    EXPECT_EQ(code_of(d, f, 0x4E2D), "<0001>");
    for (uint16_t ch = 0x5000; row.used_chars.size() < 1024; ++ch)
        write_font_text_char(d, f, ch);
    EXPECT_EQ(row.used_chars.capacity(), 1024u);
    EXPECT_EQ(code_of(d, f, 0x7000), "<0401>");
    EXPECT_GE(row.used_chars.capacity(), 2048u);
    EXPECT_EQ(row.used_chars[1024].index, 1025);
    EXPECT_EQ(row.used_chars[1024].unicode, 0x7000);
    row.embed = 0;
    close_document(d);
}

// Every character a CJK font can hold, each written twice: the codes number the characters in
// the order they first came, from 1. Finding a character must not search the whole list (that
// would be some two thousand million comparisons here). The codes end at FFFF: the last
// character has none and is written as glyph 0.
TEST(TextChars, EmbeddedCjkFontsFindTheirCharactersDirectly)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    int f = find_font(d, "Helvetica", "winansi", 0);
    font_entry& row = as_embedded_cjk(d, f);
    int wrong = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // From the top down, so that the codes differ from the characters.
        for (size_t i = 0; i < 0x10000; ++i) {
            const uint16_t ch = static_cast<uint16_t>(0xFFFF - i);
            // The bytes of this call, read in place (the output grows to some 800 KB).
            const size_t before = d->output.used;
            write_font_text_char(d, f, ch);
            char expected[8];
            std::snprintf(expected, sizeof expected, "<%04zX>", i < 0xFFFF ? i + 1 : 0);
            const std::string got(reinterpret_cast<const char*>(d->output.buffer) + before, d->output.used - before);
            if (got != expected && ++wrong <= 5)
                ADD_FAILURE() << "pass " << pass << ", U+" << std::hex << ch << ": " << got << " for " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(row.used_chars.size(), 0xFFFFu);
    EXPECT_EQ(row.used_chars[0].unicode, 0xFFFF);
    EXPECT_EQ(row.used_chars[0xFFFE].unicode, 1);
    EXPECT_EQ(row.used_chars[0xFFFE].index, 0xFFFF);
    EXPECT_TRUE(quillon::has_report(d, ERROR_VALUE, "U+0000"));
    EXPECT_EQ(row.used_char_positions.size(), 0xFFFFu);
    EXPECT_EQ(row.used_char_positions.at(0x4E2D), 0xFFFFu - 0x4E2D);
    // The answer comes from the index, not from a walk over the list: a first entry changed
    // behind the index's back is not found by its new character.
    row.used_chars[0].unicode = 0x4E2D;
    EXPECT_EQ(code_of(d, f, 0x4E2D), "<B1D3>");

    // The list emptied and refilled by hand (as a reset does): the index follows it.
    row.used_chars.clear();
    row.used_chars.push_back(used_char_entry{1, 0x6587});
    EXPECT_EQ(code_of(d, f, 0x6587), "<0001>");
    EXPECT_EQ(code_of(d, f, 0x4E2D), "<0002>");
    EXPECT_EQ(row.used_chars.size(), 2u);
    row.embed = 0;
    close_document(d);
}

TEST(TextChars, NameBytesAndByteOrder)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    size_t before = d->output.used;
    write_name_bytes(d, "A B#(x)", 7);
    EXPECT_EQ(written(d).substr(before), "A#20B#23#28x#29");
    uint16_t s = 0x1234;
    swap16_in_place(s);
    EXPECT_EQ(s, 0x3412);
    uint32_t l = 0x12345678;
    swap32_in_place(l);
    EXPECT_EQ(l, 0x78563412u);
    close_document(d);
}

// A character shown one at a time in a font over a predefined CMap is written as the codes that
// CMap reads: UCS-2 for the Unicode CMaps, the bytes of the CMap's own code page for the others.
TEST(TextChars, CmapFontsWriteTheCodesOfTheirCmap)
{
    struct row {
        const char* font;
        const char* cmap;
        uint16_t ch;
        const char* code;
    };
    const row rows[] = {
        {"STSong-Light", "UniGB-UCS2-H", 0x4E2D, "<4E2D>"},
        {"STSong-Light", "UniGB-UCS2-H", 'A', "<0041>"},
        {"STSong-Light", "GBK-EUC-H", 0x4E2D, "<D6D0>"},
        {"STSong-Light", "GBK-EUC-H", 'A', "<41>"},
        {"STSong-Light", "GB-EUC-H", 0x6587, "<CEC4>"},
        {"MSung-Light", "ETen-B5-H", 0x4E2D, "<A4A4>"},
        {"HeiseiMin-W3", "90ms-RKSJ-H", 0x3042, "<82A0>"},
        {"HeiseiMin-W3", "EUC-H", 0x3042, "<A4A2>"},
        {"HeiseiMin-W3", "H", 0x3042, "<2422>"},
        {"HYSMyeongJo-Medium", "KSCms-UHC-H", 0xAC00, "<B0A1>"},
        {"HeiseiMin-W3", "UniJIS-UCS2-H", 0x3042, "<3042>"},
    };
    for (const auto& r : rows) {
        doc_ptr doc = open_doc(nullptr, 14);
        pdf_document* d = doc.get();
        int f = find_font(d, r.font, r.cmap, 0);
        ASSERT_GE(f, 0) << r.cmap;
        EXPECT_EQ(code_of(d, f, r.ch), r.code) << r.cmap << " U+" << std::hex << r.ch;
        EXPECT_TRUE(d->reports.empty()) << r.cmap;
        close_document(d);
    }
    // A character the CMap's code page lacks, or a CMap whose codes say nothing of characters.
    doc_ptr doc = open_doc(nullptr, 14);
    pdf_document* d = doc.get();
    int gbk = find_font(d, "STSong-Light", "GBK-EUC-H", 0);
    int identity = find_font(d, "STSong-Light", "Identity-H", 0);
    EXPECT_EQ(code_of(d, gbk, 0x0E01), "<3F>");
    EXPECT_EQ(code_of(d, identity, 0x4E2D), "<0000>");
    EXPECT_EQ(quillon::count_reports(d, ERROR_VALUE), 2);
    close_document(d);
}
