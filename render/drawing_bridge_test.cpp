#include "drawing_bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content_testing.h"
#include "graphics_state.h"
#include "platform/win_error.h"
#include "render_testing.h"

namespace {

using content_testing::near;
using content_testing::render;
using content_testing::rgb;
using quillon::clip_object;
using quillon::path_builder;
using quillon::render_home;
using quillon::surface_object;
using quillon::test_page;
using quillon::xlate_object;

constexpr ULONG RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000, WHITE = 0xFFFFFF, BLACK = 0;
constexpr ULONG YELLOW = 0x00FFFF, CYAN = 0xFFFF00, MAGENTA = 0xFF00FF;
// The colours of the test bitmaps' cells, as device colour words.
const std::vector<ULONG> CELL_COLORS = {RED, GREEN, BLUE, WHITE, BLACK, YELLOW, CYAN, MAGENTA};

rgb as_rgb(ULONG c) { return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)}; }

POINTFIX fix(double x, double y) { return POINTFIX{FIX(x * 16), FIX(y * 16)}; }

// A 40 x 20 bitmap of eight 10 x 10 cells (row 0: cells 0 to 3, row 1: cells 4 to 7); each pixel
// holds its cell's index in the format's own way (1 bit: the index's low bit; 16 bits: 5-5-5;
// 24 and 32 bits: the colour blue first).
std::unique_ptr<surface_object> cell_bitmap(ULONG format, bool top_down = true)
{
    auto s = surface_object::bitmap(format, 40, 20, top_down);
    for (LONG y = 0; y < 20; ++y) {
        BYTE* row = s->row(y);
        for (LONG x = 0; x < 40; ++x) {
            int cell = x / 10 + 4 * (y / 10);
            ULONG c = CELL_COLORS[size_t(cell)];
            BYTE r = BYTE(c), g = BYTE(c >> 8), b = BYTE(c >> 16);
            switch (format) {
                case BMF_1BPP:
                    if (cell & 1) row[x / 8] |= BYTE(0x80 >> (x % 8));
                    break;
                case BMF_4BPP: row[x / 2] |= BYTE(x % 2 ? cell : cell << 4); break;
                case BMF_8BPP: row[x] = BYTE(cell); break;
                case BMF_16BPP: {
                    unsigned v = unsigned(r >> 3) << 10 | unsigned(g >> 3) << 5 | unsigned(b >> 3);
                    row[x * 2] = BYTE(v);
                    row[x * 2 + 1] = BYTE(v >> 8);
                    break;
                }
                case BMF_24BPP:
                    row[x * 3] = b, row[x * 3 + 1] = g, row[x * 3 + 2] = r;
                    break;
                case BMF_32BPP:
                    row[x * 4] = b, row[x * 4 + 1] = g, row[x * 4 + 2] = r;
                    break;
            }
        }
    }
    return s;
}

std::unique_ptr<xlate_object> cell_xlate(ULONG format)
{
    switch (format) {
        case BMF_1BPP: return nullptr;  // bits 1 white, 0 black
        case BMF_4BPP:
        case BMF_8BPP: return xlate_object::table(CELL_COLORS);
        case BMF_16BPP: return xlate_object::bitfields(0x7C00, 0x03E0, 0x001F);
        default: return xlate_object::bgr();
    }
}

// The colour a cell of the bitmap shows in the format.
ULONG expected_cell(ULONG format, int cell)
{
    if (format == BMF_1BPP) return cell & 1 ? WHITE : BLACK;
    return CELL_COLORS[size_t(cell)];
}

// Checks the eight cells of a bitmap drawn at (x, y) with each cell `size` points wide.
void expect_cells(const content_testing::image& page, ULONG format, int x, int y, int size, bool mirrored = false)
{
    for (int cell = 0; cell < 8; ++cell) {
        int column = mirrored ? 3 - cell % 4 : cell % 4;
        rgb got = page.at(x + column * size + size / 2, y + (cell / 4) * size + size / 2);
        rgb want = as_rgb(expected_cell(format, cell));
        EXPECT_TRUE(near(got, want.r, want.g, want.b)) << "cell " << cell << ": " << got;
    }
}

