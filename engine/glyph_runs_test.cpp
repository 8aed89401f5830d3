// show_chars_at: glyphs of one baseline written as runs land where show_char_at puts each glyph by a
// matrix of its own. The same glyphs placed both ways make two files whose pages readers draw and
// read alike: the pixels of poppler and of mupdf, and the words and text of pdftotext.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "content_testing.h"
#include "fonts/font_table.h"
#include "fonts/truetype_test_support.h"
#include "parameters.h"
#include "text_state.h"

namespace {

using content_testing::mark;
using content_testing::open_page;
using content_testing::since;

std::vector<uint16_t> chars_of(const std::u16string& text) { return std::vector<uint16_t>(text.begin(), text.end()); }

// The content written for `text` shown by show_chars_at in Courier at 10.005 points, glyph i at
// x[i] on y 700.
std::string run_bytes(const std::u16string& text, const std::vector<double>& x)
{
    open_page p("", 0, 595, 842);
    EXPECT_EQ(find_font(p.doc, "Courier", "winansi", 0), 0);
    set_font(p.doc, 0, 10.005);
    const std::vector<uint16_t> chars = chars_of(text);
    const size_t m = mark(p.doc);
    show_chars_at(p.doc, chars.data(), x.data(), chars.size(), 700);
    return since(p.doc, m);
}

// x0, x0 + step, ... for `count` glyphs.
std::vector<double> steps(size_t count, double x0, double step)
{
    std::vector<double> x;
    for (size_t i = 0; i < count; ++i) x.push_back(x0 + step * double(i));
    return x;
}

TEST(GlyphRunBytes, EvenStepsAreOneStringWithTheSpacingOfTheStep)
{
    // Courier's 600 units at 10.005 points advance 6.003; the printer's step is 6.
    const struct {
        const char* what;
        std::u16string text;
        std::vector<double> x;
        std::string bytes;
    } cases[] = {
        {"the printer's step", u"a(b)\\c", steps(6, 36, 6), "-0.003 Tc 1 0 0 1 36 700 Tm (a\\(b\\)\\\\c)Tj\n"},
        {"the font's advance", u"abc", steps(3, 36, 6.003), "1 0 0 1 36 700 Tm (abc)Tj\n"},
        // Blanks in the step stand in the string; a wider gap is an adjustment (a blank shows nothing).
        {"words", u"ab  cd", steps(6, 36, 6), "-0.003 Tc 1 0 0 1 36 700 Tm (ab  cd)Tj\n"},
        {"a wider gap", u"ab cd", {36, 42, 48, 60, 66}, "-0.003 Tc 1 0 0 1 36 700 Tm [(ab)-1199.4003(cd)]TJ\n"},
        {"a gap no blank fills", u"ab cd", {36, 42, 48, 51, 57}, "-0.003 Tc 1 0 0 1 36 700 Tm [(ab)-299.8501(cd)]TJ\n"},
        // One glyph is shown as show_char_at shows it.
        {"one glyph", u"a", {36}, "1 0 0 1 36 700 Tm 10.005 TL\n(a)Tj\n"},
        // Far apart: an adjustment would move by more than a number holds.
        {"steps out of reach", u"ab", {36, 20036}, "1 0 0 1 36 700 Tm (a)Tj\n1 0 0 1 20036 700 Tm (b)Tj\n"},
        // A glyph reaching over the next by more than a tenth of the size stands alone, and so
        // does the next.
        {"overlapping", u"abcd", {36, 42, 44, 50}, "-0.003 Tc 1 0 0 1 36 700 Tm (a)Tj\n1 0 0 1 42 700 Tm (b)Tj\n1 0 0 1 44 700 Tm (cd)Tj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_bytes(c.text, c.x), c.bytes);
    }
}

TEST(GlyphRunBytes, TheCallersSpacingIsWrittenAgainBeforeOtherText)
{
    open_page p("", 0, 595, 842);
    ASSERT_EQ(find_font(p.doc, "Courier", "winansi", 0), 0);
    set_font(p.doc, 0, 10.005);
    const std::vector<uint16_t> chars = chars_of(u"abc");
    const double x[] = {36, 42, 48};
    show_chars_at(p.doc, chars.data(), x, 3, 700);
    // The next run of the same step needs no spacing written; the text state keeps the caller's.
    size_t m = mark(p.doc);
    show_chars_at(p.doc, chars.data(), x, 3, 680);
    EXPECT_EQ(since(p.doc, m), "1 0 0 1 36 680 Tm (abc)Tj\n");
    EXPECT_EQ(current_text(p.doc).char_spacing, 0);
    EXPECT_NEAR(string_width(p.doc, "abc", 0, 10), 18, 1e-9);
    m = mark(p.doc);
    set_text_position(p.doc, 36, 660);
    show_text(p.doc, "abc");
    EXPECT_EQ(since(p.doc, m), "1 0 0 1 36 660 Tm 10.005 TL 0 Tc (abc)Tj ");
    // A spacing the caller set is the one shown with.
    set_char_spacing(p.doc, 0.5);
    m = mark(p.doc);
    show_chars_at(p.doc, chars.data(), x, 3, 640);
    show_text(p.doc, "abc");
    EXPECT_EQ(since(p.doc, m), "-0.003 Tc 1 0 0 1 36 640 Tm (abc)Tj\n10.005 TL 0.5 Tc (abc)Tj ");
}

// ---------------------------------------------------------------- placed both ways

// A line of glyphs: the characters and their places.
struct glyph_line {
    std::u16string text;
    std::vector<double> x;
    double y;
};

// Glyph positions from x0 on, the steps taken in turn.
glyph_line line(const std::u16string& text, double x0, double y, const std::vector<double>& steps)
{
    glyph_line l{text, {}, y};
    for (size_t i = 0; i < text.size(); ++i) {
        l.x.push_back(x0);
        x0 += steps[i % steps.size()];
    }
    return l;
}

struct placed_case {
    const char* name;
    const char* face;  // an installed face, or a standard font (with "standard:")
    int embed;
    double size;
    double scaling;    // percent
    int mode;          // text rendering mode
    int floatdigits;
    std::vector<glyph_line> lines;
    const char* code_page = "1252";  // the system's: a CJK one makes a CJK face's font a CJK font
};

class GlyphRuns : public truetype_testing::TrueTypeFonts {};

// A page with the case's lines, each glyph placed by show_char_at or by show_chars_at.
std::string write_page(const placed_case& c, bool runs, const std::string& path)
{
    setenv("QUILLON_CODEPAGE", c.code_page, 1);
    quillon::reset_gdi_fonts();
    quillon::doc_ptr doc(new_document());
    doc->compression_level = 0;
    doc->fixed_identifier_set = true;
    doc->floatdigits = c.floatdigits;
    EXPECT_EQ(open_output_file(doc.get(), path.c_str()), 1);
    begin_page(doc.get(), 595, 842);
    const std::string face = c.face;
    const int font = face.rfind("standard:", 0) == 0 ? find_font(doc.get(), face.c_str() + 9, "winansi", 0)
                                                      : find_host_font(doc.get(), c.face, c.embed);
    EXPECT_GE(font, 0) << c.face;
    set_font(doc.get(), font, c.size);
    set_value(doc.get(), "horizscaling", c.scaling);
    set_text_rendering(doc.get(), c.mode);
    for (const glyph_line& l : c.lines) {
        const std::vector<uint16_t> chars = chars_of(l.text);
        if (runs) {
            show_chars_at(doc.get(), chars.data(), l.x.data(), chars.size(), l.y);
        } else {
            for (size_t i = 0; i < chars.size(); ++i) show_char_at(doc.get(), chars[i], l.x[i], l.y);
        }
    }
    // What a clipping mode keeps shows through a painted page.
    if (c.mode == 7) {
        set_fill_rgb(doc.get(), 0.2, 0.4, 0.8);
        add_rectangle(doc.get(), 0, 0, 595, 842);
        fill_path(doc.get());
    }
    end_page(doc.get());
    close_document(doc.get());
    EXPECT_FALSE(doc->output.broken);
    return path;
}

// The file's page as a reader draws it: poppler's or mupdf's pixels at a resolution on which no
// place written with the file's decimals lies on a pixel's quarter (where a reader's rounding
// could tip it either way), and fine enough that a glyph a twentieth of a point off shows.
std::string pixels(const std::string& pdf, bool mupdf)
{
    const std::string out = pdf + (mupdf ? ".mupdf.ppm" : ".ppm");
    const quillon::command_result r =
        mupdf ? quillon::run_command({"mutool", "draw", "-q", "-r", "301.713", "-c", "rgb", "-o", out, pdf, "1"})
              : quillon::run_command({"pdftoppm", "-r", "301.713", "-singlefile", pdf, pdf});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return quillon::read_file(out);
}

// pdftotext's words of the two files are the same, in boxes no more than `slack` points apart (the
// runs put a glyph within a twentieth of the last digit of its place).
void expect_same_words(const std::string& pdf, const std::string& reference, double slack)
{
    const std::regex number("-?[0-9]+\\.[0-9]+");
    auto split = [&](const std::string& file, std::vector<double>& numbers) {
        const std::string text = quillon::run_command({"pdftotext", "-bbox", file, "-"}).out;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
            numbers.push_back(std::stod(it->str()));
        return std::regex_replace(text, number, "#");
    };
    std::vector<double> got, want;
    EXPECT_EQ(split(pdf, got), split(reference, want));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], slack) << "number " << i;
}

