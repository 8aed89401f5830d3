/*
 * Drives the content operators on a test page and checks the exact bytes written between mark and
 * since, along with the scope and level bookkeeping that goes with them. Together the tests cover
 * level limits, the cleanup at page end, refusals outside content, pixels of a rendered page, and
 * random operation sequences whose files must still validate. State carries across calls within
 * one test, so each expected string depends on the order of the calls before it.
 */
#include "graphics_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "annotations.h"
#include "colors.h"
#include "content_testing.h"
#include "parameters.h"
#include "pdf_check.h"
#include "security.h"
#include "text_state.h"

using namespace content_testing;

namespace {

// Counts occurrences that may overlap, advancing one character past each match: "q q " contains "q
// " twice.
int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Trace: the first 2 writes "2 w" and the repeat writes nothing. Then come q and "3 w" on level 1,
// and Q. The next 2 writes nothing because level 0 still holds 2, 3 writes "3 w", and 0 is
// ignored.
TEST(GraphicsState, LineWidthIsWrittenOnlyWhenItChanges) {
    open_page p;
    const size_t m = mark(p.doc);
    set_line_width(p.doc, 2);
    set_line_width(p.doc, 2);
    save_graphics_state(p.doc);
    set_line_width(p.doc, 3);
    restore_graphics_state(p.doc);
    set_line_width(p.doc, 2);  // the restored level holds 2 again
    set_line_width(p.doc, 3);
    set_line_width(p.doc, 0);  // not above 0: ignored
    EXPECT_EQ(since(p.doc, m), "2 w q 3 w Q 3 w ");
}

// Each step runs on the same page and lists exactly what that call alone must write. A cap of 0
// and a miter limit of 10 equal the defaults, so they write nothing.
TEST(GraphicsState, LineAttributesSkipBadAndUnchangedValues) {
    struct step {
        void (*call)(pdf_document*);
        const char* written;
    };
    const step steps[] = {
        {[](pdf_document* d) { set_line_cap(d, 3); }, ""},
        {[](pdf_document* d) { set_line_cap(d, 0); }, ""},
        {[](pdf_document* d) { set_line_cap(d, 1); }, "1 J "},
        {[](pdf_document* d) { set_line_cap(d, 1); }, ""},
        {[](pdf_document* d) { set_line_join(d, -1); }, ""},
        {[](pdf_document* d) { set_line_join(d, 2); }, "2 j "},
        {[](pdf_document* d) { set_miter_limit(d, 0.5); }, ""},
        {[](pdf_document* d) { set_miter_limit(d, 10); }, ""},
        {[](pdf_document* d) { set_miter_limit(d, 4.25); }, "4.25 M "},
        {[](pdf_document* d) { set_flatness(d, 101); }, ""},
        {[](pdf_document* d) { set_flatness(d, 0); }, "0 i "},  // the first flatness is always written
        {[](pdf_document* d) { set_flatness(d, 0); }, ""},
    };
    open_page p;
    for (const step& s : steps) {
        const size_t m = mark(p.doc);
        s.call(p.doc);
        EXPECT_EQ(since(p.doc, m), s.written);
    }
}

// The second 3 3 is written again because set_dash does not compare dashes. Only the first zero
// pair after it writes the solid "[] 0 d".
TEST(GraphicsState, DashRules) {
    open_page p;
    const size_t m = mark(p.doc);
    set_dash(p.doc, 0, 0);   // already solid
    set_dash(p.doc, 3, 3);
    set_dash(p.doc, 3, 3);   // a dash is written every time
    set_dash(p.doc, 0, 0);
    set_dash(p.doc, 0, 0);
    set_dash(p.doc, -1, 2);  // ignored
    EXPECT_EQ(since(p.doc, m), "[3 3] 0 d [3 3] 0 d [] 0 d ");
}

// Nine saves raise the level from 0 to 9, and the last three are refused with a runtime report. Of
// the twelve restores, only nine write Q, so the counts match.
TEST(GraphicsState, SaveAndRestoreStayBalancedAtTheLimits) {
    open_page p;
    const size_t m = mark(p.doc);
    for (int i = 0; i < 12; ++i) save_graphics_state(p.doc);
    EXPECT_EQ(current_level(p.doc), 9);
    EXPECT_TRUE(has_report(p.doc, ERROR_RUNTIME));
    for (int i = 0; i < 12; ++i) restore_graphics_state(p.doc);
    EXPECT_EQ(current_level(p.doc), 0);
    const std::string out = since(p.doc, m);
    EXPECT_EQ(count_of(out, "q "), 9);
    EXPECT_EQ(count_of(out, "Q "), 9);
    EXPECT_EQ(out, "q q q q q q q q q Q Q Q Q Q Q Q Q Q ");
}

// With flush_bits at 0 the page's bytes stay in the buffer, so since can read what end_page wrote.
// The test expects end_page to close both open levels and to make a runtime report.
TEST(GraphicsState, SavedStatesLeftOpenAreRestoredAtPageEnd) {
    const std::string path = quillon::test_output_path("content/open_saves.pdf");
    open_page p(path);
    p.doc->flush_bits = 0;  // keeps the page's bytes in the buffer
    save_graphics_state(p.doc);
    save_graphics_state(p.doc);
    set_line_width(p.doc, 4);
    const size_t m = mark(p.doc);
    end_page(p.doc);
    EXPECT_TRUE(has_report(p.doc, ERROR_RUNTIME));
    // rfind at position 0 is a starts-with test: the stream must begin with the two Q before the
    // stream end.
    EXPECT_EQ(since(p.doc, m).rfind("Q Q \rendstream ", 0), 0u) << since(p.doc, m).substr(0, 40);
    EXPECT_EQ(current_level(p.doc), 0);
    // The next page starts from the defaults.
    begin_page(p.doc, 100, 100);
    // The new page's reset puts the line width back to 1, although the previous page had set 4.
    EXPECT_EQ(current_graphics(p.doc).line_width, 1);
    p.finish();
    quillon::expect_valid_pdf(path, 2);
}

// Cap and miter limit were never changed, so they are not written again. Of the colours, only "0
// g" is expected. After flatness 5 has been written, the next default call resets it with "1 i".
TEST(GraphicsState, DefaultStateWritesOnlyWhatDiffers) {
    open_page p;
    set_line_width(p.doc, 3);
    set_line_join(p.doc, 1);
    set_dash(p.doc, 2, 2);
    set_color(p.doc, "fill", "rgb", 1, 0, 0, 0);
    size_t m = mark(p.doc);
    set_default_graphics_state(p.doc);
    EXPECT_EQ(since(p.doc, m), "0 g 1 w 0 j [] 0 d ");
    set_flatness(p.doc, 5);
    m = mark(p.doc);
    set_default_graphics_state(p.doc);
    EXPECT_EQ(since(p.doc, m), "1 i ");
}

// None of the identity calls ends the text object that set_text_position opened, so the content
// state must be unchanged. The first real transform writes ET once.
TEST(GraphicsState, IdentityTransformsWriteNothingAndKeepTextOpen) {
    open_page p;
    set_text_position(p.doc, 5, 5);
    const size_t m = mark(p.doc);
    translate(p.doc, 0, 0);
    scale(p.doc, 1, 1);
    rotate(p.doc, 0);
    concat_matrix(p.doc, 1, 0, 0, 1, 0, 0);
    EXPECT_EQ(since(p.doc, m), "");
    EXPECT_EQ(p.doc->page.content_state, 3);
    translate(p.doc, 10, 20);
    scale(p.doc, 2, 3);
    scale(p.doc, 0, 1);  // refused
    rotate(p.doc, 90);
    EXPECT_EQ(since(p.doc, m), "ET 1 0 0 1 10 20 cm 2 0 0 3 0 0 cm 0 1 -1 0 0 0 cm ");
    // CTM trace: the translate gives 1 0 0 1 10 20. The scale then gives 2 0 0 3 10 20. The
    // rotation m = 0 1 -1 0 0 0 gives a = 0, b = 3, c = -2, d = 0, with e and f still 10 and 20.
    const double* ctm = current_graphics(p.doc).ctm;
    EXPECT_NEAR(ctm[0], 0, 1e-12);
    EXPECT_NEAR(ctm[1], 3, 1e-12);
    EXPECT_NEAR(ctm[2], -2, 1e-12);
    EXPECT_NEAR(ctm[3], 0, 1e-12);
    EXPECT_EQ(ctm[4], 10);
    EXPECT_EQ(ctm[5], 20);
}

// move_to ends the open text object with ET. The first curve's second control point equals its end
// point, so it is written with y. Under the even-odd rule, fills come out as f* and B*.
TEST(GraphicsState, PathOperators) {
    open_page p;
    set_text_position(p.doc, 1, 2);
    const size_t m = mark(p.doc);
    move_to(p.doc, 1, 2);  // leaves the text object first
    line_to(p.doc, 3, 4);
    curve_to(p.doc, 5, 6, 7, 8, 7, 8);
    curve_to(p.doc, 1, 1, 2, 2, 3, 3);
    close_path(p.doc);
    // close_path returned the current point to the subpath start, 1 2.
    EXPECT_EQ(current_graphics(p.doc).x, 1);
    stroke_path(p.doc);
    set_parameter(p.doc, "fillrule", "evenodd");
    add_rectangle(p.doc, 0, 0, 10, 10);
    fill_path(p.doc);
    add_rectangle(p.doc, 0, 0, 5, 5);
    fill_stroke_path(p.doc);
    EXPECT_EQ(since(p.doc, m),
              "ET 1 2 m 3 4 l 5 6 7 8 y 1 1 2 2 3 3 c h S 0 0 10 10 re f* 0 0 5 5 re B* ");
    EXPECT_EQ(current_scope(p.doc), SCOPE_PAGE);
    EXPECT_EQ(p.doc->scope_depth, 0);
}

// Each segment and paint call made outside a path writes nothing. The expected runtime report
// comes from the calls that require a path.
TEST(GraphicsState, NothingIsWrittenOutsideAPath) {
    open_page p;
    const size_t m = mark(p.doc);
    line_to(p.doc, 1, 1);
    curve_to(p.doc, 1, 1, 2, 2, 3, 3);
    close_path(p.doc);
    stroke_path(p.doc);
    fill_path(p.doc);
    fill_stroke_path(p.doc);
    EXPECT_EQ(since(p.doc, m), "");
    EXPECT_TRUE(has_report(p.doc, ERROR_RUNTIME));
    // The base scope entry is never popped.
    EXPECT_EQ(current_scope(p.doc), SCOPE_PAGE);
    EXPECT_EQ(p.doc->scope_depth, 0);
}

// end_page drops the unpainted path and leaves the document scope. The next page starts with an
// empty scope stack and can paint normally.
TEST(GraphicsState, AnUnpaintedPathDoesNotOutliveItsPage) {
    const std::string path = quillon::test_output_path("content/unpainted_path.pdf");
    open_page p(path);
    move_to(p.doc, 10, 10);
    line_to(p.doc, 50, 50);
    end_page(p.doc);
    EXPECT_EQ(p.doc->scope_depth, 0);
    EXPECT_EQ(current_scope(p.doc), SCOPE_DOCUMENT);
    begin_page(p.doc, 100, 100);
    EXPECT_EQ(current_scope(p.doc), SCOPE_PAGE);
    add_rectangle(p.doc, 10, 10, 20, 20);
    fill_path(p.doc);
    EXPECT_EQ(p.doc->scope_depth, 0);
    p.finish();
    quillon::expect_valid_pdf(path, 2);
}

// An output is open but no page has begun, so every scope check refuses and nothing is written.
TEST(GraphicsState, OperatorsOutsideContentAreRefused) {
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, nullptr), 1);
    const size_t m = mark(doc);
    set_line_width(doc, 5);
    save_graphics_state(doc);
    move_to(doc, 1, 1);
    add_rectangle(doc, 1, 1, 2, 2);
    EXPECT_EQ(since(doc, m), "");
    EXPECT_EQ(doc->scope_depth, 0);
    size_t n = 0;
    get_output_buffer(doc, &n);
    delete_document(doc);
}