TEST(DrawingBridge, DeviceToPdfCoordinates)
{
    render_home home("render/bridge_coordinates");
    PrintJobState& job = JobState();
    job.DeviceScale = 0.24;
    job.PageHeight = 842;
    PdfPoint p = DeviceToPdfPoint(100, 100);
    EXPECT_FLOAT_EQ(p.x, 24);
    EXPECT_FLOAT_EQ(p.y, 818);

    ProcessSettings().PageMarginL = 10;
    ProcessSettings().PageMarginT = 20;
    job.BandOrigin = POINTL{0, 1000};
    p = DeviceToPdfPoint(100, 100);
    EXPECT_FLOAT_EQ(p.x, 34);
    EXPECT_FLOAT_EQ(p.y, 842 - 1100 * 0.24f - 20);
    PdfPoint s = DeviceToPdfSize(100, 50);
    EXPECT_FLOAT_EQ(s.x, 24);
    EXPECT_FLOAT_EQ(s.y, 12);
}

TEST(DrawingBridge, PathsWalkIntoPathOperators)
{
    render_home home("render/bridge_paths");
    test_page page(home, "paths");
    path_builder b;
    b.move_to(fix(0.5, 0.5));       // 8, 8 in 28.4: device point 0, 0
    b.line_to(fix(-0.5, 100));      // -8: device -1
    b.bezier_to(fix(10, 10), fix(20, 20), fix(30, 30));
    b.close_figure();
    auto path = b.build();
    BRUSHOBJ red = quillon::solid_brush(RED);
    EXPECT_TRUE(DrvFillPath(nullptr, path.get(), nullptr, &red, nullptr, MIX_COPYPEN, FP_WINDINGMODE));
    BRUSHOBJ blue = quillon::solid_brush(BLUE);
    EXPECT_TRUE(DrvStrokePath(nullptr, path.get(), nullptr, nullptr, &blue, nullptr, nullptr, MIX_COPYPEN));
    BRUSHOBJ pattern = quillon::pattern_brush();
    EXPECT_TRUE(DrvStrokeAndFillPath(nullptr, path.get(), nullptr, nullptr, &blue, nullptr, &pattern, nullptr,
                                     MIX_COPYPEN, FP_ALTERNATEMODE));
    std::string file = quillon::read_file(page.finish());
    EXPECT_NE(file.find("1 0 0 rg "), std::string::npos);
    EXPECT_NE(file.find("q 0 842 m -1 742 l 10 832 20 822 30 812 c h f Q "), std::string::npos);
    EXPECT_NE(file.find("0 0 1 RG 0 842 m -1 742 l 10 832 20 822 30 812 c h S "), std::string::npos);
    EXPECT_NE(file.find("0 g q 0 842 m -1 742 l 10 832 20 822 30 812 c h B Q "), std::string::npos)
        << "a pattern brush fills black";
    quillon::expect_valid_pdf(page.finish(), 1);
}

