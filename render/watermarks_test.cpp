/*
 * Tests the watermark code at two levels: the line-splitting, measuring and rotation helpers are
 * called directly, and whole printed pages check text and image watermarks. Each page test makes a
 * render_home, writes the watermark fields of ProcessSettings() before the test_page is
 * constructed, and finishes that one page. It then checks the PDF for validity and for the text,
 * links, images or job problems the settings should give. The ImageWatermark fixture writes its
 * pictures and broken files once for the suite into a folder that all of its tests share.
 */
#include "watermarks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fonts/font_table.h"
#include "pdf_readback.h"
#include "print_job.h"
#include "render_testing.h"
#include "watermark_testing.h"
#include "text_state.h"

namespace {

using quillon::render_home;
using quillon::test_page;

// Whether the file's (uncompressed) page content sets a font, that is, draws text.
bool draws_text(const std::string& pdf) { return quillon::read_file(pdf).find(" Tf ") != std::string::npos; }

// Each case asks NextTextLine for every expected index and one index past the end, which must come
// back empty. Only a carriage return right before a line feed is dropped, so a lone CR stays
// inside the line, as in "x\r\r\ny", whose first line is "x\r".
TEST(WatermarkLines, LinesEndAtLineFeedsWithoutTheirCarriageReturn)
{
    struct lines_case {
        const char* text;
        std::vector<std::string> lines;
    };
    const lines_case cases[] = {
        {"AB\r\nABCDEF", {"AB", "ABCDEF"}},
        {"one", {"one"}},
        {"AB\nCD\nEF", {"AB", "CD", "EF"}},  // bare line feeds keep every letter
        {"A\r\n", {"A", ""}},
        {"\r\n\r\n", {"", "", ""}},
        {"A\rB\r", {"A\rB\r"}},              // the last line runs to the end
        {"x\r\r\ny", {"x\r", "y"}},
    };
    for (const lines_case& c : cases) {
        SCOPED_TRACE(c.text);
        for (size_t i = 0; i <= c.lines.size(); ++i) {
            char line[WATERMARK_LINE_SIZE];
            // Filling the buffer with 'z' first means a line that is not zero-terminated shows up
            // as trailing letters in the comparison.
            std::memset(line, 'z', sizeof line);
            NextTextLine(c.text, int(i), line);
            EXPECT_EQ(std::string(line), i < c.lines.size() ? c.lines[i] : "") << "line " << i;
        }
    }
    // A line longer than the buffer is cut and still ended.
    std::string longest(1500, 'x');
    char line[WATERMARK_LINE_SIZE];
    // A 1500-character line keeps WATERMARK_LINE_SIZE - 1 characters, so the last byte of the
    // buffer still holds the terminator.
    NextTextLine(longest.c_str(), 0, line);
    EXPECT_EQ(std::string(line), std::string(WATERMARK_LINE_SIZE - 1, 'x'));
    // A negative index gives an empty line, like an index past the last line.
    NextTextLine(longest.c_str(), -1, line);
    EXPECT_EQ(std::string(line), "");
}

// MeasureTextLines reports the line count, a height of size times count, and the width of the
// widest line measured with string_width in the same font. Empty lines count toward the height but
// not the width, so "A\r\n\r\n" at 36 gives 3 lines, 108 points high, and is as wide as "A".
TEST(WatermarkLines, TheBlockIsAsWideAsItsWidestLineAndOneSizeALine)
{
    render_home home("watermarks/measure");
    test_page page(home, "measure");
    // Measuring needs the job's document and a font found in it, so a page is opened first.
    pdf_document* doc = JobState().Document;
    ASSERT_NE(doc, nullptr);
    const int font = find_host_font(doc, "Arial", 0);
    ASSERT_GE(font, 0);
    struct measure_case {
        const char* text;
        const char* widest;
        int count;
    };
    const measure_case cases[] = {
        {"AB\r\nABCDEF", "ABCDEF", 2},
        {"WWW\r\ni", "WWW", 2},
        {"Sample", "Sample", 1},
        {"A\r\n\r\n", "A", 3},
    };
    for (const measure_case& c : cases) {
        SCOPED_TRACE(c.text);
        double widest = -1, height = -1;
        int count = -1;
        MeasureTextLines(c.text, font, 36, &widest, &height, &count);
        EXPECT_EQ(count, c.count);
        EXPECT_DOUBLE_EQ(height, 36.0 * c.count);
        EXPECT_DOUBLE_EQ(widest, string_width(doc, c.widest, font, 36));
        EXPECT_GT(widest, 0);
    }
    // The page is still finished so the measuring is shown to leave a valid one-page PDF.
    quillon::expect_valid_pdf(page.finish(), 1);
}

TEST(WatermarkGeometry, TheTurnedBoxHoldsTheTurnedRectangle)
{
    struct box_case {
        float angle, w, h, turned_w, turned_h;
    };
    // At 45 degrees sine and cosine both equal root_half, so 100 by 20 turns into a square of
    // (100+20) times 0.707, about 84.85.
    const float root_half = std::sqrt(0.5f);
    const box_case cases[] = {
        {0, 100, 20, 100, 20},
        {360, 100, 20, 100, 20},
        {270, 100, 20, 20, 100},
        {90, 100, 20, 20, 100},
        {180, 100, 20, 100, 20},
        {-90, 100, 20, 20, 100},
        {450, 100, 20, 20, 100},
        {45, 100, 20, 120 * root_half, 120 * root_half},
        {30, 100, 20, 100 * std::cos(0.5235988f) + 10, 50 + 20 * std::cos(0.5235988f)},
        {-30, 100, 20, 100 * std::cos(0.5235988f) + 10, 50 + 20 * std::cos(0.5235988f)},
        {135, 40, 0, 40 * root_half, 40 * root_half},
        {0, 0, 0, 0, 0},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.angle);
        float w = c.w, h = c.h;
        RotatedBoundingBox(w, h, c.angle);
        EXPECT_NEAR(w, c.turned_w, 0.01);
        EXPECT_NEAR(h, c.turned_h, 0.01);
    }
    // A point turned a quarter clockwise in y-up coordinates.
    float x = 10, y = 0;
    // Turning (10, 0) by 90 gives (0, -10), so a positive angle turns clockwise with y pointing
    // up.
    RotatePoint(x, y, 90);
    EXPECT_NEAR(x, 0, 1e-5);
    EXPECT_NEAR(y, -10, 1e-5);
}