// At 72 dpi one pixel is one point, so the 200 by 100 page renders at 200 by 100.
TEST(GraphicsState, RenderedFillsHolesAndStrokes) {
    const std::string path = quillon::test_output_path("content/paths.pdf");
    open_page p(path, 6, 200, 100);
    pdf_document* doc = p.doc;
    // Winding: the inner square is filled too.
    add_rectangle(doc, 10, 10, 40, 40);
    add_rectangle(doc, 20, 20, 20, 20);
    fill_path(doc);
    // Even-odd: the inner square is a hole.
    set_parameter(doc, "fillrule", "evenodd");
    add_rectangle(doc, 60, 10, 40, 40);
    add_rectangle(doc, 70, 20, 20, 20);
    fill_path(doc);
    set_parameter(doc, "fillrule", "winding");
    // A wide stroke.
    set_line_width(doc, 10);
    move_to(doc, 110, 30);
    line_to(doc, 150, 30);
    stroke_path(doc);
    // A dashed stroke.
    set_line_width(doc, 4);
    set_dash(doc, 10, 10);
    move_to(doc, 110, 70);
    line_to(doc, 190, 70);
    stroke_path(doc);
    p.finish();
    quillon::expect_valid_pdf(path, 1);

    const image img = render(path, 72);
    ASSERT_EQ(img.width, 200);
    ASSERT_EQ(img.height, 100);
    // Points 30 30 and 80 30 lie inside the inner squares: filled under winding, a hole under
    // even-odd. Points 12 12 and 62 30 lie in the outer rings.
    EXPECT_TRUE(near(img.at_point(30, 30, 72), 0, 0, 0)) << img.at_point(30, 30, 72);
    EXPECT_TRUE(near(img.at_point(12, 12, 72), 0, 0, 0));
    EXPECT_TRUE(near(img.at_point(80, 30, 72), 255, 255, 255)) << img.at_point(80, 30, 72);
    EXPECT_TRUE(near(img.at_point(62, 30, 72), 0, 0, 0));
    // The 10 wide stroke at y 30 covers 25..35, so 33 and 27 are dark and 40 is not.
    EXPECT_TRUE(near(img.at_point(130, 33, 72), 0, 0, 0)) << img.at_point(130, 33, 72);
    EXPECT_TRUE(near(img.at_point(130, 27, 72), 0, 0, 0));
    EXPECT_TRUE(near(img.at_point(130, 40, 72), 255, 255, 255));
    // The dash of 10 on and 10 off starts at x 110. So 110..120 is drawn, 120..130 is a gap, and
    // 130..140 is drawn again. y 75 lies beyond the 4 wide stroke's reach of 2.
    EXPECT_TRUE(near(img.at_point(115, 70, 72), 0, 0, 0)) << img.at_point(115, 70, 72);
    EXPECT_TRUE(near(img.at_point(125, 70, 72), 255, 255, 255)) << img.at_point(125, 70, 72);
    EXPECT_TRUE(near(img.at_point(135, 70, 72), 0, 0, 0));
    EXPECT_TRUE(near(img.at_point(115, 75, 72), 255, 255, 255));
}

