/*
 * Checks the table of 14 core font records: their order, encodings and encoding scheme names, a
 * few descriptor values of Times-Italic and Courier, and sample widths by code. Records are found
 * by name through a linear search. An unknown name throws std::runtime_error, which gtest reports
 * as a failure of the test that asked.
 */
#include "fonts/core_fonts.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {
const core_font_record& font(const char* name)
{
    for (const auto& f : core_fonts)
        if (std::strcmp(f.name, name) == 0)
            return f;
    throw std::runtime_error(name);
}
} // namespace

TEST(CoreFonts, FourteenRecordsInTableOrderWithTheirEncodings)
{
    const char* names[] = {"Courier-Bold", "Courier-BoldOblique", "Courier-Oblique", "Courier",
                           "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Helvetica",
                           "Symbol", "Times-Bold", "Times-BoldItalic", "Times-Italic", "Times-Roman",
                           "ZapfDingbats"};
    for (int i = 0; i < CORE_FONT_COUNT; ++i) {
        EXPECT_STREQ(core_fonts[i].name, names[i]);
        // Indices 8 and 13 are Symbol and ZapfDingbats, the two records that keep their built-in
        // encoding (-1) and the FontSpecific scheme; the other twelve use WinAnsi (0) and
        // AdobeStandardEncoding.
        bool symbolic = i == 8 || i == 13;
        EXPECT_EQ(core_fonts[i].encoding, symbolic ? -1 : 0) << names[i];
        EXPECT_STREQ(core_fonts[i].encoding_scheme, symbolic ? "FontSpecific" : "AdobeStandardEncoding");
    }
    const auto& ti = font("Times-Italic");
    EXPECT_EQ(ti.flags, 0x60);
    EXPECT_FLOAT_EQ(ti.italic_angle, -15.5f);
    EXPECT_EQ(ti.stem_v, 76);
    EXPECT_EQ(ti.stem_h, 32);
    const auto& c = font("Courier");
    EXPECT_EQ(c.fixed_pitch, 1);
    EXPECT_FLOAT_EQ(c.font_bbox[0], -23);
    EXPECT_FLOAT_EQ(c.font_bbox[2], 715);
}

TEST(CoreFonts, WidthsByWinAnsiCodeFromTheMetrics)
{
    // Each width is read by code from the record's widths array. Helvetica 127, 129 and 157 expect
    // the bullet's 350, and 128 expects 278 because the metrics have no Euro. Symbol 0 and 0xF0
    // expect 250, the same as its code 32. ZapfDingbats 0 and 0xFF expect 278.
    struct { const char* font; int code; int width; } cases[] = {
        {"Helvetica", 32, 278},   {"Helvetica", 'A', 667},  {"Helvetica", 0, 278},
        {"Helvetica", 127, 350},  {"Helvetica", 129, 350},  {"Helvetica", 157, 350},   // bullet
        {"Helvetica", 128, 278},  // no Euro in the metrics: width of space
        {"Helvetica", 142, 611},  {"Helvetica", 158, 500},  // Zcaron, zcaron
        {"Helvetica", 181, 556},  {"Helvetica", 160, 278},  {"Helvetica", 173, 333},  // mu, space, hyphen
        {"Helvetica", 0x92, 222}, // quoteright
        {"Times-Roman", 32, 250}, {"Times-Roman", 'W', 944}, {"Times-Roman", 0x97, 1000},
        {"Helvetica-Bold", 'A', 722},
        {"Courier", 'W', 600},    {"Courier-BoldOblique", 200, 600},
        {"Symbol", 32, 250},      {"Symbol", 0x61, 631},    {"Symbol", 0, 250}, {"Symbol", 0xF0, 250},
        {"ZapfDingbats", 0x21, 974}, {"ZapfDingbats", 0, 278}, {"ZapfDingbats", 0xFF, 278},
    };
    for (const auto& t : cases)
        EXPECT_EQ(font(t.font).widths[t.code], t.width) << t.font << " " << t.code;
}
