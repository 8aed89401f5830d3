// Printed text looks as it did when every glyph was placed by a matrix of its own: recorded jobs
// and text files printed through the plug-in's library give the same pixels, the same words at the
// same places, the same links and the same fonts as the reference files of testdata/glyph_places,
// which the script there made from a build that placed each glyph by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "plugin_testing.h"
#include "text_testing.h"

namespace {

using quillon::plugin_home;

// One printed document: a recorded job (or a text file's bytes) and the settings it is printed with.
struct printed_case {
    const char* name;
    std::string job;                             // a recorded job, or the bytes of a text file
    bool text_file = false;
    const char* code_page = "1252";
    std::function<void(PrinterSettings&)> settings = [](PrinterSettings&) {};
};

// Glyph positions `x0 y x1 y ...` of a string whose glyphs stand `steps` apart in turn.
std::string uneven(const std::string& text, long x, long y, const std::vector<long>& steps)
{
    std::string positions;
    size_t glyphs = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a UTF-8 continuation byte
        positions += " " + std::to_string(x) + " " + std::to_string(y);
        x += steps[glyphs++ % steps.size()];
    }
    return "\"" + text + "\"" + positions;
}

std::vector<printed_case> cases()
{
    std::vector<printed_case> c;
    // Evenly spaced lines in a fixed-pitch face (steps that are not its advance), a proportional
    // face at uneven device steps, simulated bold, colours, characters a string escapes, a tab, a
    // face that is not installed, a word of one glyph and a line in the page's second band.
    c.push_back({"text",
                 "qjob 1\n"
                 "font mono \"Courier New\" 42\n"
                 "font big \"Courier New\" 130\n"
                 "font sans \"Arial\" 50\n"
                 "font bold \"Courier New\" 42 sim=bold,italic\n"
                 "font missing \"No Such Face\" 60\n"
                 "brush red solid 0x0000FF\n"
                 "brush blue solid 0xFF0000\n"
                 "text l1 \"Plain ASCII: the quick brown fox (jumps) over \\\\ the lazy dog.\" 150 200 step=25\n"
                 "text l2 \"Caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC 5, \xE2\x80\x98quoted\xE2\x80\x99 \xE2\x80\x93 \xE2\x80\xA6\" 150 255 step=26\n"
                 "text l3 " + uneven("Proportional text at uneven steps: WAVE iiil mmm.", 150, 330, {28, 31, 19, 27, 24, 36, 12}) + "\n"
                 "text l4 \"Bold and italic\tafter a tab\" 150 400 step=25\n"
                 "text l5 \"Not installed: shown in its stand-in\" 150 480 step=33\n"
                 "text l6 \"Big letters\" 150 640 step=78\n"
                 "text l7 \"a b  c   d\" 150 720 step=25\n"
                 "text l8 \"Second band\" 150 300 step=25\n"
                 "page\n"
                 "band 0 0\n"
                 "textout l1 mono\n"
                 "textout l2 mono brush=red\n"
                 "textout l3 sans brush=blue\n"
                 "textout l4 bold\n"
                 "textout l5 missing\n"
                 "textout l6 big\n"
                 "textout l7 mono\n"
                 "band 0 1800\n"
                 "textout l8 mono\n"
                 "endpage\n"});
    // Glyphs on a slope up and down, down a column and from right to left.
    c.push_back({"rotated",
                 "qjob 1\n"
                 "font mono \"Courier New\" 50\n"
                 "font sans \"Arial\" 50\n"
                 "text up \"Sloping up\" 200 900 step=30,-30\n"
                 "text down \"Sloping down\" 200 1000 step=28,21\n"
                 "text column \"COLUMN\" 1200 200 step=0,50\n"
                 "text back \"backwards\" 1600 1400 step=-30\n"
                 "page\n"
                 "textout up mono\n"
                 "textout down sans\n"
                 "textout column mono\n"
                 "textout back sans\n"
                 "endpage\n"});
    // Text through a clip rectangle and a clip of several rectangles, as the device hands it.
    c.push_back({"clipped",
                 "qjob 1\n"
                 "font mono \"Courier New\" 60\n"
                 "clip box rect 200 150 500 260\n"
                 "clip bars complex 150 350 400 400 450 350 700 420\n"
                 "text a \"Clipped by a rectangle\" 150 250 step=36\n"
                 "text b \"Clipped by two bars of the region\" 150 400 step=36\n"
                 "page\n"
                 "textout a mono clip=box\n"
                 "textout b mono clip=bars\n"
                 "endpage\n"});
    // Faces stretched and squeezed by their transforms, and plain text after them.
    c.push_back({"stretched",
                 "qjob 1\n"
                 "font wide \"Arial\" 60 scalex=2\n"
                 "font narrow \"Courier New\" 60 scalex=0.5\n"
                 "font mono \"Courier New\" 60\n"
                 "text a \"Stretched twice as wide\" 150 200 step=60\n"
                 "text b \"Squeezed to half the width of its letters\" 150 300 step=18\n"
                 "text c \"Plain after them\" 150 400 step=36\n"
                 "page\n"
                 "textout a wide\n"
                 "textout b narrow\n"
                 "textout c mono\n"
                 "endpage\n"});
    // Chinese with Latin letters in a CJK face, shown by the code page's CMap and, embedded, as a
    // subset of glyph numbers.
    const std::string cjk_job =
        "qjob 1\n"
        "font song \"SimSun\" 60\n"
        "text a \"\xE4\xB8\xAD\xE6\x96\x87 text \xE6\x89\x93\xE5\x8D\xB0\xE6\xB5\x8B\xE8\xAF\x95\" 150 200 step=60\n"
        "text b " + uneven("\xE6\xB7\xB7\xE5\x90\x88 mixed \xE5\xAD\x97\xE7\xAC\xA6 (2)", 150, 300, {60, 60, 30, 30, 30, 30, 30, 30, 60, 60, 30, 30, 30}) + "\n"
        "page\n"
        "textout a song\n"
        "textout b song\n"
        "endpage\n";
    c.push_back({"cjk", cjk_job, false, "936"});
    c.push_back({"cjk_embedded", cjk_job, false, "936", [](PrinterSettings& s) {
                     s.FontEmbedList = {FontFaceName{"SimSun"}};
                     s.FontEmbed = 1;
                 }});
    // Addresses in text, one printed in pieces, with underlined links.
    c.push_back({"links",
                 "qjob 1\n"
                 "font mono \"Courier New\" 50\n"
                 "font sans \"Arial\" 50\n"
                 "text a \"See www.exa\" 150 300 step=30\n"
                 "text b \"mple.com/docs?id=7 or\" 480 300 step=30\n"
                 "text c " + uneven("mail ann@example.org (today)", 150, 400, {26, 30, 22, 28}) + "\n"
                 "page\n"
                 "textout a mono\ntextout b mono\ntextout c sans\n"
                 "endpage\n",
                 false, "1252", [](PrinterSettings& s) {
                     s.LinksAuto = 1;
                     s.LinksBorder = 1;
                     s.LinksLineStyle = 2;
                 }});
    // An outlined, turned text watermark over the page's text.
    c.push_back({"watermark",
                 "qjob 1\n"
                 "font mono \"Courier New\" 50\n"
                 "text a \"Text under the watermark, evenly spaced\" 150 300 step=31\n"
                 "page\n"
                 "textout a mono\n"
                 "endpage\n",
                 false, "1252", [](PrinterSettings& s) {
                     s.TextWaterMark = 1;
                     s.TextOutLine = 1;
                     s.TextRotation = 30;
                     std::snprintf(s.Text, sizeof s.Text, "DRAFT\r\nCOPY");
                 }});
    // Text files as quillon-print lays them out.
    c.push_back({"text_file", quillon::SAMPLE_TEXT_FILE, true, "1252", [](PrinterSettings& s) { s.LinksAuto = 1; }});
    c.push_back({"cjk_file", "\xE4\xB8\xAD\xE6\x96\x87 text \xE6\x89\x93\xE5\x8D\xB0 (\xE6\xB5\x8B\xE8\xAF\x95) 12.5\n", true,
                 "936"});
    return c;
}