TEST(DrawingBridge, BadBezierCountDrawsNothingAndFails)
{
    render_home home("render/bridge_bad_bezier");
    test_page page(home, "bad_bezier");
    std::vector<quillon::path_record> records(2);
    records[0].flags = PD_BEGINSUBPATH;
    records[0].points = {fix(10, 10), fix(20, 20)};
    records[1].flags = PD_BEZIERS | PD_ENDSUBPATH;
    records[1].points = {fix(1, 1), fix(2, 2), fix(3, 3), fix(4, 4)};  // four points: no whole curves
    quillon::path_object path(records);
    BRUSHOBJ red = quillon::solid_brush(RED);
    pdf_document* doc = JobState().Document;
    size_t before = doc->output.used;
    SetLastError(0);
    EXPECT_FALSE(DrvFillPath(nullptr, &path, nullptr, &red, nullptr, MIX_COPYPEN, FP_WINDINGMODE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(DrvStrokePath(nullptr, &path, nullptr, nullptr, &red, nullptr, nullptr, MIX_COPYPEN));
    EXPECT_FALSE(DrvStrokeAndFillPath(nullptr, &path, nullptr, nullptr, &red, nullptr, &red, nullptr, MIX_COPYPEN, 0));
    EXPECT_EQ(doc->output.used, before) << "nothing written";
    EXPECT_FALSE(in_path(doc));
    EXPECT_EQ(current_level(doc), 0);

    // The same records with a whole curve draw.
    records[1].points.pop_back();
    quillon::path_object good(records);
    EXPECT_TRUE(DrvFillPath(nullptr, &good, nullptr, &red, nullptr, MIX_COPYPEN, FP_WINDINGMODE));
    quillon::expect_valid_pdf(page.finish(), 1);
}

TEST(DrawingBridge, StickyBrushColorFromTheXorFill)
{
    render_home home("render/bridge_sticky");
    test_page page(home, "sticky");
    BRUSHOBJ red = quillon::solid_brush(RED), green = quillon::solid_brush(GREEN);
    RECTL r{0, 0, 10, 10};
    auto square = [](LONG x) {
        path_builder b;
        b.move_to(fix(x, 100));
        b.line_to(fix(x + 50, 100));
        b.line_to(fix(x + 50, 150));
        b.line_to(fix(x, 150));
        b.close_figure();
        return b.build();
    };
    EXPECT_TRUE(DrvBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &red, nullptr, 0x5A5A));
    EXPECT_EQ(StickyBrushColor, RED);
    EXPECT_EQ(GetBrushColor(&green), RED);
    EXPECT_TRUE(DrvFillPath(nullptr, square(100).get(), nullptr, &green, nullptr, MIX_COPYPEN, 0));
    EXPECT_TRUE(DrvBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &red, nullptr, 0x5A5A));
    EXPECT_EQ(StickyBrushColor, 0u);
    EXPECT_TRUE(DrvFillPath(nullptr, square(200).get(), nullptr, &green, nullptr, MIX_COPYPEN, 0));
    // Toggled once per call, whatever the clip holds.
    auto two = clip_object::region({RECTL{0, 0, 5, 5}, RECTL{5, 5, 10, 10}});
    EXPECT_TRUE(DrvBitBlt(nullptr, nullptr, nullptr, two.get(), nullptr, &r, nullptr, nullptr, &red, nullptr, 0x5A5A));
    EXPECT_EQ(StickyBrushColor, RED);
    StickyBrushColor = 0;
    EXPECT_FALSE(DrvBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x5A5A))
        << "no brush to stick";

    auto image = render(page.finish(), 72);
    EXPECT_TRUE(near(image.at(125, 125), 255, 0, 0)) << image.at(125, 125);
    EXPECT_TRUE(near(image.at(225, 125), 0, 255, 0)) << image.at(225, 125);
    quillon::expect_valid_pdf(page.finish(), 1);
}

TEST(DrawingBridge, SolidFillsByRop)
{
    render_home home("render/bridge_rops");
    test_page page(home, "rops");
    BRUSHOBJ blue = quillon::solid_brush(BLUE);
    struct rop_case {
        ROP4 rop;
        BRUSHOBJ* brush;
        BOOL result;
        LONG x;
        rgb color;  // painted at x (white: nothing painted)
    };
    // A black band under the fills shows the white one.
    RECTL band{0, 0, 595, 100};
    ASSERT_TRUE(DrvBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &band, nullptr, nullptr, nullptr, nullptr, 0x0000));
    const rop_case cases[] = {
        {0xFFFF, nullptr, TRUE, 10, {255, 255, 255}},
        {0x5555, nullptr, TRUE, 60, {15, 0, 0}},
        {0xF0F0, &blue, TRUE, 110, {0, 0, 255}},
        {0xF0F0, nullptr, FALSE, 160, {0, 0, 0}},
        {0xAACC, &blue, TRUE, 210, {0, 0, 0}},
        {0x8888, &blue, FALSE, 260, {0, 0, 0}},
        {0xCCCC, &blue, FALSE, 310, {0, 0, 0}},  // a copy without a source
    };
    for (const rop_case& c : cases) {
        RECTL r{c.x + 40, 80, c.x, 20};  // mirrored both ways
        EXPECT_EQ(DrvBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, c.brush, nullptr, c.rop),
                  c.result)
            << std::hex << c.rop;
    }
    auto image = render(page.finish(), 72);
    for (const rop_case& c : cases) {
        rgb got = image.at(c.x + 20, 50);
        EXPECT_TRUE(near(got, c.color.r, c.color.g, c.color.b)) << std::hex << c.rop << ": " << got;
    }
    quillon::expect_valid_pdf(page.finish(), 1);
}

