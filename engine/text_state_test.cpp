#include "text_state.h"

#include <gtest/gtest.h>

#include "content_testing.h"
#include "parameters.h"

using namespace content_testing;

namespace {

// A page whose font table has `fonts` rows (the text operators need only the count).
struct text_page : open_page {
    explicit text_page(int fonts = 2) { doc->fonts.count = fonts; }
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
    EXPECT_EQ(since(p.doc, m), "BT 1 0 0 1 10 20 Tm /F0 14 Tf 14 TL (d)Tj ");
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
    EXPECT_TRUE(reported(p.doc, ERROR_VALUE));
    EXPECT_TRUE(reported(p.doc, ERROR_RUNTIME));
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
    EXPECT_EQ(since(p.doc, m), "10 TL (a)Tj ET BT 1 0 0 1 5 5 Tm 10 TL (b)Tj ET ");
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

// FONTS: once the standard fonts stand, add here a rendering test (show_text with a standard font,
// pdftotext finds the text at the position set, underline drawn under it) and golden widths
// (string_width of "A" in Helvetica at 10 is 6.67; the text matrix advances by it).

}  // namespace