// Text watermark settings that draw nothing, beside one that draws, on a page of their own.
TEST(TextWatermark, SettingsItCannotDrawLeaveThePageWithoutText)
{
    struct refusal_case {
        const char* name;
        const char* text;
        const char* font;
        int size;
        int saved_states;  // states the page content leaves saved
        bool drawn;
    };
    // The "drawn" case is the control. A missing or empty font name, a size of zero or less, and
    // empty text each draw nothing. With eight graphics states left saved the watermark still
    // draws; with nine it does not.
    const refusal_case cases[] = {
        {"drawn", "Sample", "Arial", 36, 0, true},
        {"missing_font", "Sample", "No Such Face", 36, 0, false},
        {"no_font", "Sample", "", 36, 0, false},
        {"size_0", "Sample", "Arial", 0, 0, false},
        {"negative_size", "Sample", "Arial", -12, 0, false},
        {"empty_text", "", "Arial", 36, 0, false},
        {"deep_content", "Sample", "Arial", 36, 8, true},
        {"state_stack_full", "Sample", "Arial", 36, 9, false},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        render_home home(std::string("watermarks/refused_") + c.name);
        PrinterSettings& s = ProcessSettings();
        s.TextWaterMark = 1;
        std::snprintf(s.Text, sizeof s.Text, "%s", c.text);
        std::snprintf(s.TextFont, sizeof s.TextFont, "%s", c.font);
        s.TextSize = c.size;
        // The link is switched on so the /URI check can show that a refused watermark also drops
        // its link.
        s.TextLink = 1;
        test_page page(home, c.name);
        // PdfSave is called after the page is open, so the saved states are still on the stack
        // when the page is finished.
        for (int i = 0; i < c.saved_states; ++i) PdfSave();
        const std::string& pdf = page.finish();
        quillon::expect_valid_pdf(pdf, 1);
        EXPECT_EQ(draws_text(pdf), c.drawn);
        // A link annotation must appear exactly in the cases where text was drawn.
        EXPECT_EQ(quillon::read_file(pdf).find("/URI") != std::string::npos, c.drawn);
    }
}

