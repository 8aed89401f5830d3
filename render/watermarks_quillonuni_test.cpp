// Watermarks on pages printed through Quillonuni with their settings in the registry: where the
// text and the picture land (pdftotext for straight text, the rendered ink and pixels otherwise),
// over or under the page's content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dialogs/dialog_testing.h"
#include "plugin_testing.h"
#include "watermark_preview.h"
#include "watermark_preview_testing.h"
#include "watermark_testing.h"

namespace {

using content_testing::near;
using content_testing::rgb;
using quillon::expect_printed;
using quillon::plugin_home;
using quillon::print_host::host_result;
namespace fs = std::filesystem;

// The recorded page covers the whole A4 page (2480 x 3508 device units at 300 dots per inch) with
// opaque gray, or only its left half, so that what lies over the content and what lies under it
// shows.
constexpr double PAGE_W = 595, PAGE_H = 842;

std::string covered_page_job(bool left_half_only)
{
    return std::string("qjob 1\ndocument \"Watermarked\"\nbrush gray solid 0x808080\n") + "path cover M 0 0 L " +
           (left_half_only ? "1240" : "2480") + " 0 " + (left_half_only ? "1240" : "2480") +
           " 3508 0 3508 Z\npage\nfillpath cover brush=gray\nendpage\n";
}

// A box in page points, y downwards from the page's top edge.
struct page_box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

std::ostream& operator<<(std::ostream& out, const page_box& b)
{
    return out << "[" << b.x0 << ", " << b.x1 << "] x [" << b.y0 << ", " << b.y1 << "]";
}

// The words pdftotext finds, with their boxes.
struct found_word {
    std::string text;
    page_box box;
};

std::vector<found_word> words_of(const std::string& pdf)
{
    quillon::command_result r = quillon::run_command({"pdftotext", "-bbox", pdf, "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<found_word> words;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        found_word w;
        char text[256] = "";
        if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]", &w.box.x0,
                        &w.box.y0, &w.box.x1, &w.box.y1, text) == 5) {
            w.text = text;
            words.push_back(w);
        }
    }
    return words;
}

// The box (points) around the pixels of a render at `dpi` that are near `c`; empty (all 0) when none.
page_box ink_of(const content_testing::image& image, int dpi, rgb c, int tolerance = 60)
{
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (near(image.at(x, y), c.r, c.g, c.b, tolerance)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    const double s = 72.0 / dpi;
    return {x0 * s, y0 * s, (x1 + 1) * s, (y1 + 1) * s};
}

void expect_box_near(const page_box& got, const page_box& want, double tolerance)
{
    EXPECT_NEAR(got.x0, want.x0, tolerance) << got << " against " << want;
    EXPECT_NEAR(got.x1, want.x1, tolerance) << got << " against " << want;
    EXPECT_NEAR(got.y0, want.y0, tolerance) << got << " against " << want;
    EXPECT_NEAR(got.y1, want.y1, tolerance) << got << " against " << want;
}

// The centre of a text block of w x h points by the placement rules (points, y downwards): a
// positive offset moves the block right or down for every alignment.
struct point {
    double x, y;
};
point text_block_centre(int horizontal, int vertical, int h_offset, int v_offset, double w, double h)
{
    const double x[] = {h_offset + w / 2, PAGE_W / 2 + h_offset, PAGE_W - w / 2 + h_offset};
    const double y[] = {v_offset + h / 2, PAGE_H / 2 + v_offset, PAGE_H - h / 2 + v_offset};
    return {x[horizontal], y[vertical]};
}

TEST(QuillonuniWatermarks, StraightTextSitsWhereTheAlignmentsAndOffsetsPutIt)
{
    struct straight_case {
        int horizontal, vertical, h_offset, v_offset;
        const char* text;
    };
    const straight_case cases[] = {
        {0, 0, 30, 40, "HHHH"},    {1, 0, 0, 0, "HHHH"},     {2, 0, -25, 10, "HHHH"},
        {0, 1, 0, 0, "HHHH"},      {1, 1, 15, -30, "HHHH"},  {2, 1, 0, 0, "HHHH"},
        {0, 2, 0, -20, "HHHH"},    {1, 2, 20, -50, "HHHH"},  {2, 2, -10, -30, "HHHH"},
        {1, 2, 0, -100, "HHHH\r\nHH"}, {2, 0, 0, 100, "HH\r\nHHHH\r\nH"},
    };
    const int size = 40;
    for (const straight_case& c : cases) {
        const std::string name = "straight_" + std::to_string(c.horizontal) + std::to_string(c.vertical) + "_" +
                                 std::to_string(c.h_offset) + "_" + std::to_string(c.v_offset) + "_" +
                                 std::to_string(std::count(c.text, c.text + std::strlen(c.text), '\n') + 1);
        SCOPED_TRACE(name);
        plugin_home home("watermark_" + name);
        quillon::set_text_watermark(home.settings, c.text, size, 0, c.horizontal, c.vertical, c.h_offset, c.v_offset);
        host_result r = home.print(name + ".pdf", covered_page_job(false), true);
        const std::string pdf = home.host(name + ".pdf");
        expect_printed(r, pdf, 1);

        // The lines, top to bottom, each starting at the block's left edge.
        std::vector<found_word> words = words_of(pdf);
        std::vector<std::string> lines;
        for (const char* p = c.text; *p;) {
            const char* end = std::strstr(p, "\r\n");
            lines.emplace_back(p, end ? size_t(end - p) : std::strlen(p));
            p = end ? end + 2 : p + std::strlen(p);
        }
        EXPECT_EQ(words.size(), lines.size());
        if (words.size() != lines.size()) continue;
        double widest = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(words[i].text, lines[i]);
            widest = std::max(widest, words[i].box.width());
        }
        const double block_h = size * double(lines.size());
        const point centre = text_block_centre(c.horizontal, c.vertical, c.h_offset, c.v_offset, widest, block_h);
        for (const found_word& w : words) EXPECT_NEAR(w.box.x0, centre.x - widest / 2, 0.05) << w.text;

        // The letters stand on their baselines: the first one size below the block's top, the
        // next ones a size lower each. Rendered at 144 dots per inch, the red ink's bottom edge is
        // the last baseline.
        content_testing::image image = content_testing::render(pdf, 144);
        page_box ink = ink_of(image, 144, {255, 0, 0});
        EXPECT_NEAR(ink.y1, centre.y + block_h / 2, 0.75);
        EXPECT_NEAR(ink.x0, centre.x - widest / 2, 6) << "the first letter's side bearing only";
    }
}