TEST(DrawingBridge, EveryBitmapFormatCopiesAndStretches)
{
    render_home home("render/bridge_formats");
    test_page page(home, "formats");
    const ULONG formats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};
    for (size_t i = 0; i < 6; ++i) {
        LONG x = 20 + LONG(i) * 95;
        auto bitmap = cell_bitmap(formats[i], i % 2 == 0);
        auto xlate = cell_xlate(formats[i]);
        RECTL copy{x, 20, x + 40, 40};
        EXPECT_TRUE(DrvBitBlt(nullptr, bitmap.get(), nullptr, nullptr, xlate.get(), &copy, nullptr, nullptr, nullptr,
                              nullptr, ROP4_SRCCOPY));
        RECTL whole{0, 0, 40, 20}, twice{x, 100, x + 80, 140};
        EXPECT_TRUE(DrvStretchBlt(nullptr, bitmap.get(), nullptr, nullptr, xlate.get(), nullptr, nullptr, &twice,
                                  &whole, nullptr, 3));
        RECTL clip_twice{x, 200, x + 80, 240};
        auto clip = clip_object::rectangle(RECTL{0, 0, 595, 842});
        EXPECT_TRUE(DrvStretchBltROP(nullptr, bitmap.get(), nullptr, clip.get(), xlate.get(), nullptr, nullptr,
                                     &clip_twice, &whole, nullptr, 3, nullptr, 0xCCCC));
        RECTL copied{x, 300, x + 40, 320};
        POINTL origin{0, 0};
        EXPECT_TRUE(DrvCopyBits(nullptr, bitmap.get(), nullptr, xlate.get(), &copied, &origin));
    }
    auto image = render(page.finish(), 72);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(testing::Message() << "format " << formats[i]);
        int x = 20 + int(i) * 95;
        expect_cells(image, formats[i], x, 20, 10);
        expect_cells(image, formats[i], x, 100, 20);
        expect_cells(image, formats[i], x, 200, 20);
        expect_cells(image, formats[i], x, 300, 10);
    }
    quillon::expect_valid_pdf(page.finish(), 1);
}

TEST(DrawingBridge, OneBitPalettesAndExactSourcePositions)
{
    render_home home("render/bridge_one_bit");
    test_page page(home, "one_bit");
    auto bitmap = cell_bitmap(BMF_1BPP);
    // With a colour table the two bits take its colours.
    auto palette = xlate_object::table({RED, GREEN});
    RECTL copy{20, 20, 60, 40};
    EXPECT_TRUE(DrvBitBlt(nullptr, bitmap.get(), nullptr, nullptr, palette.get(), &copy, nullptr, nullptr, nullptr,
                          nullptr, ROP4_SRCCOPY));
    // From source x = 13 (not on a byte boundary): the first 7 pixels are cell 1's, then cell 2's.
    RECTL shifted{100, 20, 110, 30};
    POINTL from{13, 0};
    EXPECT_TRUE(DrvBitBlt(nullptr, bitmap.get(), nullptr, nullptr, nullptr, &shifted, &from, nullptr, nullptr, nullptr,
                          ROP4_SRCCOPY));
    auto image = render(page.finish(), 72);
    EXPECT_TRUE(near(image.at(25, 25), 255, 0, 0)) << image.at(25, 25);
    EXPECT_TRUE(near(image.at(35, 25), 0, 255, 0)) << image.at(35, 25);
    EXPECT_TRUE(near(image.at(102, 25), 255, 255, 255)) << image.at(102, 25);  // cell 1 (odd): white
    EXPECT_TRUE(near(image.at(110, 25), 0, 0, 0)) << image.at(110, 25);        // cell 2 (even): black
    quillon::expect_valid_pdf(page.finish(), 1);
}