std::string reference_path(const std::string& name)
{
    return std::string(QUILLON_RENDER_TESTDATA) + "/glyph_places/" + name + ".pdf";
}

// Prints the case through the plug-in: the PDF's host path.
std::string print_case(const printed_case& c)
{
    plugin_home home(std::string("glyph_places_") + c.name);
    home.home().environment().set("QUILLON_CODEPAGE", c.code_page);
    c.settings(home.settings);
    const std::string pdf = home.host(std::string(c.name) + ".pdf");
    if (c.text_file) {
        const std::string text = home.host(std::string(c.name) + ".txt");
        std::ofstream(text, std::ios::binary) << c.job;
        const auto r = home.print(std::string(c.name) + ".pdf", text, false);
        EXPECT_TRUE(r.ok) << r.error;
        quillon::expect_valid_pdf(pdf, r.pages);
    } else {
        const auto r = home.print(std::string(c.name) + ".pdf", c.job, true);
        EXPECT_TRUE(r.ok) << r.error;
        quillon::expect_valid_pdf(pdf, r.pages);
    }
    return pdf;
}

// The resolution of the renders: fine enough that a glyph a twentieth of a point from its place
// changes pixels (the renderer places glyphs to a quarter of a pixel, 0.06 points), and no round
// number, so that no place written to the file's few decimals lies on the edge of a quarter pixel,
// where a reader's own rounding of the sum that leads there could tip it either way.
constexpr const char* RESOLUTION = "301.713";

