/*
 * Tests the Windows font calls against installed Liberation and WenQuanYi fonts. They cover
 * face-name resolution, GetFontData reads of plain and cut-out programs, the shared byte views,
 * the character set per code page, enumeration, and extraction from hand-built damaged
 * collections. They also cover face names in the ANSI code page and the fallback face for text a
 * face cannot show. The fixture points fontconfig at the test configuration and drops the cached
 * configuration before and after each test. Tests set QUILLON_CODEPAGE to choose the code page the
 * calls go by, so every test starts from the same lookup state.
 */
#include "gdi_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

class GdiFonts : public ::testing::Test {
protected:
    // The order matters: the variable must be set before reset_gdi_fonts, because the reset makes
    // the next lookup read QUILLON_FONTS_CONF afresh. The skip is needed because the expected file
    // names are fixed paths under /usr/share/fonts.
    void SetUp() override {
        // The third argument 1 overwrites any value already in the environment, so a configuration
        // set outside the test run is replaced by the one QUILLON_TEST_FONTS_CONF names.
        setenv("QUILLON_FONTS_CONF", QUILLON_TEST_FONTS_CONF, 1);
        // Some tests leave QUILLON_CODEPAGE set, for example to 936; clearing it here keeps one
        // test's code page from reaching the next.
        unsetenv("QUILLON_CODEPAGE");
        quillon::reset_gdi_fonts();
        if (!std::ifstream("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf") ||
            !std::ifstream("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"))
            GTEST_SKIP() << "needs fonts-liberation2 and fonts-wqy-zenhei";
    }
    // Resetting again afterwards keeps one test's cached configuration and fonts out of the
    // following test.
    void TearDown() override { quillon::reset_gdi_fonts(); }
};