// Any order of content operations, with any values, still gives a file every reader takes.
TEST(GraphicsState, RandomOperationSequencesKeepTheFileValid) {
    using op = std::function<void(pdf_document*, std::mt19937&)>;
    // The picks include zero, negative, huge and tiny values, so the setters' range checks are
    // exercised.
    auto real = [](std::mt19937& r) {
        static const double picks[] = {0, 1, -1, 0.5, 2, 3.25, 50, 99.5, 1e9, -1e9, 1.5, 1e-7};
        return picks[r() % (sizeof picks / sizeof picks[0])];
    };
    // r() % 2000 / 10 gives 0..199.9 in steps of 0.1, so coordinates run from -50 to 149.9.
    auto coord = [](std::mt19937& r) { return static_cast<double>(r() % 2000) / 10.0 - 50; };
    const char* const targets[] = {"fill", "stroke", "both", "none"};
    const char* const spaces[] = {"gray", "rgb", "cmyk", "spot", "pattern", "lab"};
    const std::vector<op> ops = {
        [](pdf_document* d, std::mt19937&) { save_graphics_state(d); },
        [](pdf_document* d, std::mt19937&) { restore_graphics_state(d); },
        [&](pdf_document* d, std::mt19937& r) { set_line_width(d, real(r)); },
        [&](pdf_document* d, std::mt19937& r) { set_line_cap(d, static_cast<int>(r() % 5) - 1); },
        [&](pdf_document* d, std::mt19937& r) { set_line_join(d, static_cast<int>(r() % 5) - 1); },
        [&](pdf_document* d, std::mt19937& r) { set_miter_limit(d, real(r)); },
        [&](pdf_document* d, std::mt19937& r) { set_flatness(d, real(r)); },
        [&](pdf_document* d, std::mt19937& r) { set_dash(d, real(r), real(r)); },
        [&](pdf_document* d, std::mt19937& r) { translate(d, coord(r), coord(r)); },
        [&](pdf_document* d, std::mt19937& r) { scale(d, real(r), real(r)); },
        [&](pdf_document* d, std::mt19937& r) { rotate(d, coord(r)); },
        [&](pdf_document* d, std::mt19937& r) { move_to(d, coord(r), coord(r)); },
        [&](pdf_document* d, std::mt19937& r) { line_to(d, coord(r), coord(r)); },
        [&](pdf_document* d, std::mt19937& r) { curve_to(d, coord(r), coord(r), coord(r), coord(r), coord(r), coord(r)); },
        [&](pdf_document* d, std::mt19937& r) { add_rectangle(d, coord(r), coord(r), coord(r), coord(r)); },
        [](pdf_document* d, std::mt19937&) { close_path(d); },
        [](pdf_document* d, std::mt19937&) { stroke_path(d); },
        [](pdf_document* d, std::mt19937&) { fill_path(d); },
        [](pdf_document* d, std::mt19937&) { fill_stroke_path(d); },
        [&](pdf_document* d, std::mt19937& r) {
            set_color(d, targets[r() % 4], spaces[r() % 6], real(r) / 2, (r() % 3) / 2.0, (r() % 3) / 2.0,
                      (r() % 3) / 2.0);
        },
        [&](pdf_document* d, std::mt19937& r) { set_fill_stroke_rgb(d, (r() % 3) / 2.0, (r() % 3) / 2.0, 0); },
        [](pdf_document* d, std::mt19937& r) { add_colorspace(d, CS_SEPARATION, r() % 2 ? "Spot (1)" : "Gold/2"); },
        [](pdf_document* d, std::mt19937& r) { set_parameter(d, "fillrule", r() % 2 ? "evenodd" : "winding"); },
        [](pdf_document* d, std::mt19937& r) { set_value(d, "compress", static_cast<double>(r() % 12) - 1); },
        [&](pdf_document* d, std::mt19937& r) { set_value(d, "charspacing", real(r)); },
        [&](pdf_document* d, std::mt19937& r) { set_value(d, "horizscaling", real(r)); },
        [&](pdf_document* d, std::mt19937& r) { set_value(d, "textrendering", real(r)); },
        [&](pdf_document* d, std::mt19937& r) { set_value(d, "textrise", real(r)); },
        [&](pdf_document* d, std::mt19937& r) { set_text_position(d, coord(r), coord(r)); },
        [&](pdf_document* d, std::mt19937& r) {
            static const char* const urls[] = {"http://a.example/(x)", "http://b.example/\\", "mailto:x@y", "",
                                               "http://c.example/%28\r\n"};
            add_web_link(d, coord(r), coord(r), coord(r), coord(r), urls[r() % 5]);
        },
        [&](pdf_document* d, std::mt19937& r) { set_border_style(d, r() % 2 ? "dashed" : "solid", real(r)); },
        [&](pdf_document* d, std::mt19937& r) { set_border_dash(d, real(r), real(r)); },
        [&](pdf_document* d, std::mt19937& r) { set_border_color(d, real(r), 0, 1); },
    };
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 r(seed);
        const std::string path = quillon::test_output_path("content/random_" + std::to_string(seed) + ".pdf");
        pdf_document* doc = new_document();
        ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
        // Even seeds also call set_security; seed 2 passes 5 as the third argument and seed 4
        // passes 16.
        if (seed % 2 == 0) {
            ASSERT_EQ(set_security(doc, 1, -4, seed == 2 ? 5 : 16, "owner", ""), 1);
        }
        int pages = 0;
        for (int i = 0; i < 400; ++i) {
            // A new page starts on about one iteration in sixty, and always when no page exists
            // yet. The current page is ended first only when a page or path scope is on top.
            if (r() % 60 == 0 || pages == 0) {
                if (current_scope(doc) & (SCOPE_PAGE | SCOPE_PATH)) end_page(doc);
                begin_page(doc, 200, 200);
                ++pages;
            }
            ops[r() % ops.size()](doc, r);
        }
        end_page(doc);
        close_document(doc);
        delete_document(doc);
        // The file must validate with exactly as many pages as were begun.
        quillon::expect_valid_pdf(path, pages);
    }
}

}  // namespace