// The text turned clockwise by TextRotation about its block's centre, the block placed by its
// turned box: the red ink of "HHHH" (whose corners are the corners of its letters' box) is the
// straight ink turned. The text is drawn over the opaque content whatever TextZOrder says.
TEST(QuillonuniWatermarks, TurnedTextSitsWhereItsTurnedBoxIsPlaced)
{
    const int size = 40;
    const int dpi = 144;
    // The straight text, centred: its width and its ink about the block's centre.
    double block_w = 0;
    page_box straight;
    {
        plugin_home home("watermark_turned_straight");
        quillon::set_text_watermark(home.settings, "HHHH", size, 0, 1, 1, 0, 0);
        host_result r = home.print("straight.pdf", covered_page_job(false), true);
        const std::string pdf = home.host("straight.pdf");
        expect_printed(r, pdf, 1);
        std::vector<found_word> words = words_of(pdf);
        ASSERT_EQ(words.size(), 1u);
        block_w = words[0].box.width();
        page_box ink = ink_of(content_testing::render(pdf, dpi), dpi, {255, 0, 0});
        straight = {ink.x0 - PAGE_W / 2, ink.y0 - PAGE_H / 2, ink.x1 - PAGE_W / 2, ink.y1 - PAGE_H / 2};
        ASSERT_GT(straight.width(), 100);
    }

    struct turned_case {
        int rotation, horizontal, vertical, h_offset, v_offset, z_order;
    };
    const turned_case cases[] = {
        {90, 1, 1, 0, 0, 0},    {90, 0, 0, 20, 30, 1},   {180, 2, 2, -15, -25, 0}, {270, 2, 0, 0, 40, 1},
        {270, 0, 2, 10, -10, 0}, {30, 1, 1, 0, 0, 1},   {45, 0, 0, 0, 0, 0},      {135, 2, 1, -20, 15, 0},
        {315, 1, 2, 0, -60, 1},  {360, 0, 1, 50, 0, 0}, {-90, 1, 0, 0, 20, 0},    {450, 1, 0, 0, 20, 1},
    };
    for (const turned_case& c : cases) {
        const std::string name = "turned_" + std::to_string(c.rotation) + "_" + std::to_string(c.horizontal) +
                                 std::to_string(c.vertical) + "_" + std::to_string(c.h_offset) + "_" +
                                 std::to_string(c.v_offset) + "_z" + std::to_string(c.z_order);
        SCOPED_TRACE(name);
        plugin_home home("watermark_" + name);
        quillon::set_text_watermark(home.settings, "HHHH", size, c.rotation, c.horizontal, c.vertical, c.h_offset, c.v_offset);
        home.settings.TextZOrder = c.z_order;
        host_result r = home.print(name + ".pdf", covered_page_job(false), true);
        const std::string pdf = home.host(name + ".pdf");
        expect_printed(r, pdf, 1);

        // Clockwise on the page, whose y runs down.
        const double a = c.rotation * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
        const double turned_w = std::abs(block_w * cs) + std::abs(size * sn);
        const double turned_h = std::abs(block_w * sn) + std::abs(size * cs);
        const point centre = text_block_centre(c.horizontal, c.vertical, c.h_offset, c.v_offset, turned_w, turned_h);
        page_box want{1e9, 1e9, -1e9, -1e9};
        for (double u : {straight.x0, straight.x1})
            for (double v : {straight.y0, straight.y1}) {
                const double x = centre.x + u * cs - v * sn, y = centre.y + u * sn + v * cs;
                want = {std::min(want.x0, x), std::min(want.y0, y), std::max(want.x1, x), std::max(want.y1, y)};
            }
        expect_box_near(ink_of(content_testing::render(pdf, dpi), dpi, {255, 0, 0}), want, 1.5);
    }
}