// Value-initialising zeroes every field, so weight is 0 and italic is off. Because strncpy copies
// at most LF_FACESIZE - 1 = 31 bytes, the last byte stays zero and a longer name is cut but still
// terminated.
LOGFONTA logfont(const char* face) {
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// With no '/' in the path, rfind returns npos, and npos + 1 wraps to 0, so the whole string comes
// back.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Reads a big-endian 32-bit value as font files store them: bytes 5F 0F 3C F5 give 0x5F0F3CF5.
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

// The rows check case-insensitive matching, style suffixes, weight 700 choosing the bold file,
// aliases landing on Liberation faces, and SimSun landing on the WenQuanYi collection. An empty or
// unknown name must fail.
TEST_F(GdiFonts, ResolvesWindowsFaceNames) {
    struct row {
        const char* face;
        LONG weight;
        const char* file;  // nullptr: no such font
    };
    const row rows[] = {
        {"Arial", 0, "LiberationSans-Regular.ttf"},
        {"arial", 0, "LiberationSans-Regular.ttf"},
        {"Arial,Bold", 0, "LiberationSans-Bold.ttf"},
        {"Arial,Italic", 0, "LiberationSans-Italic.ttf"},
        {"Arial,BoldItalic", 0, "LiberationSans-BoldItalic.ttf"},
        {"Arial", 700, "LiberationSans-Bold.ttf"},
        {"Times New Roman", 0, "LiberationSerif-Regular.ttf"},
        {"Courier New", 0, "LiberationMono-Regular.ttf"},
        {"Liberation Mono,Bold", 0, "LiberationMono-Bold.ttf"},
        {"SimSun", 0, "wqy-zenhei.ttc"},
        {"No Such Font", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto& r : rows) {
        std::string file;
        // Starting at -1 means a success that never sets the index shows up as a failure of the
        // index check.
        int index = -1;
        bool ok = quillon::resolve_font_face(r.face, r.weight, false, file, index);
        EXPECT_EQ(ok, r.file != nullptr) << r.face;
        // Testing r.file as well keeps base_name from being compared with a null pointer when a
        // "no such font" row unexpectedly succeeds.
        if (ok && r.file) {
            EXPECT_EQ(base_name(file), r.file) << r.face;
            EXPECT_EQ(index, 0) << r.face;
        }
    }
}

TEST_F(GdiFonts, CollectionMemberIsCutOutAsStandaloneFont) {
    LOGFONTA lf = logfont("SimSun");
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    // A fresh context has no font yet, so the first selection returns nullptr; selecting the same
    // font again at the end returns that font.
    EXPECT_EQ(SelectObject(dc, font), nullptr);

    // With no buffer and size 0, the call only reports the size of the whole program, which sizes
    // the vector for the real read.
    DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
    ASSERT_NE(size, GDI_ERROR);
    std::vector<uint8_t> whole(size);
    ASSERT_EQ(GetFontData(dc, 0, 0, whole.data(), size), size);
    // 00 01 00 00 is the TrueType version tag, so the cut-out starts with a plain font directory
    // rather than the collection header.
    static const uint8_t truetype[4] = {0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(whole.data(), truetype, 4), 0);
    // Every table lies inside the cut-out font.
    uint16_t n = uint16_t((whole[4] << 8) | whole[5]);
    ASSERT_GT(n, 8);
    for (uint16_t i = 0; i < n; ++i) {
        uint32_t off = be32(&whole[12 + i * 16u + 8]), len = be32(&whole[12 + i * 16u + 12]);
        // Widening to 64 bits keeps offset + length from wrapping around in 32 bits.
        EXPECT_LE(uint64_t(off) + len, whole.size());
    }
    std::ifstream f("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", std::ios::binary | std::ios::ate);
    // A program smaller than the .ttc file shows that only one member's tables were copied out.
    EXPECT_LT(size, uint64_t(f.tellg()));

    // A table read is a slice of the font; partial reads honour size and offset.
    DWORD head_len = GetFontData(dc, gdi_table_tag("head"), 0, nullptr, 0);
    // head is 54 bytes long, so a read at 12 gets all 8 bytes (magicNumber), and a read at 50 gets
    // only 54 - 50 = 4. A read at 55 lies past the end and gives GDI_ERROR, as does asking for a
    // table the font lacks.
    ASSERT_EQ(head_len, 54u);
    uint8_t head[8];
    ASSERT_EQ(GetFontData(dc, gdi_table_tag("head"), 12, head, sizeof head), 8u);
    EXPECT_EQ(be32(head), 0x5F0F3CF5u);  // magicNumber
    EXPECT_EQ(GetFontData(dc, gdi_table_tag("head"), 50, head, sizeof head), 4u);
    EXPECT_EQ(GetFontData(dc, gdi_table_tag("head"), 55, head, sizeof head), GDI_ERROR);
    EXPECT_EQ(GetFontData(dc, gdi_table_tag("CFF "), 0, nullptr, 0), GDI_ERROR);

    EXPECT_EQ(SelectObject(dc, font), font);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
}

// Opening at the end lets tellg give the file size; the seek back to 0 is needed before reading,
// or the read would start at the end.
std::vector<uint8_t> file_bytes(const char* path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(size_t(f.tellg()));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// The expected bytes come from extract_font_program on the file itself, independently of
// GetFontData. For the collection row, share_font_program must refuse, while share_font_tables
// must still work.
TEST_F(GdiFonts, ProgramsAreTheBytesCutOutOfTheirFilesAndShared) {
    struct row {
        const char* face;
        const char* file;
        bool member;  // of a collection: assembled, not shared whole
    };
    const row rows[] = {
        {"Arial", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", false},
        {"SimSun", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.face);
        std::vector<uint8_t> expected;
        const std::vector<uint8_t> file = file_bytes(r.file);
        ASSERT_TRUE(quillon::extract_font_program(file.data(), file.size(), 0, expected));
        LOGFONTA lf = logfont(r.face);
        HFONT font = CreateFontIndirectA(&lf);
        ASSERT_NE(font, nullptr);
        HDC dc = GetDC(nullptr);
        SelectObject(dc, font);

        // The whole program, and pieces of it that start and end anywhere.
        ASSERT_EQ(GetFontData(dc, 0, 0, nullptr, 0), expected.size());
        // The 0xAA fill makes any byte the call skips, such as padding between tables, differ from
        // the expected program.
        std::vector<uint8_t> whole(expected.size(), 0xAA);  // padding must be written, not left
        ASSERT_EQ(GetFontData(dc, 0, 0, whole.data(), DWORD(whole.size())), whole.size());
        EXPECT_TRUE(whole == expected);
        // Offsets 11, 12 and 13 straddle the end of the 12-byte header. The last offset leaves 5
        // bytes, so that read is short: n = min(777, 5) = 5.
        for (DWORD offset : {0u, 1u, 11u, 12u, 13u, 200u, 1001u, DWORD(expected.size() - 5)}) {
            uint8_t piece[777];
            std::memset(piece, 0xAA, sizeof piece);
            const DWORD n = GetFontData(dc, 0, offset, piece, sizeof piece);
            ASSERT_EQ(n, std::min<size_t>(sizeof piece, expected.size() - offset)) << offset;
            EXPECT_EQ(std::memcmp(piece, expected.data() + offset, n), 0) << offset;
        }

        quillon::shared_font_bytes program, tables;
        ASSERT_EQ(quillon::share_font_program(dc, program), !r.member);
        if (!r.member) {
            EXPECT_TRUE(std::equal(program.data, program.data + program.size, expected.begin(), expected.end()));
        }
        // The tables view: every table of the directory at its start is where it says.
        ASSERT_TRUE(quillon::share_font_tables(dc, tables));
        ASSERT_GE(tables.size, 12u);
        // The view's directory starts with the same version tag as the standalone program.
        EXPECT_EQ(std::memcmp(tables.data, expected.data(), 4), 0);
        const size_t n = size_t(tables.data[4] << 8 | tables.data[5]);
        ASSERT_GT(n, 8u);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* d = tables.data + 12 + i * 16;
            const DWORD tag = gdi_table_tag(reinterpret_cast<const char*>(d));
            const uint32_t off = be32(d + 8), len = be32(d + 12);
            ASSERT_LE(uint64_t(off) + len, tables.size);
            std::vector<uint8_t> table(len);
            ASSERT_EQ(GetFontData(dc, tag, 0, table.data(), len), len);
            EXPECT_EQ(std::memcmp(tables.data + off, table.data(), len), 0) << std::string(reinterpret_cast<const char*>(d), 4);
        }
        // The bytes outlive the font, the context and the cache.
        ReleaseDC(nullptr, dc);
        DeleteObject(font);
        quillon::reset_gdi_fonts();
        EXPECT_EQ(std::memcmp(tables.data, expected.data(), 4), 0);
    }
}

// A null or unknown LOGFONT gives no font. A context with nothing selected, or no context at all,
// gives GDI_ERROR, DEFAULT_CHARSET and false from both share calls.
TEST_F(GdiFonts, NothingSelectedOrUnknownFace) {
    LOGFONTA lf = logfont("No Such Font");
    EXPECT_EQ(CreateFontIndirectA(&lf), nullptr);
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetFontData(dc, 0, 0, nullptr, 0), GDI_ERROR);
    EXPECT_EQ(GetFontData(nullptr, 0, 0, nullptr, 0), GDI_ERROR);
    EXPECT_EQ(GetTextCharset(dc), DEFAULT_CHARSET);
    quillon::shared_font_bytes shared;
    EXPECT_FALSE(quillon::share_font_program(dc, shared));
    EXPECT_FALSE(quillon::share_font_tables(dc, shared));
    EXPECT_FALSE(quillon::share_font_tables(nullptr, shared));
    ReleaseDC(nullptr, dc);
}

// Under 936, 950 and 932 the collection covers each code page, so its set follows the page. Arial
// under 936 lacks that page and reports ANSI_CHARSET, the first set its code-page ranges name.
TEST_F(GdiFonts, CharacterSetFollowsTheCodePage) {
    struct row {
        const char* face;
        const char* codepage;
        int charset;
    };
    const row rows[] = {
        {"Arial", nullptr, ANSI_CHARSET},
        {"SimSun", nullptr, ANSI_CHARSET},
        {"SimSun", "936", GB2312_CHARSET},
        {"SimSun", "950", CHINESEBIG5_CHARSET},
        {"SimSun", "932", SHIFTJIS_CHARSET},
        {"Arial", "936", ANSI_CHARSET},
    };
    for (const auto& r : rows) {
        // Each row sets or clears the variable itself, so the previous row's code page never
        // carries over.
        if (r.codepage)
            setenv("QUILLON_CODEPAGE", r.codepage, 1);
        else
            unsetenv("QUILLON_CODEPAGE");
        LOGFONTA lf = logfont(r.face);
        HFONT font = CreateFontIndirectA(&lf);
        ASSERT_NE(font, nullptr);
        HDC dc = GetDC(nullptr);
        SelectObject(dc, font);
        EXPECT_EQ(GetTextCharset(dc), r.charset) << r.face << " " << (r.codepage ? r.codepage : "-");
        ReleaseDC(nullptr, dc);
        DeleteObject(font);
    }
}

// The lambdas capture nothing, so they convert to FONTENUMPROCA; state therefore travels through
// the LPARAM as a pointer.
TEST_F(GdiFonts, EnumeratesFamiliesAndStyles) {
    std::set<std::string> families;
    auto collect = [](const LOGFONTA* lf, const TEXTMETRICA*, DWORD type, LPARAM data) -> int {
        EXPECT_EQ(type, TRUETYPE_FONTTYPE);
        reinterpret_cast<std::set<std::string>*>(data)->insert(lf->lfFaceName);
        return 1;
    };
    // collect always returns 1, so enumeration runs to the end and its last return value, 1, comes
    // back.
    EXPECT_EQ(EnumFontFamiliesA(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&families)), 1);
    EXPECT_TRUE(families.count("Liberation Sans"));
    EXPECT_TRUE(families.count("WenQuanYi Zen Hei"));

    int styles = 0;
    auto count = [](const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM data) -> int {
        ++*reinterpret_cast<int*>(data);
        return 1;
    };
    EnumFontFamiliesA(nullptr, "Liberation Sans", count, reinterpret_cast<LPARAM>(&styles));
    // Liberation Sans has regular, bold, italic and bold italic files, the four styles the first
    // test resolves.
    EXPECT_EQ(styles, 4);
    int calls = 0;
    auto stop = [](const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM data) -> int {
        ++*reinterpret_cast<int*>(data);
        return 0;
    };
    // A callback that returns 0 ends enumeration after its first call, and that 0 is what
    // EnumFontFamiliesA returns.
    EXPECT_EQ(EnumFontFamiliesA(nullptr, nullptr, stop, reinterpret_cast<LPARAM>(&calls)), 0);
    EXPECT_EQ(calls, 1);
}

// The collection is built by hand: a 16-byte header ('ttcf', version 1.0, one member at offset
// 16), the member's 12-byte directory with two tables, two 16-byte records at 28 and 44, and table
// data from byte 60. That makes 68 bytes in all.
TEST(GdiFontPrograms, DamagedCollectionsAreRefused) {
    // A collection of one member with two tables.
    std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    std::vector<uint8_t> member = {0, 1, 0, 0, 0, 2, 0, 32, 0, 1, 0, 0};
    ttc.insert(ttc.end(), member.begin(), member.end());
    auto row = [&](const char* tag, uint32_t off, uint32_t len) {
        ttc.insert(ttc.end(), tag, tag + 4);
        for (int i = 0; i < 4; ++i) ttc.push_back(0);
        for (uint32_t v : {off, len})
            for (int s = 24; s >= 0; s -= 8) ttc.push_back(uint8_t(v >> s));
    };
    // Table aaaa is 3 bytes at 60 and bbbb is 4 bytes at 64; byte 63, the 0 in the data below,
    // pads aaaa to four bytes.
    row("aaaa", 60, 3);
    row("bbbb", 64, 4);
    ttc.insert(ttc.end(), {1, 2, 3, 0, 4, 5, 6, 7});
    std::vector<uint8_t> out;
    ASSERT_TRUE(quillon::extract_font_program(ttc.data(), ttc.size(), 0, out));
    // The cut-out has a 12-byte header and 32 bytes of records, then aaaa padded to 4 bytes at 44
    // and bbbb at 48. out[44] is aaaa's first byte and out[51] is bbbb's last.
    ASSERT_EQ(out.size(), 12u + 32 + 4 + 4);
    EXPECT_EQ(be32(&out[12 + 8]), 44u);
    EXPECT_EQ(be32(&out[28 + 8]), 48u);
    EXPECT_EQ(out[44], 1);
    EXPECT_EQ(out[51], 7);

    EXPECT_FALSE(quillon::extract_font_program(ttc.data(), ttc.size(), 1, out));  // no member 1
    // The cuts end inside the collection header (0, 11, 15), inside the member directory (20),
    // inside the records (40), and one byte short of bbbb's end.
    for (size_t cut : {size_t(0), size_t(11), size_t(15), size_t(20), size_t(40), ttc.size() - 1})
        EXPECT_FALSE(quillon::extract_font_program(ttc.data(), cut, 0, out)) << cut;
    std::vector<uint8_t> huge = ttc;
    // Byte 21 is the low byte of the member's numTables; raising it asks for more 16-byte records
    // than the 68-byte buffer holds.
    huge[5 + 16] = 0xFF;  // numTables 0x2FF... runs past the end
    EXPECT_FALSE(quillon::extract_font_program(huge.data(), huge.size(), 0, out));
    std::vector<uint8_t> far = ttc;
    // Byte 36 is the high byte of aaaa's offset, which turns 60 into 0x7F00003C.
    far[16 + 12 + 8] = 0x7F;  // first table offset far outside
    EXPECT_FALSE(quillon::extract_font_program(far.data(), far.size(), 0, out));
    // A plain font has only member 0.
    EXPECT_TRUE(quillon::extract_font_program(member.data(), member.size(), 0, out));
    EXPECT_FALSE(quillon::extract_font_program(member.data(), member.size(), 1, out));
}

// Face names come in the ANSI code page: a localized name in GBK bytes under
// code page 936 finds its family, for creating a font and for enumerating it.
TEST_F(GdiFonts, FaceNamesInTheAnsiCodePage) {
    const char* gbk = "\xCE\xC4\xC8\xAA\xE6\xE4\xD5\xFD\xBA\xDA";  // the family's Chinese name
    // The code page has to be set before the lookup, because the face-name bytes are read as text
    // of the code page in force at each call.
    setenv("QUILLON_CODEPAGE", "936", 1);
    std::string file;
    int index = -1;
    ASSERT_TRUE(quillon::resolve_font_face(gbk, 0, false, file, index));
    EXPECT_EQ(base_name(file), "wqy-zenhei.ttc");
    LOGFONTA lf = logfont(gbk);
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);
    DeleteObject(font);
    int styles = 0;
    auto count = [](const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM data) -> int {
        ++*reinterpret_cast<int*>(data);
        return 1;
    };
    EnumFontFamiliesA(nullptr, gbk, count, reinterpret_cast<LPARAM>(&styles));
    EXPECT_GE(styles, 1);
    // Under another code page the same bytes are other letters.
    setenv("QUILLON_CODEPAGE", "1252", 1);
    EXPECT_FALSE(quillon::resolve_font_face(gbk, 0, false, file, index));
    // Names handed out are in the code page too: none holds bytes that are not
    // ANSI text (fontconfig's names are UTF-8).
    std::set<std::string> families;
    auto collect = [](const LOGFONTA* f, const TEXTMETRICA*, DWORD, LPARAM data) -> int {
        reinterpret_cast<std::set<std::string>*>(data)->insert(f->lfFaceName);
        return 1;
    };
    setenv("QUILLON_CODEPAGE", "936", 1);
    EnumFontFamiliesA(nullptr, gbk, collect, reinterpret_cast<LPARAM>(&families));
    // Enumerating under 936 gives the family's name back in GBK, byte for byte the name that was
    // asked for, and no other family.
    EXPECT_EQ(families, (std::set<std::string>{gbk}));
}

