/*
 * Checks the glyph-list tables against their known first and last rows and counts, their strict
 * order, and both lookups on listed, unlisted and two-valued cases.
 */
#include "fonts/glyph_list.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(GlyphList, TablesHaveTheListsCountsAndEnds)
{
    EXPECT_STREQ(glyph_list_by_name[0].name, "A");
    EXPECT_EQ(glyph_list_by_name[0].unicode, 0x0041);
    EXPECT_STREQ(glyph_list_by_name[1].name, "AE");
    EXPECT_EQ(glyph_list_by_name[1].unicode, 0x00C6);
    EXPECT_STREQ(glyph_list_by_name[GLYPH_LIST_NAME_COUNT - 2].name, "zerosuperior");
    EXPECT_EQ(glyph_list_by_name[GLYPH_LIST_NAME_COUNT - 2].unicode, 0x2070);
    EXPECT_STREQ(glyph_list_by_name[GLYPH_LIST_NAME_COUNT - 1].name, "zeta");
    EXPECT_EQ(glyph_list_by_name[GLYPH_LIST_NAME_COUNT - 1].unicode, 0x03B6);

    const char* first[] = {"space", "exclam", "quotedbl"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(glyph_list_by_unicode[i].unicode, 0x20 + i);
        EXPECT_STREQ(glyph_list_by_unicode[i].name, first[i]);
    }
    const int n = GLYPH_LIST_UNICODE_COUNT;
    EXPECT_EQ(glyph_list_by_unicode[n - 3].unicode, 0xFB2B);
    EXPECT_STREQ(glyph_list_by_unicode[n - 3].name, "afii57695");
    EXPECT_EQ(glyph_list_by_unicode[n - 2].unicode, 0xFB35);
    EXPECT_STREQ(glyph_list_by_unicode[n - 2].name, "afii57723");
    EXPECT_EQ(glyph_list_by_unicode[n - 1].unicode, 0xFB4B);
    EXPECT_STREQ(glyph_list_by_unicode[n - 1].name, "afii57700");
}

// Strict order is what the binary searches rely on; the two loops after it look every row up and
// expect that row back, which also shows each Unicode value occurs once.
TEST(GlyphList, TablesAreStrictlySortedSoBinarySearchFindsEveryRow)
{
    for (int i = 1; i < GLYPH_LIST_NAME_COUNT; ++i)
        ASSERT_LT(std::strcmp(glyph_list_by_name[i - 1].name, glyph_list_by_name[i].name), 0) << i;
    for (int i = 1; i < GLYPH_LIST_UNICODE_COUNT; ++i)
        ASSERT_LT(glyph_list_by_unicode[i - 1].unicode, glyph_list_by_unicode[i].unicode) << i;
    for (const auto& row : glyph_list_by_name)
        ASSERT_EQ(glyph_name_to_unicode(nullptr, row.name), row.unicode) << row.name;
    for (const auto& row : glyph_list_by_unicode)
        ASSERT_STREQ(unicode_to_glyph_name(nullptr, row.unicode), row.name) << row.unicode;
}

TEST(GlyphList, NameToUnicode)
{
    // "Space" fails because the strcmp search is case-sensitive; "" and "0" sort before "A" and
    // "zzzz" after "zeta", so both ends of the search are reached.
    struct { const char* name; uint16_t value; } cases[] = {
        {"p", 0x0070}, {"Euro", 0x20AC}, {"afii10017", 0x0410}, {"space", 0x0020},
        {"dotlessj", 0xF6BE}, {"Aacutesmall", 0xF7E1}, {"zerooldstyle", 0xF730}, {"SF010000", 0x250C},
        {"mu", 0x03BC}, {"Delta", 0x0394}, {"Omega", 0x03A9}, {"fraction", 0x2044},
        {"Space", 0}, {"", 0}, {"notaglyph", 0}, {"zzzz", 0}, {"0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glyph_name_to_unicode(nullptr, c.name), c.value) << c.name;
    // A null name is caught before strcmp and gives 0.
    EXPECT_EQ(glyph_name_to_unicode(nullptr, nullptr), 0);
}

// Twelve names carry two values, which is why the Unicode table has 1051 rows against 1039 names;
// each value of such a name must lead back to it.
TEST(GlyphList, UnicodeToNameHoldsBothValuesOfTwelveNames)
{
    struct { uint16_t value; const char* name; } cases[] = {
        {0x0070, "p"}, {0x0020, "space"}, {0x00A0, "space"}, {0x002D, "hyphen"}, {0x00AD, "hyphen"},
        {0x00AF, "macron"}, {0x02C9, "macron"}, {0x00B7, "periodcentered"}, {0x2219, "periodcentered"},
        {0x015E, "Scedilla"}, {0xF6C1, "Scedilla"}, {0x015F, "scedilla"}, {0xF6C2, "scedilla"},
        {0x0162, "Tcommaaccent"}, {0x021A, "Tcommaaccent"}, {0x0163, "tcommaaccent"}, {0x021B, "tcommaaccent"},
        {0x0394, "Delta"}, {0x2206, "Delta"}, {0x03A9, "Omega"}, {0x2126, "Omega"},
        {0x03BC, "mu"}, {0x00B5, "mu"}, {0x2044, "fraction"}, {0x2215, "fraction"},
        {0x0100, "Amacron"}, {0xF6BE, "dotlessj"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(unicode_to_glyph_name(nullptr, c.value), c.name) << std::hex << c.value;
    // 0xFB4C lies just past the last row 0xFB4B, and 0x0000 and 0x001F lie before space, so misses
    // at both ends are covered.
    for (uint16_t missing : {0x0000, 0x001F, 0x0378, 0xFFFF, 0xFB4C})
        EXPECT_EQ(unicode_to_glyph_name(nullptr, missing), nullptr) << std::hex << missing;
}