// Chinese, Japanese or Korean watermark text in the default face (Arial, which holds none of it)
// prints in the face printed text falls back to for the code page: readers get its characters
// back (the euro of code page 936 too), and it is centred by the width it is drawn with.
TEST(QuillonuniWatermarks, CjkTextInTheDefaultFacePrintsInTheCodePagesFace)
{
    const struct {
        const char* code_page;
        const char* text;      // in the code page
        const char* expected;  // UTF-8, as pdftotext reads it
    } cases[] = {
        {"936", "\xB2\xDD\xB8\xE5\xBB\xFA\xC3\xDC", "\xE8\x8D\x89\xE7\xA8\xBF\xE6\x9C\xBA\xE5\xAF\x86"},  // 草稿机密
        {"936", "\xBB\xFA\xC3\xDC \x80" "1", "\xE6\x9C\xBA\xE5\xAF\x86 \xE2\x82\xAC" "1"},                 // 机密 €1
        {"932", "\x8E\xD0\x8A\x4F\x94\xE9", "\xE7\xA4\xBE\xE5\xA4\x96\xE7\xA7\x98"},                      // 社外秘
        {"949", "\xC3\xCA\xBE\xC8", "\xEC\xB4\x88\xEC\x95\x88"},                                              // 초안
    };
    const int size = 40, dpi = 72;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code_page) + " " + c.expected);
        plugin_home home(std::string("watermark_cjk_") + c.code_page + "_" + std::to_string(std::strlen(c.text)));
        home.home().environment().set("QUILLON_CODEPAGE", c.code_page);
        quillon::set_text_watermark(home.settings, c.text, size, 0, 1, 1, 0, 0);
        host_result r = home.print("cjk.pdf", covered_page_job(false), true);
        const std::string pdf = home.host("cjk.pdf");
        expect_printed(r, pdf, 1);
        std::vector<found_word> words = words_of(pdf);
        ASSERT_FALSE(words.empty());
        std::string read;
        page_box block = words[0].box;
        for (const found_word& w : words) {
            read += (read.empty() ? "" : " ") + w.text;
            block = {std::min(block.x0, w.box.x0), std::min(block.y0, w.box.y0), std::max(block.x1, w.box.x1),
                     std::max(block.y1, w.box.y1)};
        }
        EXPECT_EQ(read, c.expected);
        EXPECT_NEAR((block.x0 + block.x1) / 2, PAGE_W / 2, 1) << block;
        // Its letters are drawn there in red, not as a box of missing glyphs elsewhere.
        page_box ink = ink_of(content_testing::render(pdf, dpi), dpi, {255, 0, 0});
        EXPECT_GT(ink.width(), size);
        EXPECT_NEAR((ink.x0 + ink.x1) / 2, PAGE_W / 2, 4) << ink;
        EXPECT_NEAR(ink.y1, PAGE_H / 2 + size / 2, 12) << ink;
    }
}