// Every family that enumeration lists can be created, and a family whose best
// match is a Type 1 file is created from its OpenType face.
TEST_F(GdiFonts, EnumeratedFamiliesCanBeCreated) {
    if (!std::ifstream("/usr/share/fonts/type1/urw-base35/NimbusSansNarrow-Regular.t1") ||
        !std::ifstream("/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Regular.otf"))
        GTEST_SKIP() << "needs fonts-urw-base35";
    std::set<std::string> families;
    auto collect = [](const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM data) -> int {
        reinterpret_cast<std::set<std::string>*>(data)->insert(lf->lfFaceName);
        return 1;
    };
    EnumFontFamiliesA(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&families));
    EXPECT_TRUE(families.count("Nimbus Sans Narrow"));
    for (const std::string& family : families) {
        LOGFONTA lf = logfont(family.c_str());
        HFONT font = CreateFontIndirectA(&lf);
        EXPECT_NE(font, nullptr) << family;
        if (font)
            DeleteObject(font);
    }
    std::string file;
    int index = -1;
    // The family has both a .t1 and an .otf file in the paths checked above; resolution must pick
    // the OpenType one.
    ASSERT_TRUE(quillon::resolve_font_face("Nimbus Sans Narrow", 0, false, file, index));
    EXPECT_EQ(base_name(file), "NimbusSansNarrow-Regular.otf");
}