// The watermark's link takes its address's characters, outside ASCII percent-encoded from UTF-8,
// not from the code page's bytes.
TEST(TextWatermark, ALinkIsPercentEncodedFromUtf8)
{
    const struct {
        const char* code_page;
        const char* address;  // in the code page
        const char* uri;
    } cases[] = {
        {"1252", "http://www.example.com/caf\xE9?x=\x80", "http://www.example.com/caf%C3%A9?x=%E2%82%AC"},
        {"1251", "http://www.example.com/\xEF\xF3\xF2\xFC", "http://www.example.com/%D0%BF%D1%83%D1%82%D1%8C"},
        {"936", "http://www.example.com/\xB1\xA8\xB8\xE6", "http://www.example.com/%E6%8A%A5%E5%91%8A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_page);
        render_home home(std::string("watermarks/link_") + c.code_page);
        // QUILLON_CODEPAGE chooses the code page in which the address bytes in TextLinkE are read.
        home.home().environment().set("QUILLON_CODEPAGE", c.code_page);
        PrinterSettings& s = ProcessSettings();
        s.TextWaterMark = 1;
        std::snprintf(s.Text, sizeof s.Text, "Sample");
        s.TextLink = 1;
        std::snprintf(s.TextLinkE, sizeof s.TextLinkE, "%s", c.address);
        test_page page(home, std::string("link_") + c.code_page);
        const std::string& pdf = page.finish();
        quillon::expect_valid_pdf(pdf, 1);
        const std::vector<quillon::readback_link> links = quillon::read_back(pdf).links;
        // Each page carries exactly one link, the watermark's.
        ASSERT_EQ(links.size(), 1u);
        // Characters outside ASCII must appear as percent-encoded UTF-8 bytes, whatever the code
        // page.
        EXPECT_EQ(links[0].uri, c.uri);
    }
}

// Settings far outside what the settings pages offer still give a valid page.
TEST(TextWatermark, ExtremeSettingsKeepThePageValid)
{
    std::string many_lines;
    // NextTextLine's rules make this 300 lines of "W" followed by one empty line.
    for (int i = 0; i < 300; ++i) many_lines += "W\r\n";
    struct extreme_case {
        const char* name;
        int size, rotation, horizontal, vertical, h_offset, v_offset;
        std::string text;
    };
    // The cases cover offsets at INT_MAX and INT_MIN, rotations at the int extremes, a size of
    // 100000, hundreds of lines, and alignment codes outside 0 to 2. Every case must still draw
    // text, so none of these settings is refused.
    const extreme_case cases[] = {
        {"offsets_up", 36, 0, 2, 2, INT_MAX, INT_MAX, "Sample"},
        {"offsets_down", 36, 0, 0, 0, INT_MIN, INT_MIN, "Sample"},
        {"rotation_min", 36, INT_MIN, 1, 1, 0, 0, "Sample"},
        {"rotation_max", 36, INT_MAX, 1, 1, 0, 0, "Sample"},
        {"huge_size", 100000, 30, 1, 1, 0, 0, "Sample"},
        {"many_lines", 12, 10, 1, 1, 0, 0, many_lines},
        {"unknown_alignments", 36, 45, -1, 7, 5, 5, "Sample"},
    };
    for (const extreme_case& c : cases) {
        SCOPED_TRACE(c.name);
        render_home home(std::string("watermarks/extreme_") + c.name);
        PrinterSettings& s = ProcessSettings();
        // The arguments after the text are, in order, size, rotation, horizontal and vertical
        // alignment, then horizontal and vertical offset.
        quillon::set_text_watermark(s, c.text.c_str(), c.size, c.rotation, c.horizontal, c.vertical, c.h_offset,
                                    c.v_offset);
        // Outline and link are switched on as well, so their drawing is also exercised at the
        // extremes.
        s.TextOutLine = 1;
        s.TextLink = 1;
        test_page page(home, c.name);
        const std::string& pdf = page.finish();
        quillon::expect_valid_pdf(pdf, 1);
        EXPECT_TRUE(draws_text(pdf));
    }
}

// The test pictures, and files that are no pictures or only parts of one.
class ImageWatermark : public ::testing::Test {
protected:
    // Runs once before the fixture's tests. The broken files are cut from the pictures just
    // written: the PNG is kept to 40 bytes and the JPEG to half its length, so each starts out
    // valid and breaks partway through.
    static void SetUpTestSuite()
    {
        folder_ = quillon::process_folder("watermarks_images");
        quillon::write_quarter_pictures(folder_);
        const std::string png = quillon::read_file(folder_ + "four.png");
        const std::string jpg = quillon::read_file(folder_ + "four.jpg");
        quillon::write_bytes_file(folder_ + "short.png", png.substr(0, 40));
        quillon::write_bytes_file(folder_ + "short.jpg", jpg.substr(0, jpg.size() / 2));
        quillon::write_bytes_file(folder_ + "empty.png", "");
        quillon::write_bytes_file(folder_ + "words.png", "not a picture at all, only words");
    }

    // Prints one page with the image watermark of `file` (a host path) and the settings `adjust`
    // makes; the number of images on the page. `problems` (when given) becomes what the job said
    // it could not do.
    static int placed(const std::string& name, const std::string& file,
                      const std::function<void(PrinterSettings&)>& adjust = {}, std::string* problems = nullptr)
    {
        render_home home("watermarks/image_" + name);
        PrinterSettings& s = ProcessSettings();
        s.ImageWaterMark = 1;
        std::snprintf(s.ImagePath, sizeof s.ImagePath, "%s", file.c_str());
        // adjust runs after the path is set, so it can override any image setting before the page
        // opens.
        if (adjust) adjust(s);
        test_page page(home, name);
        const std::string& pdf = page.finish();
        // The problems are read after finish, once the job has recorded what it could not draw.
        if (problems) *problems = JobState().Problems;
        quillon::expect_valid_pdf(pdf, 1);
        return int(quillon::list_images(pdf).size());
    }

    // The shared folder path, set in SetUpTestSuite and used by every test of the fixture.
    static std::string folder_;
};
std::string ImageWatermark::folder_;

// A file that cannot be drawn places nothing, and the job says which and why (once, however
// many pages it has).
TEST_F(ImageWatermark, FilesThatCannotBeReadPlaceNothingAndAreSaid)
{
    struct file_case {
        const char* name;
        std::string path;
        int images;
        std::string why;  // what the job's problem says after the file's name; empty: none
    };
    // GIF and BMP go through the converter and are placed. Truncated PNG and JPEG files are named
    // by their kind in the reason, and a drive-letter path with no mapping names the environment
    // variable that would map it.
    const file_case cases[] = {
        {"png", folder_ + "four.png", 1, ""},
        {"jpeg", folder_ + "four.jpg", 1, ""},
        {"missing", folder_ + "missing.png", 0, std::strerror(ENOENT)},
        {"folder", folder_, 0, "it is not a regular file"},
        {"empty", folder_ + "empty.png", 0, "it is not a picture the printer reads"},
        {"words", folder_ + "words.png", 0, "the image converter cannot read it as a picture"},
        {"gif", folder_ + "four.gif", 1, ""},  // through the converter
        {"bmp", folder_ + "four.bmp", 1, ""},
        {"short_png", folder_ + "short.png", 0, "PNG"},
        {"short_jpeg", folder_ + "short.jpg", 0, "JPEG"},
        {"unmapped_drive", "Q:\\pictures\\four.png", 0, "drive Q: is not mapped (QUILLON_DRIVE_Q names its folder)"},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problems;
        EXPECT_EQ(placed(c.name, c.path, {}, &problems), c.images);
        if (c.why.empty()) {
            EXPECT_EQ(problems, "");
            continue;
        }
        const std::string named = "the image watermark " + c.path + " could not be drawn: ";
        // rfind with position 0 succeeds only at the start, so this checks that the problem begins
        // with the fixed prefix.
        EXPECT_EQ(problems.rfind(named, 0), 0u) << problems;
        // The search starts after the prefix, so the reason must appear in the part of the message
        // that follows the file's name.
        EXPECT_NE(problems.find(c.why, named.size()), std::string::npos) << problems;
        // One line only shows the file was reported once.
        EXPECT_EQ(problems.find('\n'), std::string::npos) << "said once: " << problems;
    }
}

// Kinds the engine reads through the converter are drawn as the same picture in PNG is: the
// same box, the same colours, and no converted file left behind.
TEST_F(ImageWatermark, ConvertedKindsAreDrawnLikeThePngPicture)
{
    // Prints a size-300, centre-aligned image watermark and renders the page to a picture for
    // comparison.
    const auto page = [](const std::string& name, const std::string& file) {
        render_home home("watermarks/image_like_png_" + name);
        PrinterSettings& s = ProcessSettings();
        s.ImageWaterMark = 1;
        s.ImageSize = 300;
        s.ImageHorizontal = 1;
        s.ImageVertical = 1;
        std::snprintf(s.ImagePath, sizeof s.ImagePath, "%s", file.c_str());
        test_page p(home, name);
        const std::string pdf = p.finish();
        quillon::expect_valid_pdf(pdf, 1);
        return quillon::render_page(pdf);
    };
    const quillon::picture png = page("png", folder_ + "four.png");
    // Pointing TMPDIR at an empty folder of its own lets the test see whether the converter's
    // output file was left behind.
    const std::string tmp = quillon::process_folder("watermarks_images_tmp");
    for (const char* kind : {"gif", "bmp"}) {
        SCOPED_TRACE(kind);
        quillon::scoped_environment environment;
        environment.set("TMPDIR", tmp.c_str());
        const std::string file = folder_ + "four." + kind;
        const quillon::picture_difference d = quillon::compare(page(kind, file), png);
        // The largest and mean differences allow the small colour shifts that conversion may
        // bring.
        EXPECT_LE(d.largest, 40);
        EXPECT_LE(d.mean, 0.5);
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the converted file is deleted";
    }
}

// A TIFF with several pages must give one image on the page, not one per page.
TEST_F(ImageWatermark, OnlyTheFirstPageOfATiffIsPlaced)
{
    EXPECT_EQ(placed("tiff", folder_ + "pages.tif"), 1);
}

// The size comments show 2 giving 0.8 by 0.4 points and 5 giving 2 by 1, so the picture is 0.4 by
// 0.2 points per unit of size. A box less than a point on either side is not placed. Among the
// offsets, a left box pushed INT_MAX right and a right box pushed INT_MIN are still placed. A
// right box pushed INT_MAX, and a centred box pushed to both extremes, are not placed.
TEST_F(ImageWatermark, BoxesOfLessThanAPointOrBeyondThePagesNumbersPlaceNothing)
{
    struct box_case {
        const char* name;
        int size, horizontal, vertical, h_offset, v_offset;
        int images;
    };
    const box_case cases[] = {
        {"size_100", 100, 0, 0, 0, 0, 1},
        {"size_0", 0, 0, 0, 0, 0, 0},
        {"negative_size", -50, 1, 1, 0, 0, 0},
        {"size_2", 2, 0, 0, 0, 0, 0},          // 0.8 x 0.4 points
        {"size_5", 5, 0, 0, 0, 0, 1},          // 2 x 1 points
        {"size_max", INT_MAX, 1, 1, 0, 0, 1},   // far larger than the page
        {"left_far_right", 100, 0, 0, INT_MAX, 0, 1},
        {"right_beyond", 100, 2, 2, INT_MAX, INT_MAX, 0},
        {"right_below", 100, 2, 2, INT_MIN, INT_MIN, 1},
        {"center_beyond", 100, 1, 1, INT_MAX, INT_MIN, 0},
        {"unknown_alignments", 100, 5, -3, 10, 10, 1},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problems;
        const int images = placed(
            c.name, folder_ + "four.png",
            [&c](PrinterSettings& s) {
                s.ImageSize = c.size;
                s.ImageHorizontal = c.horizontal;
                s.ImageVertical = c.vertical;
                s.ImageHOffset = c.h_offset;
                s.ImageVOffset = c.v_offset;
            },
            &problems);
        EXPECT_EQ(images, c.images);
        // A box that is not placed is said.
        EXPECT_EQ(problems.empty(), c.images == 1) << problems;
    }
}

}  // namespace