TEST(DrawingBridge, ReadsStayInsideTheSource)
{
    render_home home("render/bridge_bounds");
    test_page page(home, "bounds");
    auto bitmap = cell_bitmap(BMF_24BPP);
    auto bgr = xlate_object::bgr();
    // A copy larger than the source, from a point near its end: what lies past it stays black.
    RECTL big{20, 20, 120, 70};
    POINTL near_end{30, 0};
    EXPECT_TRUE(DrvBitBlt(nullptr, bitmap.get(), nullptr, nullptr, bgr.get(), &big, &near_end, nullptr, nullptr,
                          nullptr, ROP4_SRCCOPY));
    // Stretches from a source rectangle that reaches past the bitmap, clipped and not.
    RECTL outside{20, 0, 120, 50};
    RECTL target{200, 20, 300, 70};
    EXPECT_TRUE(DrvStretchBlt(nullptr, bitmap.get(), nullptr, nullptr, bgr.get(), nullptr, nullptr, &target, &outside,
                              nullptr, 3));
    auto clip = clip_object::rectangle(RECTL{0, 0, 595, 842});
    RECTL clipped_target{350, 20, 450, 70};
    EXPECT_TRUE(DrvStretchBlt(nullptr, bitmap.get(), nullptr, clip.get(), bgr.get(), nullptr, nullptr,
                              &clipped_target, &outside, nullptr, 3));
    // A copy whose source rows lie wholly outside draws black.
    POINTL below{0, 500};
    RECTL black{20, 100, 60, 120};
    EXPECT_TRUE(DrvBitBlt(nullptr, bitmap.get(), nullptr, nullptr, bgr.get(), &black, &below, nullptr, nullptr,
                          nullptr, ROP4_SRCCOPY));
    // Without a translation the colours of a 24-bit source are not known: black copies, white stretches.
    RECTL unknown{20, 150, 60, 170};
    EXPECT_TRUE(DrvBitBlt(nullptr, bitmap.get(), nullptr, nullptr, nullptr, &unknown, nullptr, nullptr, nullptr,
                          nullptr, ROP4_SRCCOPY));
    // An 8-bit source whose table is shorter than its indexes: the rest stays black.
    auto bytes = cell_bitmap(BMF_8BPP);
    auto short_table = xlate_object::table({RED, GREEN});
    RECTL indexed{100, 150, 140, 170};
    EXPECT_TRUE(DrvBitBlt(nullptr, bytes.get(), nullptr, nullptr, short_table.get(), &indexed, nullptr, nullptr,
                          nullptr, nullptr, ROP4_SRCCOPY));
    // No source at all.
    EXPECT_FALSE(DrvStretchBlt(nullptr, nullptr, nullptr, nullptr, bgr.get(), nullptr, nullptr, &target, &outside,
                               nullptr, 3));
    EXPECT_TRUE(DrvCopyBits(nullptr, nullptr, nullptr, bgr.get(), &target, nullptr)) << "copy-bits never fails";

    auto image = render(page.finish(), 72);
    EXPECT_TRUE(near(image.at(25, 25), 255, 255, 255)) << "cell 3 at (30, 0)";
    EXPECT_TRUE(near(image.at(40, 25), 0, 0, 0)) << "past the right edge";
    EXPECT_TRUE(near(image.at(25, 55), 0, 0, 0)) << "past the bottom edge";
    EXPECT_TRUE(near(image.at(205, 25), 0, 0, 255)) << "cell 2 stretched";
    EXPECT_TRUE(near(image.at(280, 30), 255, 255, 255)) << "past the source: white";
    EXPECT_TRUE(near(image.at(355, 25), 0, 0, 255));
    EXPECT_TRUE(near(image.at(430, 60), 255, 255, 255));
    EXPECT_TRUE(near(image.at(40, 110), 0, 0, 0));
    EXPECT_TRUE(near(image.at(40, 160), 0, 0, 0));
    EXPECT_TRUE(near(image.at(105, 155), 255, 0, 0)) << image.at(105, 155);
    EXPECT_TRUE(near(image.at(115, 155), 0, 255, 0)) << image.at(115, 155);
    EXPECT_TRUE(near(image.at(125, 155), 0, 0, 0)) << image.at(125, 155);
    quillon::expect_valid_pdf(page.finish(), 1);
}

