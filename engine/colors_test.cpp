/*
 * Drives the colour layer through its public setters and checks the exact operator text each call
 * appends, taken between a mark and since. The cases cover which repeated or invalid colours write
 * nothing, how save and restore bring back the cached colour, spot spaces, and tiling patterns
 * defined in document scope before a page uses them. Other tests check the names written into the
 * finished file, and read pixels of its rendering at chosen points, both with and without
 * encryption.
 */
#include "colors.h"

#include <gtest/gtest.h>

#include "content_testing.h"
#include "fonts/font_table.h"
#include "parameters.h"
#include "pdf_check.h"
#include "security.h"

using namespace content_testing;

namespace {

// The steps run in order on one page, so what each one writes depends on the fill and stroke that
// the steps before it left cached.
TEST(Colors, CachingRules) {
    struct step {
        const char* target;
        const char* space;
        double c1, c2, c3, c4;
        const char* written;
    };
    // The second step writes nothing because gray 0.2 equals the fill already cached from the
    // equal RGB triple, and the fourth repeats the red on both sides. A CMYK component of
    // 1.0000149 is still written as 1. The out-of-range 1.5, the negative gray, the unknown target
    // and the empty or unknown space each write nothing.
    const step steps[] = {
        {"fill", "rgb", 0.2, 0.2, 0.2, 0, "0.2 g "},  // equal RGB is gray
        {"fill", "gray", 0.2, 0, 0, 0, ""},
        {"both", "rgb", 1, 0, 0, 0, "1 0 0 rg 1 0 0 RG "},
        {"both", "rgb", 1, 0, 0, 0, ""},
        {"stroke", "cmyk", 0, 1.5, 0, 0, ""},  // out of range: nothing
        {"stroke", "cmyk", 0, 1.0000149, 0, 0.5, "0 1 0 0.5 K "},
        {"fill", "gray", -0.1, 0, 0, 0, ""},
        {"fill", "rgb", 1, 2, 0, 0, ""},
        {"middle", "gray", 0.5, 0, 0, 0, ""},
        {"fill", "", 0.5, 0, 0, 0, ""},
        {"fill", "hsv", 0.5, 0, 0, 0, ""},
        {"fill", "gray", 0, 0, 0, 0, "0 g "},
    };
    open_page p;
    for (const step& s : steps) {
        // The mark holds the output position, so since returns only the text that this one call
        // appended.
        const size_t m = mark(p.doc);
        set_color(p.doc, s.target, s.space, s.c1, s.c2, s.c3, s.c4);
        EXPECT_EQ(since(p.doc, m), s.written) << s.target << " " << s.space << " " << s.c1;
    }
}

// The blue cached before q must be known again after Q. Setting blue after the restore therefore
// writes nothing, and only the red set inside the pair appears.
TEST(Colors, RestoreBringsBackTheSavedColour) {
    open_page p;
    set_fill_rgb(p.doc, 0, 0, 1);
    const size_t m = mark(p.doc);
    save_graphics_state(p.doc);
    set_fill_rgb(p.doc, 1, 0, 0);
    restore_graphics_state(p.doc);
    set_fill_rgb(p.doc, 0, 0, 1);
    EXPECT_EQ(since(p.doc, m), "q 1 0 0 rg Q ");
}

// With an output file open but no page, set_color still changes the stored fill kind, yet it
// appends no operator.
TEST(Colors, DocumentScopeStoresWithoutWriting) {
    pdf_document* doc = new_document();
    doc->compression_level = 0;
    ASSERT_EQ(open_output_file(doc, nullptr), 1);
    const size_t m = mark(doc);
    set_color(doc, "fill", "rgb", 1, 0, 0, 0);
    EXPECT_EQ(since(doc, m), "");
    EXPECT_EQ(current_colors(doc).fill.kind, CS_DEVICE_RGB);
    size_t n = 0;
    get_output_buffer(doc, &n);
    delete_document(doc);
}

// The spot space is taken over the current red fill. Repeating the spot on both sides writes
// nothing, while changing only the stroke tint writes the stroke pair alone.
TEST(Colors, SpotColoursAreComparedPerSide) {
    open_page p;
    set_fill_rgb(p.doc, 1, 0, 0);
    // The first row added is index 0, and the operators name it CS0.
    ASSERT_EQ(add_colorspace(p.doc, CS_SEPARATION, "Brand Red"), 0);
    size_t m = mark(p.doc);
    set_color(p.doc, "both", "spot", 0, 0.5, 0, 0);
    EXPECT_EQ(since(p.doc, m), "/CS0 cs 0.5 scn /CS0 CS 0.5 SCN ");
    m = mark(p.doc);
    set_color(p.doc, "both", "spot", 0, 0.5, 0, 0);
    set_color(p.doc, "fill", "spot", 3, 0.5, 0, 0);  // no such space
    set_color(p.doc, "fill", "spot", 0, 1.5, 0, 0);  // tint out of range
    EXPECT_EQ(since(p.doc, m), "");
    set_color(p.doc, "stroke", "spot", 0, 1, 0, 0);
    // The mark still stands before the repeated and refused calls, so this text also shows that
    // those calls wrote nothing.
    EXPECT_EQ(since(p.doc, m), "/CS0 CS 1 SCN ");
    // A kind other than Pattern or Separation is refused with -1 and leaves a system error report.
    EXPECT_EQ(add_colorspace(p.doc, CS_INDEXED, "x"), -1);
    EXPECT_TRUE(has_report(p.doc, ERROR_SYSTEM));
}

// A name holds no NUL byte: a spot name given as UTF-16 is written as the UTF-8 of its text.
TEST(Colors, Utf16SpotNamesAreWrittenAsUtf8Names) {
    const std::string path = quillon::test_output_path("content/utf16_spot.pdf");
    open_page p(path);
    const char name[] = "\xFE\xFF\x00R\x00\xF6\x00t\x00 \x8D\x64\x00\x00";  // "Röt 赤"
    set_fill_rgb(p.doc, 1, 0, 0);
    // sizeof counts the whole array, including the NUL that ends the literal, so the _len form
    // receives an explicit byte count.
    ASSERT_EQ(add_colorspace_len(p.doc, CS_SEPARATION, name, sizeof name), 0);
    set_color(p.doc, "fill", "spot", 0, 1, 0, 0);
    add_rectangle(p.doc, 0, 0, 50, 50);
    fill_path(p.doc);
    p.finish();
    quillon::expect_valid_pdf(path, 1);
    // The name is matched in its written form, with non-ASCII bytes and the blank escaped as #
    // plus two hex digits, followed by DeviceRGB taken from the red fill.
    EXPECT_NE(quillon::read_file(path).find("[/Separation/R#C3#B6t#20#E8#B5#A4 /DeviceRGB"), std::string::npos);
}

// Patterns are defined in document scope, so the open page is ended first and a new page is begun
// after end_pattern.
TEST(Colors, UncolouredPatternOperandsAndTheNextColour) {
    open_page p;
    end_page(p.doc);
    const int cell = begin_pattern(p.doc, 10, 10, 10, 10, 2);
    ASSERT_EQ(cell, 0);
    add_rectangle(p.doc, 0, 0, 5, 5);
    fill_path(p.doc);
    end_pattern(p.doc);
    begin_page(p.doc, 100, 100);
    set_color(p.doc, "fill", "gray", 0.5, 0, 0, 0);
    size_t m = mark(p.doc);
    set_color(p.doc, "fill", "pattern", 0, 0, 0, 0);
    // Over the gray fill, the uncoloured pattern gets a new pattern space CS0, with the gray 0.5
    // given as its operand ahead of /P0.
    EXPECT_EQ(since(p.doc, m), "/CS0 cs 0.5/P0 scn ");
    // The pattern is in force: the same gray must be written again to replace it.
    m = mark(p.doc);
    set_color(p.doc, "fill", "gray", 0.5, 0, 0, 0);
    EXPECT_EQ(since(p.doc, m), "0.5 g ");
    // The stroke side is painted in the stroke colour, over a space of that colour's kind.
    set_color(p.doc, "stroke", "rgb", 1, 0, 0, 0);
    m = mark(p.doc);
    set_color(p.doc, "stroke", "pattern", 0, 0, 0, 0);
    // Over the red stroke a second space, CS1, is created, so each base colour kind gets its own
    // pattern space row.
    EXPECT_EQ(since(p.doc, m), "/CS1 CS 1 0 0/P0 SCN ");
    EXPECT_EQ(p.doc->colors.colorspaces[1].base.kind, CS_DEVICE_RGB);
    EXPECT_EQ(p.doc->colors.colorspaces[0].base.kind, CS_DEVICE_GRAY);
    // Not over a spot colour, and never a pattern that does not exist.
    ASSERT_EQ(add_colorspace(p.doc, CS_SEPARATION, "Spot"), 2);
    set_color(p.doc, "fill", "spot", 2, 1, 0, 0);
    m = mark(p.doc);
    set_color(p.doc, "fill", "pattern", 0, 0, 0, 0);
    set_color(p.doc, "fill", "pattern", 5, 0, 0, 0);
    set_color(p.doc, "fill", "pattern", -1, 0, 0, 0);
    // Each of the three pattern calls writes nothing: one over a spot fill, one for index 5 and
    // one for -1.
    EXPECT_EQ(since(p.doc, m), "");
}

// Turning compression off inside an open pattern changes the document's level, but the stream
// already begun keeps its compression. The render then checks that the pattern still paints.
TEST(Colors, CompressionChangeInsideAPatternKeepsItsStreamWhole) {
    const std::string path = quillon::test_output_path("content/pattern_compress.pdf");
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    ASSERT_EQ(begin_pattern(doc, 20, 20, 20, 20, 1), 0);
    set_fill_rgb(doc, 0, 0, 1);
    set_value(doc, "compress", 0);  // the open pattern stream stays compressed
    add_rectangle(doc, 0, 0, 10, 10);
    fill_path(doc);
    end_pattern(doc);
    EXPECT_EQ(doc->compression_level, 0);
    begin_page(doc, 40, 40);
    set_color(doc, "fill", "pattern", 0, 0, 0, 0);
    add_rectangle(doc, 0, 0, 40, 40);
    fill_path(doc);
    end_page(doc);
    close_document(doc);
    delete_document(doc);
    quillon::expect_valid_pdf(path, 1);
    const image img = render(path, 72);
    // With a 20-point step, each cell's square covers 0 to 10. The point (5,5) lies in the first
    // square, (25,25) in the next one and (15,15) in the gap between them.
    EXPECT_TRUE(near(img.at_point(5, 5, 72), 0, 0, 255)) << img.at_point(5, 5, 72);
    EXPECT_TRUE(near(img.at_point(15, 15, 72), 255, 255, 255)) << img.at_point(15, 15, 72);
    EXPECT_TRUE(near(img.at_point(25, 25, 72), 0, 0, 255)) << img.at_point(25, 25, 72);
}

TEST(Colors, APatternCellWithTextNamesItsFont) {
    const std::string path = quillon::test_output_path("content/pattern_text.pdf");
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    const int font = find_font(doc, "Helvetica", "winansi", 0);
    ASSERT_EQ(begin_pattern(doc, 30, 30, 30, 30, 1), 0);
    set_fill_rgb(doc, 1, 0, 0);
    set_text_position(doc, 2, 10);
    set_font(doc, font, 20);
    show_text(doc, "X");
    end_pattern(doc);
    begin_page(doc, 90, 90);
    set_color(doc, "fill", "pattern", 0, 0, 0, 0);
    add_rectangle(doc, 0, 0, 90, 90);
    fill_path(doc);
    end_page(doc);
    close_document(doc);
    delete_document(doc);
    quillon::expect_valid_pdf(path, 1);
    // More than 50 inked pixels at 36 dpi shows that the X drawn inside the cell was found with
    // its font and painted.
    EXPECT_GT(render(path, 36).inked(), 50);
}

// The helper is declared ahead of the two tests so that the plain and the encrypted runs share one
// body and the same expectations.
void draw_colours(const std::string& path, bool encrypted);

TEST(Colors, RenderedColoursSpotsAndPatterns) { draw_colours(quillon::test_output_path("content/colours.pdf"), false); }

TEST(Colors, RenderedColoursOfAnEncryptedFile) {
    draw_colours(quillon::test_output_path("content/colours_encrypted.pdf"), true);
}

void draw_colours(const std::string& path, bool encrypted) {
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    if (encrypted) {
        ASSERT_EQ(set_security(doc, 1, -4, 16, "owner", ""), 1);
    }
    // A coloured pattern: a red 5 x 5 square in each 10 x 10 cell.
    ASSERT_EQ(begin_pattern(doc, 10, 10, 10, 10, 1), 0);
    set_fill_rgb(doc, 1, 0, 0);
    add_rectangle(doc, 0, 0, 5, 5);
    fill_path(doc);
    end_pattern(doc);
    // An uncoloured one: the same square in the colour of the fill.
    ASSERT_EQ(begin_pattern(doc, 10, 10, 10, 10, 2), 1);
    add_rectangle(doc, 0, 0, 5, 5);
    fill_path(doc);
    end_pattern(doc);

    // The first page draws a row of 30-point squares at y 10 (RGB red, CMYK cyan, full spot and
    // half spot) and the two patterns above them at y 50.
    begin_page(doc, 200, 100);
    set_fill_rgb(doc, 1, 0, 0);
    add_rectangle(doc, 10, 10, 30, 30);
    fill_path(doc);
    set_color(doc, "fill", "cmyk", 1, 0, 0, 0);
    add_rectangle(doc, 50, 10, 30, 30);
    fill_path(doc);
    set_fill_rgb(doc, 0, 0, 1);
    // The spot space is taken over the blue fill, so its function runs from white at tint 0 to
    // that blue at tint 1, the C0 and C1 checked below.
    const int spot = add_colorspace(doc, CS_SEPARATION, "Deep Blue");
    set_color(doc, "fill", "spot", spot, 1, 0, 0);
    add_rectangle(doc, 90, 10, 30, 30);
    fill_path(doc);
    set_color(doc, "fill", "spot", spot, 0.5, 0, 0);
    add_rectangle(doc, 130, 10, 30, 30);
    fill_path(doc);
    set_color(doc, "fill", "pattern", 0, 0, 0, 0);
    add_rectangle(doc, 10, 50, 80, 40);
    fill_path(doc);
    // The green fill becomes the colour in which the uncoloured pattern's squares are painted.
    set_fill_rgb(doc, 0, 1, 0);
    set_color(doc, "fill", "pattern", 1, 0, 0, 0);
    add_rectangle(doc, 110, 50, 80, 40);
    fill_path(doc);
    end_page(doc);
    // A page that uses no colour space names none.
    begin_page(doc, 50, 50);
    add_rectangle(doc, 0, 0, 10, 10);
    fill_path(doc);
    end_page(doc);
    close_document(doc);
    delete_document(doc);
    quillon::expect_valid_pdf(path, 2);

    const std::string file = quillon::read_file(path);
    EXPECT_NE(file.find("[/Separation/Deep#20Blue /DeviceRGB<< /Range[0 1 0 1 0 1] /C0[1 1 1] /C1[0 0 1] "
                        "/FunctionType 2 /Domain[0 1] /N 1 >> ] "),
              std::string::npos);
    EXPECT_NE(file.find("[/Pattern/DeviceRGB] "), std::string::npos);
    // Only the first page's resources name colour spaces.
    size_t named = 0;
    // Counts every /ColorSpace in the file. Exactly one shows that the second page wrote no such
    // resource entry.
    for (size_t at = file.find("/ColorSpace"); at != std::string::npos; at = file.find("/ColorSpace", at + 1)) ++named;
    EXPECT_EQ(named, 1u);

    const image img = render(path, 72);
    ASSERT_EQ(img.width, 200);
    // Each point is the centre of one square, read at 72 dpi.
    const rgb red = img.at_point(25, 25, 72), cyan = img.at_point(65, 25, 72), blue = img.at_point(105, 25, 72),
              light = img.at_point(145, 25, 72);
    EXPECT_TRUE(near(red, 255, 0, 0)) << red;
    EXPECT_TRUE(cyan.r < 60 && cyan.g > 150 && cyan.b > 200) << cyan;
    EXPECT_TRUE(near(blue, 0, 0, 255)) << blue;
    // Tint 0.5 lies halfway between white and blue, about 128 128 255, so a tolerance of 20 is
    // allowed.
    EXPECT_TRUE(near(light, 128, 128, 255, 20)) << light;
    // Pattern cells repeat every 10 points from the page origin. The point (12.5,52.5) falls
    // inside a 5-point square and (17.5,57.5) falls in the white gap.
    EXPECT_TRUE(near(img.at_point(12.5, 52.5, 72), 255, 0, 0)) << img.at_point(12.5, 52.5, 72);
    EXPECT_TRUE(near(img.at_point(17.5, 57.5, 72), 255, 255, 255)) << img.at_point(17.5, 57.5, 72);
    EXPECT_TRUE(near(img.at_point(112.5, 52.5, 72), 0, 255, 0)) << img.at_point(112.5, 52.5, 72);
    EXPECT_TRUE(near(img.at_point(117.5, 57.5, 72), 255, 255, 255)) << img.at_point(117.5, 57.5, 72);
}

}  // namespace