// The pixels of each page of the file.
std::vector<std::string> pages_of(const std::string& pdf)
{
    std::vector<std::string> pages;
    const int count = quillon::pdf_page_count(pdf);
    const std::string base = pdf.substr(0, pdf.size() - 4) + "-render";
    for (int page = 1; page <= count; ++page) {
        const auto r = quillon::run_command({"pdftoppm", "-r", RESOLUTION, "-singlefile", "-f", std::to_string(page), "-l",
                                             std::to_string(page), pdf, base});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        pages.push_back(quillon::read_file(base + ".ppm"));
    }
    return pages;
}

// pdffonts' table without its object numbers: the fonts, their kinds, encodings, embedding and
// subsetting.
std::vector<std::string> fonts_of(const std::string& pdf)
{
    const auto r = quillon::run_command({"pdffonts", pdf});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = r.out.substr(start, end - start);
        lines.push_back(line.substr(0, std::min(line.size(), size_t(86))));
    }
    return lines;
}

// The files hold the same pages: pixel for pixel, the same words in the same boxes, the same links
// over the same rectangles and the same fonts.
void expect_same_look(const std::string& pdf, const std::string& reference)
{
    const std::vector<std::string> got = pages_of(pdf), want = pages_of(reference);
    ASSERT_EQ(got.size(), want.size());
    for (size_t page = 0; page < got.size(); ++page) {
        ASSERT_EQ(got[page].size(), want[page].size()) << "page " << page + 1;
        const auto differ = std::mismatch(got[page].begin(), got[page].end(), want[page].begin());
        EXPECT_TRUE(differ.first == got[page].end())
            << "page " << page + 1 << " differs from byte " << differ.first - got[page].begin() << " of its render on";
    }

    const std::vector<quillon::read_word> words = quillon::pdf_words(pdf), reference_words = quillon::pdf_words(reference);
    ASSERT_EQ(words.size(), reference_words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(reference_words[i].text);
        EXPECT_EQ(words[i].page, reference_words[i].page);
        EXPECT_EQ(words[i].text, reference_words[i].text);
        EXPECT_NEAR(words[i].left, reference_words[i].left, 1e-3);
        EXPECT_NEAR(words[i].right, reference_words[i].right, 1e-3);
        EXPECT_NEAR(words[i].lower, reference_words[i].lower, 1e-3);
        EXPECT_NEAR(words[i].upper, reference_words[i].upper, 1e-3);
    }

    for (const char* layout : {"-raw", "-layout"}) {
        const auto text = quillon::run_command({"pdftotext", layout, pdf, "-"});
        const auto reference_text = quillon::run_command({"pdftotext", layout, reference, "-"});
        EXPECT_EQ(text.out, reference_text.out) << "pdftotext " << layout;
    }
    EXPECT_EQ(quillon::run_command({"pdftotext", pdf, "-"}).out, quillon::run_command({"pdftotext", reference, "-"}).out);

    const std::vector<quillon::read_link> links = quillon::pdf_links(pdf), reference_links = quillon::pdf_links(reference);
    ASSERT_EQ(links.size(), reference_links.size());
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].uri, reference_links[i].uri);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(links[i].rect[k], reference_links[i].rect[k]) << links[i].uri;
    }
    EXPECT_EQ(fonts_of(pdf), fonts_of(reference));
}

TEST(GlyphPlaces, PrintedTextLooksAsWhenEachGlyphHadItsOwnMatrix)
{
    // QUILLON_WRITE_GLYPH_REFERENCES=1 (testdata/glyph_places/make-references) writes the
    // references instead of comparing with them.
    const bool write = std::getenv("QUILLON_WRITE_GLYPH_REFERENCES") != nullptr;
    for (const printed_case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string pdf = print_case(c);
        const std::string reference = reference_path(c.name);
        if (write) {
            std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
            std::filesystem::copy_file(pdf, reference, std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(reference)) << reference;
        // Read beside the printed file, where its renders go.
        const std::string copy = pdf.substr(0, pdf.size() - 4) + "-reference.pdf";
        std::filesystem::copy_file(reference, copy, std::filesystem::copy_options::overwrite_existing);
        expect_same_look(pdf, copy);
    }
}

// A text file's lines go out as one string each, after one matrix: the words of a line and the
// blanks between them in the printer's step.
TEST(GlyphPlaces, EachLineOfATextFileIsOneString)
{
    const printed_case c{"one_string", "first line of text\nsecond line\n\nfourth (and last) line\n", true};
    const std::string pdf = print_case(c);
    const std::string content = quillon::run_command({"qpdf", "--qdf", "--object-streams=disable", pdf, "-"}).out;
    size_t matrices = 0;
    for (size_t at = 0; (at = content.find(" Tm ", at)) != std::string::npos; ++at) ++matrices;
    // One more: the text object's first.
    EXPECT_EQ(matrices, 4u) << content;
    for (const char* line : {"(first line of text)Tj\n", "(second line)Tj\n", "(fourth \\(and last\\) line)Tj\n"})
        EXPECT_NE(content.find(line), std::string::npos) << line << "\n" << content;
}

}  // namespace
