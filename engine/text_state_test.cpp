#include "text_state.h"

#include <gtest/gtest.h>

#include <limits>

#include "content_testing.h"
#include "fonts/font_table.h"
#include "parameters.h"
#include "pdf_check.h"

using namespace content_testing;

namespace {

// A page with Courier (font 0, every glyph 600 units wide) and, unless asked for one font only,
// Helvetica (font 1) in its font table.
struct text_page : open_page {
    explicit text_page(int fonts = 2, const std::string& path = "") : open_page(path) {
        EXPECT_EQ(find_font(doc, "Courier", "winansi", 0), 0);
        if (fonts > 1) {
            EXPECT_EQ(find_font(doc, "Helvetica", "winansi", 0), 1);
        }
    }
};

TEST(TextState, SetFontThenShowWritesNoMatrixOnAFreshPage) {
    text_page p;
    const size_t m = mark(p.doc);
    set_font(p.doc, 0, 12);
    show_text(p.doc, "abc");
    EXPECT_EQ(since(p.doc, m), "BT /F0 12 Tf 12 TL (abc)Tj ");
    EXPECT_EQ(p.doc->page.procset_flags & 8, 8);
}

TEST(TextState, PositionWritesTheMatrixOnce) {
    text_page p;
    const size_t m = mark(p.doc);
    set_text_position(p.doc, 10, 20);
    set_font(p.doc, 1, 9.5);
    show_text(p.doc, "a(b)c\\");
    show_text_len(p.doc, "x\r\ny", 4);
    EXPECT_EQ(since(p.doc, m), "BT 1 0 0 1 10 20 Tm /F1 9.5 Tf 9.5 TL (a\\(b\\)c\\\\)Tj (x\\r\\ny)Tj ");
}

TEST(TextState, ReopeningTextWithAMovedMatrixWritesTm) {
    text_page p;
    set_text_position(p.doc, 10, 20);
    set_font(p.doc, 0, 12);
    show_text(p.doc, "abc");
    save_graphics_state(p.doc);  // ends the text object
    restore_graphics_state(p.doc);
    const size_t m = mark(p.doc);
    set_font(p.doc, 0, 14);
    show_text(p.doc, "d");
    // The matrix moved by the width of "abc": 3 x 600 / 1000 x 12.
    EXPECT_EQ(since(p.doc, m), "BT 1 0 0 1 31.6 20 Tm /F0 14 Tf 14 TL (d)Tj ");
}

TEST(TextState, MissingOrUnknownFontIsRefused) {
    text_page p(1);
    const size_t m = mark(p.doc);
    set_font(p.doc, -1, 12);
    set_font(p.doc, 1, 12);
    show_text(p.doc, "abc");     // no font set
    continue_text(p.doc, "abc");
    show_char_at(p.doc, 'A', 1, 1);
    EXPECT_EQ(since(p.doc, m), "");
    EXPECT_EQ(current_text(p.doc).font, -1);
    EXPECT_TRUE(has_report(p.doc, ERROR_VALUE));
    EXPECT_TRUE(has_report(p.doc, ERROR_RUNTIME));
}

TEST(TextState, SpacingIsWrittenLazily) {
    text_page p;
    set_font(p.doc, 0, 10);
    size_t m = mark(p.doc);
    set_char_spacing(p.doc, 0.5);
    set_word_spacing(p.doc, 2);
    EXPECT_EQ(since(p.doc, m), "");
    show_text(p.doc, "a b");
    EXPECT_EQ(since(p.doc, m), "10 TL 2 Tw 0.5 Tc (a b)Tj ");
    m = mark(p.doc);
    set_char_spacing(p.doc, 0);  // zero is written at once
    show_text(p.doc, "c");
    EXPECT_EQ(since(p.doc, m), "0 Tc 10 TL 2 Tw (c)Tj ");
}

TEST(TextState, StateOperatorsWriteOnChange) {
    text_page p;
    const size_t m = mark(p.doc);
    set_horizontal_scaling(p.doc, 100);  // already 100 %
    set_horizontal_scaling(p.doc, 0);    // refused
    set_horizontal_scaling(p.doc, 50);
    set_text_rise(p.doc, 3);
    set_text_rise(p.doc, 3);
    set_text_rendering(p.doc, 8);        // refused
    set_text_rendering(p.doc, 1);
    set_text_rendering(p.doc, 1);
    set_leading(p.doc, 15);              // only stored
    EXPECT_EQ(since(p.doc, m), "BT 50 Tz 3 Ts 1 Tr ");
    EXPECT_EQ(current_text(p.doc).scaling, 0.5);
    EXPECT_EQ(current_text(p.doc).leading, 15);
}

TEST(TextState, ClippingModesEndTheTextObjectAfterEachShow) {
    text_page p;
    set_text_position(p.doc, 5, 5);
    set_font(p.doc, 0, 10);
    set_text_rendering(p.doc, 7);
    size_t m = mark(p.doc);
    show_text(p.doc, "a");
    show_text(p.doc, "b");
    EXPECT_EQ(since(p.doc, m), "10 TL (a)Tj ET BT 1 0 0 1 11 5 Tm 10 TL (b)Tj ET ");
}

TEST(TextState, ContinueTextMovesToTheNextLine) {
    text_page p;
    set_text_position(p.doc, 10, 100);
    set_font(p.doc, 0, 12);
    show_text(p.doc, "one");
    size_t m = mark(p.doc);
    continue_text(p.doc, "two");
    continue_text(p.doc, nullptr);  // an empty line
    EXPECT_EQ(since(p.doc, m), "(two)'\n()'\n");
    EXPECT_EQ(current_text(p.doc).matrix[5], 76);
    EXPECT_EQ(current_text(p.doc).matrix[4], 10);
    end_text(p.doc);
    m = mark(p.doc);
    continue_text(p.doc, "three");
    EXPECT_EQ(since(p.doc, m), "BT 1 0 0 1 10 64 Tm 12 TL (three)Tj ");
}

// The PDF's line matrix stays the engine's line start: after a text object was ended between
// two shows, the next line still starts where the text position was set.
TEST(TextState, ContinueTextAfterTheTextObjectWasReopenedStartsAtTheLineStart) {
    const std::string path = quillon::test_output_path("content/continue_after_reopen.pdf");
    text_page p(2, path);
    set_text_position(p.doc, 10, 80);
    set_font(p.doc, 0, 6);
    show_text(p.doc, "one");
    save_graphics_state(p.doc);  // ends the text object
    restore_graphics_state(p.doc);
    show_text(p.doc, "two");     // a new text object at the advanced point
    size_t m = mark(p.doc);
    continue_text(p.doc, "three");
    continue_text(p.doc, "four");
    EXPECT_EQ(since(p.doc, m), "1 0 0 1 10 74 Tm (three)Tj (four)'\n");
    EXPECT_DOUBLE_EQ(get_value(p.doc, "textx", 0), 10 + 4 * 3.6);
    p.finish();
    quillon::expect_valid_pdf(path, 1);
    // Where a reader places each word: xMin of "three" and "four" is the line start.
    const quillon::command_result words = quillon::run_command({"pdftotext", "-bbox", path, "-"});
    ASSERT_EQ(words.exit_code, 0) << words.err;
    for (const char* word : {"three", "four"}) {
        const size_t at = words.out.find(std::string(">") + word + "<");
        ASSERT_NE(at, std::string::npos) << words.out;
        const size_t x = words.out.rfind("xMin=\"", at);
        ASSERT_NE(x, std::string::npos);
        EXPECT_NEAR(std::stod(words.out.substr(x + 6)), 10, 0.01) << word;
    }
}

TEST(TextState, ShowCharAtPlacesEachCharacter) {
    text_page p;
    set_font(p.doc, 0, 8);
    end_text(p.doc);
    const size_t m = mark(p.doc);
    show_char_at(p.doc, 0x20, 1, 1);  // a space writes nothing
    show_char_at(p.doc, 'A', 1.5, 2);
    show_char_at(p.doc, ')', 4, 2);
    EXPECT_EQ(since(p.doc, m), "BT 1 0 0 1 1.5 2 Tm 8 TL\n(A)Tj\n1 0 0 1 4 2 Tm (\\))Tj\n");
}

// A placed character's matrix, string and show go out in one piece, and the numbers of its x and
// y are kept and written again: each glyph must still read as its own numbers at the digits of
// its time, and a number out of range is reported each time it is written.
TEST(TextState, PlacedCharactersWriteTheirOwnNumbers) {
    struct glyph {
        unsigned character;
        double x, y;
        int digits;       // the document's floatdigits
        double a;         // the matrix's first entry
        const char* out;  // what the glyph writes
        size_t reports;   // value reports it adds
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const glyph glyphs[] = {
        {'a', 36, 1.0 / 3, 3, 1, "1 0 0 1 36 0.333 Tm (a)Tj\n", 0},
        {'b', 42, 1.0 / 3, 3, 1, "1 0 0 1 42 0.333 Tm (b)Tj\n", 0},
        {'c', 48, 1.0 / 3, 6, 1, "1 0 0 1 48 0.333333 Tm (c)Tj\n", 0},  // same y, more digits
        {'d', 54, 1.0 / 3, 6, 2, "2 0 0 1 54 0.333333 Tm (d)Tj\n", 0},  // a stretched matrix
        {'e', 60.25, -797.6, 3, 1, "1 0 0 1 60.25 -797.6 Tm (e)Tj\n", 0},
        {'f', -0.0004, -797.6, 3, 1, "1 0 0 1 0 -797.6 Tm (f)Tj\n", 0},
        {'g', 1, -0.0, 3, 1, "1 0 0 1 1 0 Tm (g)Tj\n", 0},
        {'h', 2, 0.0, 3, 1, "1 0 0 1 2 0 Tm (h)Tj\n", 0},
        {'i', 3, 0.99951, 3, 1, "1 0 0 1 3 1 Tm (i)Tj\n", 0},  // rounds up to the next whole
        {'j', 4, 40000.4, 3, 1, "1 0 0 1 4 40000 Tm (j)Tj\n", 0},
        {'k', 5, 40000.4, 3, 1, "1 0 0 1 5 40000 Tm (k)Tj\n", 0},
        {'l', 6, -3e9, 3, 1, "1 0 0 1 6 -2147483647 Tm (l)Tj\n", 1},  // reported each time
        {'m', 7, -3e9, 3, 1, "1 0 0 1 7 -2147483647 Tm (m)Tj\n", 1},
        {'n', 8, nan, 3, 1, "1 0 0 1 8 0 Tm (n)Tj\n", 1},
        {'o', 9, nan, 3, 1, "1 0 0 1 9 0 Tm (o)Tj\n", 1},
        {'p', 1.0 / 3, 12.5, 3, 1, "1 0 0 1 0.333 12.5 Tm (p)Tj\n", 0},  // an x again, more digits
        {'q', 1.0 / 3, 12.5, 5, 1, "1 0 0 1 0.33333 12.5 Tm (q)Tj\n", 0},
        {'r', nan, 12.5, 4, 1, "1 0 0 1 0 12.5 Tm (r)Tj\n", 1},
        {'s', nan, 12.5, 4, 1, "1 0 0 1 0 12.5 Tm (s)Tj\n", 1},
        {'t', 3e9, 12.5, 4, 1, "1 0 0 1 2147483647 12.5 Tm (t)Tj\n", 1},
        {'u', 3e9, 12.5, 4, 1, "1 0 0 1 2147483647 12.5 Tm (u)Tj\n", 1},
        {'(', 10, 12.5, 4, 1, "1 0 0 1 10 12.5 Tm (\\()Tj\n", 0},
        {0x20AC, 11, 12.5, 4, 1, "1 0 0 1 11 12.5 Tm (\x80)Tj\n", 0},
        {0x4E00, 12, 12.5, 4, 1, "1 0 0 1 12 12.5 Tm (?)Tj\n", 1},  // no code in the font
    };
    text_page p;
    set_font(p.doc, 0, 8);
    show_char_at(p.doc, 'A', 1, 1);  // the spacing is written with the first
    current_text(p.doc).matrix[1] = -0.0;  // written as 0
    for (const glyph& g : glyphs) {
        SCOPED_TRACE(g.out);
        p.doc->floatdigits = g.digits;
        current_text(p.doc).matrix[0] = g.a;
        const size_t before = p.doc->reports.size();
        const size_t m = mark(p.doc);
        show_char_at(p.doc, g.character, g.x, g.y);
        EXPECT_EQ(since(p.doc, m), g.out);
        EXPECT_EQ(p.doc->reports.size() - before, g.reports);
    }
}

TEST(TextState, WidthsCountSpacingAndScaling) {
    text_page p;
    EXPECT_DOUBLE_EQ(string_width(p.doc, "a b", 0, 10), 18);
    set_char_spacing(p.doc, 1);
    set_word_spacing(p.doc, 2);
    set_horizontal_scaling(p.doc, 50);
    // (3 x 6 + 3 x 1 + 2) x 0.5
    EXPECT_DOUBLE_EQ(string_width(p.doc, "a b", 0, 10), 11.5);
    EXPECT_EQ(string_width(p.doc, "", 0, 10), 0);
    EXPECT_EQ(string_width(p.doc, "a", 2, 10), 0);  // no such font
    EXPECT_TRUE(has_report(p.doc, ERROR_VALUE));
}

TEST(TextState, LineDecorationsAreStrokedPaths) {
    text_page p;
    set_text_position(p.doc, 10, 50);
    set_font(p.doc, 0, 10);
    set_parameter(p.doc, "underline", "true");
    set_parameter(p.doc, "strikeout", "true");
    const size_t m = mark(p.doc);
    show_text(p.doc, "ab");
    const std::string out = since(p.doc, m);
    // Courier: underline position -100, thickness 50; a line as long as the text (12 points).
    EXPECT_EQ(out.rfind("ET q 0.5 w 10 49 m 22 49 l S Q q 0.5 w 10 ", 0), 0u) << out;
    EXPECT_NE(out.find(" l S Q BT 1 0 0 1 10 50 Tm 10 TL (ab)Tj "), std::string::npos) << out;
    EXPECT_EQ(current_level(p.doc), 0);
}

TEST(TextState, TextOperatorsAreRefusedInsideAPath) {
    text_page p;
    set_font(p.doc, 0, 10);
    move_to(p.doc, 1, 1);
    const size_t m = mark(p.doc);
    show_text(p.doc, "x");
    set_text_position(p.doc, 1, 1);
    set_font(p.doc, 0, 10);
    EXPECT_EQ(since(p.doc, m), "");
    line_to(p.doc, 2, 2);
    stroke_path(p.doc);
}

TEST(TextState, DocumentScopeStoresOnly) {
    pdf_document* doc = new_document();
    doc->compression_level = 0;
    ASSERT_EQ(open_output_file(doc, nullptr), 1);
    const size_t m = mark(doc);
    set_char_spacing(doc, 0);
    set_text_rise(doc, 2);
    set_horizontal_scaling(doc, 80);
    EXPECT_EQ(since(doc, m), "");
    EXPECT_EQ(current_text(doc).rise, 2);
    EXPECT_DOUBLE_EQ(current_text(doc).scaling, 0.8);
    size_t n = 0;
    get_output_buffer(doc, &n);
    delete_document(doc);
}

TEST(TextStateWithFonts, StandardFontTextRendersWhereItWasPlaced) {
    const std::string path = quillon::test_output_path("content/text.pdf");
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    const int helvetica = find_font(doc, "Helvetica", "winansi", 0);
    ASSERT_GE(helvetica, 0);
    EXPECT_NEAR(string_width(doc, "A", helvetica, 10), 6.67, 1e-9);
    begin_page(doc, 300, 100);
    set_text_position(doc, 20, 60);
    set_font(doc, helvetica, 20);
    show_text(doc, "Quillon");
    EXPECT_NEAR(current_text(doc).matrix[4], 20 + string_width(doc, "Quillon", helvetica, 20), 1e-9);
    set_parameter(doc, "underline", "true");
    continue_text(doc, "Underlined");
    set_parameter(doc, "underline", "false");
    end_page(doc);
    close_document(doc);
    delete_document(doc);
    quillon::expect_valid_pdf(path, 1);
    const std::string text = quillon::pdf_text(path);
    EXPECT_NE(text.find("Quillon"), std::string::npos) << text;
    EXPECT_NE(text.find("Underlined"), std::string::npos) << text;
    const image img = render(path, 72);
    // Ink in the first line's band, none left of the text, and an underline below the second line.
    int first_line = 0, left = 0, underline = 0;
    for (int x = 0; x < img.width; ++x) {
        for (double y = 60; y < 74; y += 1)
            if (x >= 20 && !near(img.at_point(x, y, 72), 255, 255, 255, 40)) ++first_line;
        for (double y = 30; y < 80; y += 1)
            if (x < 18 && !near(img.at_point(x, y, 72), 255, 255, 255, 40)) ++left;
    }
    for (double x = 22; x < 100; x += 1)
        if (!near(img.at_point(x, 37.5, 72), 255, 255, 255, 80)) ++underline;
    EXPECT_GT(first_line, 100);
    EXPECT_EQ(left, 0);
    EXPECT_GT(underline, 70);
}

}  // namespace