// The image watermark's box by the placement rules (points, y downwards), its sides the
// picture's pixels scaled by ImageSize and truncated, centring truncated after halving the side.
page_box image_box(int size, int horizontal, int vertical, int h_offset, int v_offset)
{
    const int w = size * quillon::PICTURE_WIDTH / 100, h = size * quillon::PICTURE_HEIGHT / 100;
    const int x[] = {h_offset, int(PAGE_W * 0.5 - w / 2 + h_offset), h_offset + int(PAGE_W) - w};
    const int y[] = {v_offset, int(PAGE_H * 0.5 - h / 2 + v_offset), v_offset + int(PAGE_H) - h};
    return {double(x[horizontal]), double(y[vertical]), double(x[horizontal] + w), double(y[vertical] + h)};
}

// The picture in its box over the page's left half covered in opaque gray: behind the content
// (ImageZOrder 1) the gray hides it, in front (0) it shows; beyond its box is the page.
TEST(QuillonuniWatermarks, PicturesSitInTheirBoxBehindOrInFrontOfTheContent)
{
    struct picture_case {
        const char* file;
        int size, horizontal, vertical, h_offset, v_offset, z_order;
    };
    const picture_case cases[] = {
        {"four.png", 100, 1, 1, 0, 0, 1},    {"four.png", 100, 1, 1, 0, 0, 0},   {"four.jpg", 200, 0, 0, 30, 40, 1},
        {"four.jpg", 200, 0, 0, 30, 40, 0},  {"four.png", 50, 2, 2, -20, -30, 1}, {"four.jpg", 100, 2, 2, -30, 5, 0},
        {"four.png", 150, 1, 0, -100, 10, 1}, {"four.jpg", 100, 0, 1, 300, -50, 1}, {"four.png", 300, 2, 1, 0, 0, 0},
    };
    const std::string pictures = quillon::process_folder("quillonuni_pictures");
    quillon::write_quarter_pictures(pictures);
    const int dpi = 144;
    const double cover_right = 1240 * 0.24;  // the gray's right edge, points
    for (const picture_case& c : cases) {
        const std::string name = std::string("picture_") + c.file + "_" + std::to_string(c.size) + "_" +
                                 std::to_string(c.horizontal) + std::to_string(c.vertical) + "_" +
                                 std::to_string(c.h_offset) + "_" + std::to_string(c.v_offset) + "_z" +
                                 std::to_string(c.z_order);
        SCOPED_TRACE(name);
        plugin_home home("watermark_" + name);
        fs::copy_file(pictures + c.file, home.host(c.file));
        PrinterSettings& s = home.settings;
        s.ImageWaterMark = 1;
        std::snprintf(s.ImagePath, sizeof s.ImagePath, "T:\\%s", c.file);
        s.ImageSize = c.size;
        s.ImageHorizontal = c.horizontal;
        s.ImageVertical = c.vertical;
        s.ImageHOffset = c.h_offset;
        s.ImageVOffset = c.v_offset;
        s.ImageZOrder = c.z_order;
        host_result r = home.print(name + ".pdf", covered_page_job(true), true);
        const std::string pdf = home.host(name + ".pdf");
        expect_printed(r, pdf, 1);

        const content_testing::image image = content_testing::render(pdf, dpi);
        ASSERT_GT(image.width, 0);
        const page_box box = image_box(c.size, c.horizontal, c.vertical, c.h_offset, c.v_offset);
        auto page_colour = [&](double x) { return x < cover_right ? rgb{128, 128, 128} : rgb{255, 255, 255}; };
        auto expect_at = [&](double x, double y, rgb want, const char* what) {
            if (x < 0 || y < 0 || x >= PAGE_W || y >= PAGE_H) return;
            const rgb got = image.at(int(x * dpi / 72), int(y * dpi / 72));
            EXPECT_TRUE(near(got, want.r, want.g, want.b, 40)) << what << " at " << x << "," << y << ": " << got;
        };
        for (int q = 0; q < 4; ++q) {
            const double x = box.x0 + box.width() * (q % 2 ? 0.75 : 0.25);
            const double y = box.y0 + box.height() * (q < 2 ? 0.25 : 0.75);
            const quillon::quarter_colour& p = quillon::PICTURE_QUARTERS[q];
            const bool hidden = c.z_order == 1 && x < cover_right;
            expect_at(x, y, hidden ? page_colour(x) : rgb{p.r, p.g, p.b}, hidden ? "hidden quarter" : "quarter");
        }
        const double mid_x = (box.x0 + box.x1) / 2, mid_y = (box.y0 + box.y1) / 2;
        expect_at(box.x0 - 1.5, mid_y, page_colour(box.x0 - 1.5), "left of the box");
        expect_at(box.x1 + 1.5, mid_y, page_colour(box.x1 + 1.5), "right of the box");
        expect_at(mid_x, box.y0 - 1.5, page_colour(mid_x), "above the box");
        expect_at(mid_x, box.y1 + 1.5, page_colour(mid_x), "below the box");
    }
}

