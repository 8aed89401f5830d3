/*
 * Tests the code-page layer: GetACP's choice from QUILLON_CODEPAGE and the locale variables,
 * code_page_of_locale's table, and conversions in both directions, including replacement of
 * unmappable or undefined characters, buffer-size queries and code pages that hold state. Tests
 * that change QUILLON_CODEPAGE either restore its old value by hand or use scoped_environment.
 */
#include "codepage.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "test_home.h"

namespace {
// Converts a single UTF-16 unit into an 8-byte buffer and returns exactly the bytes written; a
// failed call gives 0 and so an empty string.
std::string convert(UINT cp, char16_t ch, BOOL* used = nullptr)
{
    char out[8] = {};
    int n = WideCharToMultiByte(cp, 0, &ch, 1, out, sizeof out, nullptr, used);
    return std::string(out, static_cast<size_t>(n));
}
} // namespace

TEST(CodePage, AnsiCodePageComesFromTheEnvironment)
{
    const char* old = std::getenv("QUILLON_CODEPAGE");
    std::string saved = old ? old : "";
    unsetenv("QUILLON_CODEPAGE");
    // Holds only when the locale variables name a 1252 locale or none, since GetACP reads them
    // next.
    EXPECT_EQ(GetACP(), 1252u);
    setenv("QUILLON_CODEPAGE", "936", 1);
    EXPECT_EQ(GetACP(), 936u);
    // strtoul stops at the first letter, so the value is ignored and the locale decides again.
    setenv("QUILLON_CODEPAGE", "nonsense", 1);
    EXPECT_EQ(GetACP(), 1252u);
    if (old)
        setenv("QUILLON_CODEPAGE", saved.c_str(), 1);
    else
        unsetenv("QUILLON_CODEPAGE");
}

TEST(CodePage, AnsiCodePageFollowsTheLocale)
{
    // Each name exercises one branch: codesets and modifiers are cut off, only zh looks at the
    // territory and only sr at the modifier, and an unknown language such as "zhx" falls to 1252.
    const struct {
        const char* locale;
        UINT code_page;
    } cases[] = {
        {"zh_CN.UTF-8", 936},  {"zh_SG.GB2312", 936}, {"zh_TW.UTF-8", 950}, {"zh_HK.UTF-8", 950},
        {"ja_JP.UTF-8", 932},  {"ja_JP.eucJP", 932},  {"ko_KR.UTF-8", 949}, {"ru_RU.UTF-8", 1251},
        {"uk_UA.UTF-8", 1251}, {"bg_BG", 1251},       {"be_BY.UTF-8", 1251}, {"mk_MK.UTF-8", 1251},
        {"sr_RS.UTF-8", 1251}, {"sr_RS@latin", 1250}, {"pl_PL.UTF-8", 1250}, {"cs_CZ.UTF-8", 1250},
        {"hu_HU", 1250},       {"sk_SK", 1250},       {"sl_SI", 1250},       {"hr_HR", 1250},
        {"ro_RO", 1250},       {"el_GR.UTF-8", 1253}, {"tr_TR.UTF-8", 1254}, {"he_IL.UTF-8", 1255},
        {"ar_EG.UTF-8", 1256}, {"et_EE", 1257},       {"lv_LV", 1257},       {"lt_LT.UTF-8", 1257},
        {"vi_VN", 1258},       {"th_TH.UTF-8", 874},  {"de_DE.UTF-8", 1252}, {"en_US.UTF-8", 1252},
        {"fr_FR@euro", 1252},  {"C", 1252},           {"C.UTF-8", 1252},     {"POSIX", 1252},
        {"", 1252},            {"zhx_CN", 1252},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillon::code_page_of_locale(c.locale), c.code_page) << c.locale;

    // LC_ALL over LC_CTYPE over LANG, QUILLON_CODEPAGE over them all.
    quillon::scoped_environment env;
    env.set("QUILLON_CODEPAGE", nullptr);
    env.set("LC_ALL", nullptr);
    env.set("LC_CTYPE", nullptr);
    env.set("LANG", nullptr);
    EXPECT_EQ(GetACP(), 1252u);
    env.set("LANG", "ru_RU.UTF-8");
    EXPECT_EQ(GetACP(), 1251u);
    env.set("LC_CTYPE", "ja_JP.UTF-8");
    EXPECT_EQ(GetACP(), 932u);
    // An empty LC_ALL is skipped, so LC_CTYPE still decides.
    env.set("LC_ALL", "");
    EXPECT_EQ(GetACP(), 932u);
    env.set("LC_ALL", "zh_TW.UTF-8");
    EXPECT_EQ(GetACP(), 950u);
    // QUILLON_CODEPAGE wins even over a set LC_ALL.
    env.set("QUILLON_CODEPAGE", "1250");
    EXPECT_EQ(GetACP(), 1250u);
}

TEST(CodePage, ConvertsSingleAndDoubleByteCharactersWithoutPadding)
{
    EXPECT_EQ(convert(1252, u'A'), "A");
    EXPECT_EQ(convert(1252, u'\u20AC'), "\x80");
    EXPECT_EQ(convert(1252, u'\u017D'), "\x8E");
    EXPECT_EQ(convert(1252, u'\u00B5'), "\xB5");
    EXPECT_EQ(convert(936, u'\u4E2D'), "\xD6\xD0");
    EXPECT_EQ(convert(932, u'\u3042'), "\x82\xA0");
    EXPECT_EQ(convert(936, u'A'), "A");
}