TEST(DrawingBridge, ClipsMirrorsAndImageBoxes)
{
    render_home home("render/bridge_clips");
    test_page page(home, "clips");
    auto bitmap = cell_bitmap(BMF_8BPP);
    auto table = cell_xlate(BMF_8BPP);
    RECTL whole{0, 0, 40, 20};

    // Into a complex region: nothing is painted outside it.
    auto region = clip_object::region({RECTL{20, 20, 60, 40}, RECTL{60, 40, 100, 60}});
    RECTL target{20, 20, 100, 60};
    EXPECT_TRUE(DrvStretchBlt(nullptr, bitmap.get(), nullptr, region.get(), table.get(), nullptr, nullptr, &target,
                              &whole, nullptr, 3));
    // A copy clipped to a rectangle takes the source from the clipped corner.
    auto right_half = clip_object::rectangle(RECTL{220, 0, 595, 842});
    RECTL copy{200, 20, 240, 40};
    EXPECT_TRUE(DrvBitBlt(nullptr, bitmap.get(), nullptr, right_half.get(), table.get(), &copy, nullptr, nullptr,
                          nullptr, nullptr, ROP4_SRCCOPY));
    // A mirrored target gives a mirrored picture; mirrored both ways it is upright again.
    RECTL mirrored{380, 20, 300, 60};
    EXPECT_TRUE(DrvStretchBlt(nullptr, bitmap.get(), nullptr, nullptr, table.get(), nullptr, nullptr, &mirrored,
                              &whole, nullptr, 3));
    RECTL both{480, 20, 400, 60}, whole_mirrored{40, 0, 0, 20};
    EXPECT_TRUE(DrvStretchBlt(nullptr, bitmap.get(), nullptr, nullptr, table.get(), nullptr, nullptr, &both,
                              &whole_mirrored, nullptr, 3));

    // The image box of a 100 x 50 rectangle at DeviceScale 0.24: 25 x 13 points.
    JobState().DeviceScale = 0.24;
    PlaceImage(100, 100, 100, 50, false);
    const command_image_box& box = JobState().Document->commands.image_box;
    EXPECT_EQ(box.x, 24);
    EXPECT_EQ(box.y, 24);
    EXPECT_EQ(box.width, 25);
    EXPECT_EQ(box.height, 13);

    auto image = render(page.finish(), 72);
    EXPECT_TRUE(near(image.at(30, 30), 255, 0, 0)) << image.at(30, 30);
    EXPECT_TRUE(near(image.at(90, 50), 255, 0, 255)) << image.at(90, 50);      // cell 7 inside
    EXPECT_TRUE(near(image.at(70, 50), 0, 255, 255)) << image.at(70, 50);      // cell 6 inside
    EXPECT_TRUE(near(image.at(50, 50), 255, 255, 255)) << image.at(50, 50);    // cell 5, outside: not painted
    EXPECT_TRUE(near(image.at(205, 30), 255, 255, 255)) << "not copied";
    EXPECT_TRUE(near(image.at(225, 25), 0, 0, 255)) << image.at(225, 25);    // cell 2
    expect_cells(image, BMF_8BPP, 300, 20, 20, true);
    expect_cells(image, BMF_8BPP, 400, 20, 20, false);
    quillon::expect_valid_pdf(page.finish(), 1);
}

TEST(DrawingBridge, NothingIsDrawnWithoutADocument)
{
    render_home home("render/bridge_no_document");
    auto bitmap = cell_bitmap(BMF_24BPP);
    auto bgr = xlate_object::bgr();
    RECTL r{0, 0, 40, 20};
    path_builder b;
    b.move_to(fix(0, 0));
    b.line_to(fix(10, 10));
    EXPECT_TRUE(DrvStrokePath(nullptr, b.build().get(), nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(DrvBitBlt(nullptr, bitmap.get(), nullptr, nullptr, bgr.get(), &r, nullptr, nullptr, nullptr, nullptr,
                          ROP4_SRCCOPY));
    EXPECT_TRUE(DrvStretchBlt(nullptr, bitmap.get(), nullptr, nullptr, bgr.get(), nullptr, nullptr, &r, &r, nullptr, 3));
    EXPECT_EQ(JobState().Document, nullptr);
}

}  // namespace