// The box the page's text watermark was placed by: the rectangle of its web link (y downwards).
page_box link_box(const std::string& pdf)
{
    const std::string file = quillon::read_file(pdf);
    std::smatch m;
    const std::regex rect(R"(/Rect\s*\[\s*([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+)\s*\])");
    if (!std::regex_search(file, m, rect)) {
        ADD_FAILURE() << "no link in " << pdf;
        return {};
    }
    return {std::stod(m[1]), PAGE_H - std::stod(m[4]), std::stod(m[3]), PAGE_H - std::stod(m[2])};
}

// The preview of the same settings shows the text where the page has it: the edge the alignment
// holds (the start, the centre or the end, moved by the offset) is the same on both, straight,
// turned a quarter and aligned at the bottom with an offset. The preview's box is the text's
// cell in a font of TextSize pixels' cell height where the page sets TextSize points of em, so
// its sides differ by that ratio.
TEST(QuillonuniWatermarks, ThePreviewShowsTheTextWhereThePageHasIt)
{
    struct agreement_case {
        int rotation, horizontal, vertical, h_offset, v_offset;
    };
    const agreement_case cases[] = {
        {0, 0, 0, 30, 40},    {0, 1, 1, 0, 0},      {0, 2, 2, -10, -20}, {0, 1, 2, 0, -20},  {0, 0, 2, 25, -60},
        {0, 2, 2, 0, 0},      {90, 1, 1, 0, 0},     {90, 2, 0, -15, 25}, {90, 0, 2, 10, -30}, {180, 0, 2, 20, -30},
        {270, 1, 2, 0, -40},  {270, 0, 1, 10, 0},   {270, 2, 1, -5, 15},
    };
    quillon::ui::headless_dialogs dialogs;
    for (const agreement_case& c : cases) {
        const std::string name = "preview_" + std::to_string(c.rotation) + "_" + std::to_string(c.horizontal) +
                                 std::to_string(c.vertical) + "_" + std::to_string(c.h_offset) + "_" +
                                 std::to_string(c.v_offset);
        SCOPED_TRACE(name);
        plugin_home home("watermark_" + name);
        PrinterSettings& s = home.settings;
        quillon::set_text_watermark(s, "Sample", 36, c.rotation, c.horizontal, c.vertical, c.h_offset, c.v_offset);
        s.TextLink = 1;
        std::snprintf(s.TextLinkE, sizeof s.TextLinkE, "http://example.com/");
        host_result r = home.print(name + ".pdf", covered_page_job(false), true);
        const std::string pdf = home.host(name + ".pdf");
        expect_printed(r, pdf, 1);
        const page_box printed = link_box(pdf);

        // The preview on a sample page of the page's size, one pixel a point: it takes sizes and
        // offsets in pixels where the page takes points.
        ProcessSettings() = s;
        quillon::preview_testing::canvas preview{int(PAGE_W), int(PAGE_H)};
        DrawWatermarkPreview(preview.dc(), RGB(255, 0, 0), 0, 0, LONG(PAGE_W), LONG(PAGE_H));
        preview.save("printed_" + name + ".png");
        const quillon::preview_testing::box painted = preview.painted();
        ASSERT_FALSE(painted.empty());
        const page_box shown{double(painted.x0), double(painted.y0), double(painted.x1), double(painted.y1)};

        auto held = [](int alignment, double start, double end) {
            return alignment == 0 ? start : alignment == 1 ? (start + end) / 2 : end;
        };
        EXPECT_NEAR(held(c.horizontal, shown.x0, shown.x1), held(c.horizontal, printed.x0, printed.x1), 1.5)
            << shown << " previewed, " << printed << " printed";
        EXPECT_NEAR(held(c.vertical, shown.y0, shown.y1), held(c.vertical, printed.y0, printed.y1), 1.5)
            << shown << " previewed, " << printed << " printed";
        EXPECT_NEAR(shown.width() / printed.width(), 1, 0.15) << shown << " previewed, " << printed << " printed";
        EXPECT_NEAR(shown.height() / printed.height(), 1, 0.15) << shown << " previewed, " << printed << " printed";
    }
}