TEST(CodePage, UnmappableCharacterBecomesTheDefaultCharacter)
{
    BOOL used = FALSE;
    EXPECT_EQ(convert(1252, u'\u4E2D', &used), "?");
    EXPECT_TRUE(used);
    char16_t text[] = u"a\u4E2Db";
    char out[8];
    // "*" replaces the middle character, which 1252 lacks; count 3 leaves out the NUL.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, 3, out, sizeof out, "*", nullptr), 3);
    EXPECT_EQ(std::string(out, 3), "a*b");
    // Count -1 takes the NUL too: three characters plus the NUL make 4 bytes, the lacking one
    // becoming a single "?".
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, -1, nullptr, 0, nullptr, nullptr), 4);
    // Three bytes are needed, so nothing is written and 0 comes back.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, 3, out, 2, nullptr, nullptr), 0);  // too small
    // iconv has no converter for that code page, so 0.
    EXPECT_EQ(WideCharToMultiByte(99999, 0, text, 3, out, sizeof out, nullptr, nullptr), 0);
}

TEST(CodePage, AnsiTextBecomesUtf8ForHostPrograms)
{
    const char* old = std::getenv("QUILLON_CODEPAGE");
    std::string saved = old ? old : "";
    const struct {
        const char* code_page;
        std::string ansi;
        std::string utf8;
    } cases[] = {
        {"1252", "plain; \"text\"\n", "plain; \"text\"\n"},
        {"1252", "R\xE9sum\xE9 \x80 \x8E", "R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xC5\xBD"},
        {"1252", "a\x81z", "a\xEF\xBF\xBDz"},  // a byte the code page leaves undefined
        {"1252", "", ""},
        {"936", "\xD6\xD0 A", "\xE4\xB8\xAD A"},
        {"936", "A\xD6", "A\xEF\xBF\xBD"},  // a double-byte character cut off at the end
    };
    // ansi_to_utf8 reads GetACP on every call, so each case sets its code page first.
    for (const auto& t : cases) {
        setenv("QUILLON_CODEPAGE", t.code_page, 1);
        EXPECT_EQ(quillon::ansi_to_utf8(t.ansi), t.utf8) << t.code_page << " " << t.ansi;
    }
    if (old)
        setenv("QUILLON_CODEPAGE", saved.c_str(), 1);
    else
        unsetenv("QUILLON_CODEPAGE");
}

TEST(CodePage, BytesOfACodePageBecomeUtf16)
{
    struct row {
        UINT cp;
        std::string bytes;
        std::u16string text;  // empty: refused
    };
    // An empty expected text stands for refusal, which MultiByteToWideChar reports as 0 units.
    const row rows[] = {
        {1251, "\xC6\xE8\xE7\xED\xFC", u"\u0416\u0438\u0437\u043D\u044C"},
        {1253, "\xE1\xE2\xE3", u"\u03B1\u03B2\u03B3"},
        {1250, "\xA3", u"\u0141"},
        {1252, "\x80", u"\u20AC"},
        {936, "\xCE\xC4\xC8\xAA", u"\u6587\u6CC9"},
        {936, "\xA8\xA6" "A", u"\u00E9A"},
        {936, "\xCE", u""},      // a lead byte without its trail byte
        {1253, "\xAA", u""},     // undefined in the code page
        {99999, "A", u""},       // unknown code page
    };
    for (const auto& r : rows) {
        char16_t out[16] = {};
        int n = MultiByteToWideChar(r.cp, 0, r.bytes.data(), int(r.bytes.size()), out, 16);
        EXPECT_EQ(std::u16string(out, size_t(n)), r.text) << r.cp << " " << r.bytes;
        // The size query is checked only for accepted rows, since a refused row gives 0 either
        // way.
        if (!r.text.empty()) {
            EXPECT_EQ(MultiByteToWideChar(r.cp, 0, r.bytes.data(), int(r.bytes.size()), nullptr, 0),
                      int(r.text.size()));
        }
    }
    char16_t small[1];
    EXPECT_EQ(MultiByteToWideChar(1251, 0, "\xC6\xE8", 2, small, 1), 0);  // does not fit
    // Filled with 1s so that a 0 in the third place proves the NUL was written: "ab" with count -1
    // is 3 units.
    char16_t with_nul[4] = {1, 1, 1, 1};
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", -1, with_nul, 4), 3);
    EXPECT_EQ(with_nul[2], 0);
}


// A code page that composes a letter with the marks after it (1255, 1258) gives its text's last
// letter too, also when an undefined byte follows it (which becomes U+FFFD after it).
TEST(CodePage, StatefulCodePagesKeepTheLastLetter)
{
    const struct {
        UINT code_page;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {1255, "\xE3\xE5\xE7\xE5\xFA", "\xD7\x93\xD7\x95\xD7\x97\xD7\x95\xD7\xAA"},  // דוחות
        {1255, "\xE3\xE5\xFA\xFF", "\xD7\x93\xD7\x95\xD7\xAA\xEF\xBF\xBD"},
        {1258, "H\xFDng \xF0\xF5", "H\xC6\xB0ng \xC4\x91\xC6\xA1"},  // Hưng đơ
    };
    for (const auto& c : cases) {
        quillon::scoped_environment env;
        // ansi_to_utf8 takes its code page from QUILLON_CODEPAGE through GetACP, so each case sets
        // it before converting.
        env.set("QUILLON_CODEPAGE", std::to_string(c.code_page).c_str());
        EXPECT_EQ(quillon::ansi_to_utf8(c.bytes), c.utf8) << c.code_page;
    }
}