TEST_F(GlyphRuns, GlyphsLandWhereTheirOwnMatricesPutThem)
{
    const std::u16string prose = u"The quick (brown) fox \\ jumps over the lazy dog, 12.5 times";
    const placed_case cases[] = {
        {"fixed pitch", "standard:Courier", 0, 10.005, 100, 0, 4,
         {line(prose, 36, 800, {6}), line(prose, 36.5, 780, {6.25}), line(prose, 40, 760, {5.91})}},
        {"proportional, uneven", "Arial", 0, 12, 100, 0, 4,
         {line(prose, 36, 800, {7.2, 5.76, 3.36, 6.48, 7.92, 2.88}), line(u"backwards", 300, 700, {-7}),
          line(u"WAVE overlapping", 36, 650, {2.5, 9})}},
        {"embedded subset, stretched", "Arial", 1, 14, 200, 0, 4,
         {line(prose, 20, 800, {14.4, 15.1, 12.2}), line(u"squeezed", 20, 760, {3.3})}},
        {"many decimals", "Times New Roman", 0, 11.3717, 87.5, 0, 6,
         {line(prose, 31.123457, 790.654321, {5.8712345, 4.0000001, 6.5}), line(prose, 31.123457, 770, {5.1234567})}},
        {"three decimals", "standard:Helvetica", 0, 9.123, 100, 2, 3,
         {line(prose, 36.0005, 800, {4.5678}), line(prose, 36, 780, {5})}},
        {"clip", "standard:Helvetica-Bold", 0, 30, 100, 7, 4, {line(u"Clipped", 50, 700, {20, 22})}},
        {"CJK over a code page", "SimSun", 0, 14.4,  100, 0, 4,
         {line(u"中文 text 打印测试（2）", 36, 800, {14.4, 14.4, 7.2, 7.2, 7.2, 7.2, 7.2, 14.4}),
          line(u"混合mixed字符", 36, 770, {14.5})},
         "936"},
        {"CJK embedded", "SimSun", 1, 14.4, 100, 0, 4,
         {line(u"中文 text 打印测试（2）", 36, 800, {14.4, 14.4, 7.2, 7.2, 7.2, 7.2, 7.2, 14.4}),
          line(u"混合mixed字符", 36, 770, {14.5, 14.4, 7.3})},
         "936"},
    };
    for (const placed_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = quillon::test_output_path(std::string("glyph_runs_") + c.name);
        const std::string glyphs = write_page(c, false, base + "-glyphs.pdf");
        const std::string runs = write_page(c, true, base + "-runs.pdf");
        quillon::expect_valid_pdf(glyphs, 1);
        quillon::expect_valid_pdf(runs, 1);
        EXPECT_TRUE(pixels(runs, false) == pixels(glyphs, false)) << "poppler draws " << runs << " otherwise";
        EXPECT_TRUE(pixels(runs, true) == pixels(glyphs, true)) << "mupdf draws " << runs << " otherwise";
        expect_same_words(runs, glyphs, 0.5e-4);
        for (const char* form : {"-raw", "-layout"}) {
            EXPECT_EQ(quillon::run_command({"pdftotext", form, runs, "-"}).out,
                      quillon::run_command({"pdftotext", form, glyphs, "-"}).out)
                << form;
        }
        if (c.mode < 4) {
            EXPECT_LT(std::filesystem::file_size(runs), std::filesystem::file_size(glyphs));
        }
    }
}

}  // namespace