// A face that lacks the script of the code page and a character of the text gives way to the
// monospace face fontconfig chooses for the code page's language; a face that holds the script
// or the characters, or text the code page has no face for, keeps its face.
TEST_F(GdiFonts, AFaceLackingTheCodePagesScriptFallsBackToItsLanguagesFace) {
    const struct {
        const char* code_page;
        const char* face;
        std::u16string text;
        const char* chosen;
    } cases[] = {
        {"936", "Arial", u"\u8349\u7A3F", "Noto Sans Mono CJK SC"},
        {"936", "Arial", u"draft", "Arial"},                    // Arial holds every character
        {"936", "SimSun", u"\u8349\u7A3F", "SimSun"},            // a Chinese face holds the script
        {"932", "Times New Roman", u"\u793E\u5916\u79D8", "Noto Sans Mono CJK JP"},
        {"949", "Arial", u"\uCD08\uC548", "Noto Sans Mono CJK KR"},
        {"1256", "Courier New", u"\u0633\u0644\u0627\u0645", "DejaVu Sans Mono"},
        {"874", "Courier New", u"\u0E44\u0E17\u0E22", "Tlwg Mono"},
        {"1255", "Courier New", u"\u05E9\u05DC\u05D5\u05DD", "Courier New"},  // Liberation Mono holds Hebrew
        {"1252", "Arial", u"\u8349\u7A3F", "Arial"},           // no face of 1252's script holds them
        {"936", "No Such Face", u"\u8349\u7A3F", "No Such Face"},
    };
    // Each case sets its own code page; the variable is cleared afterwards so the cases' last page
    // does not stay in the environment.
    for (const auto& c : cases) {
        setenv("QUILLON_CODEPAGE", c.code_page, 1);
        EXPECT_EQ(quillon::face_for_characters(c.face, c.text), c.chosen) << c.code_page << " " << c.face;
    }
    unsetenv("QUILLON_CODEPAGE");
}