// The Watermark page's preview shows the text as large against its sample page as the printed text
// is against the page, turned as set: "CONFIDENTIAL" at 72 points fits across A4 and across the
// preview alike. Sides and the edge the alignment holds are compared in page points.
TEST(QuillonuniWatermarks, ThePagesPreviewShowsTheTextAtThePrintedPagesScale)
{
    struct scale_case {
        const char* text;
        int size, rotation, horizontal, vertical, h_offset, v_offset;
    };
    const scale_case cases[] = {
        {"CONFIDENTIAL", 72, 0, 1, 1, 0, 0},
        {"CONFIDENTIAL", 72, 45, 1, 1, 0, 0},
        {"CONFIDENTIAL", 48, 0, 0, 0, 40, 60},
        {"Draft", 36, 90, 2, 2, -20, -30},
    };
    quillon::ui::headless_dialogs dialogs;
    for (const scale_case& c : cases) {
        const std::string name = "scale_" + std::to_string(c.size) + "_" + std::to_string(c.rotation) + "_" +
                                 std::to_string(c.horizontal) + std::to_string(c.vertical);
        SCOPED_TRACE(name);
        plugin_home home("watermark_" + name);
        PrinterSettings& s = home.settings;
        quillon::set_text_watermark(s, c.text, c.size, c.rotation, c.horizontal, c.vertical, c.h_offset, c.v_offset);
        s.TextLink = 1;
        std::snprintf(s.TextLinkE, sizeof s.TextLinkE, "http://example.com/");
        host_result r = home.print(name + ".pdf", covered_page_job(false), true);
        const std::string pdf = home.host(name + ".pdf");
        expect_printed(r, pdf, 1);
        const page_box printed = ink_of(content_testing::render(pdf, 72), 72, {255, 0, 0});
        ASSERT_GT(printed.width(), 0);

        // The Watermark page's frame, as the page lays it out; the page lies on its sample page at
        // the scale that fits it whole.
        ProcessSettings() = s;
        const RECT frame{10, 10, 175, 255};
        quillon::preview_testing::canvas preview{190, 270};
        PaintPreviewArea(preview.dc(), frame, RGB(255, 0, 0), true);
        preview.save("page_" + name + ".png");
        const RECT sample = PreviewSamplePage(frame, 1), paper = PreviewPaper(sample);
        const double scale = PreviewScale(sample);
        EXPECT_NEAR((paper.right - paper.left) / PAGE_W, (paper.bottom - paper.top) / PAGE_H, 0.01);
        const quillon::preview_testing::box ink = preview.ink();
        ASSERT_FALSE(ink.empty());
        const page_box shown{(ink.x0 - paper.left) / scale, (ink.y0 - paper.top) / scale,
                             (ink.x1 - paper.left) / scale, (ink.y1 - paper.top) / scale};
        EXPECT_GT(ink.x0, sample.left) << "the whole text shows";
        EXPECT_LT(ink.x1, sample.right) << "the whole text shows";
        EXPECT_NEAR(shown.width() / printed.width(), 1, 0.2) << shown << " previewed, " << printed << " printed";
        EXPECT_NEAR(shown.height() / printed.height(), 1, 0.2) << shown << " previewed, " << printed << " printed";
        auto held = [](int alignment, double start, double end) {
            return alignment == 0 ? start : alignment == 1 ? (start + end) / 2 : end;
        };
        // Three pixels of the preview either way, and a fifth of the size: the page sets the line's
        // baseline at its block's foot, the preview its font's cell in the block.
        const double near_enough = 3 / scale + 0.2 * c.size;
        EXPECT_NEAR(held(c.horizontal, shown.x0, shown.x1), held(c.horizontal, printed.x0, printed.x1), near_enough)
            << shown << " previewed, " << printed << " printed";
        EXPECT_NEAR(held(c.vertical, shown.y0, shown.y1), held(c.vertical, printed.y0, printed.y1), near_enough)
            << shown << " previewed, " << printed << " printed";
    }
}

}  // namespace
