/*
 * Tests the watermark preview by drawing it onto gray memory canvases and comparing what was
 * painted with boxes worked out independently. A fixture resets the process settings to their
 * defaults and sets the text, face and size. Each test then changes PrinterSettings fields before
 * calling DrawWatermarkPreview, so the drawing reads that shared state at draw time.
 * expected_placement measures the text with GDI through text_cell, cuts it to the area, turns its
 * corners and aligns the bounding box with the offsets. Other tests cover outlines, degenerate
 * inputs, fallback faces, ampersands and PreviewSamplePage's frames.
 */
#include "watermark_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dialogs/dialog_testing.h"
#include "platform/test_home.h"
#include "settings/settings_store.h"
#include "testing/pdf_check.h"
#include "watermark_preview_testing.h"

namespace {

using quillon::preview_testing::box;
using quillon::preview_testing::canvas;
using quillon::preview_testing::intersect;
using quillon::preview_testing::kGray;
using quillon::preview_testing::kWhite;

constexpr COLORREF kRed = RGB(255, 0, 0);

// The cell (w x h) of the watermark's text in its face with TextSize as the em, as a printed
// font's size is.
RECT text_cell(const PrinterSettings& s) {
    LOGFONTA font{};
    // A negative lfHeight asks GDI for the character height, the em, rather than the cell height,
    // so size 36 yields a cell taller than 36.
    font.lfHeight = -s.TextSize;
    // "%.31s" keeps at most 31 characters plus the terminator, which fits the face-name field, so
    // a longer face is cut rather than overrunning it.
    std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%.31s", s.TextFont);
    HFONT f = CreateFontIndirectA(&font);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, f);
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT only measures, growing r's right and bottom from 0,0. DT_NOPREFIX keeps '&' a
    // printed letter, which the ampersand test relies on.
    DrawTextA(dc, s.Text, -1, &r, DT_CALCRECT | DT_NOPREFIX);
    // Deleting the DC first leaves the font unselected, so DeleteObject can release it.
    DeleteDC(dc);
    DeleteObject(f);
    return r;
}

// Where the watermark of the settings lands in an area, by the placement rules: the text's
// measured cell (cut to the area), the box around it turned by the rotation, and that box
// aligned in the area with the offsets.
struct placement {
    // The measured cell, cut to the area's width and height before turning.
    long long w = 0, h = 0;  // the straight text
    box turned;              // the turned box, uncut, in canvas coordinates
};

// Example: a cell of 120x41 turned 90 degrees gives xs of about {0, 0, -41, -41} and ys {0, 120,
// 0, 120}, so W=41 and H=120. Centred in the area 20..200, x0 = 20 + (180-41)/2 = 89.
placement expected_placement(const PrinterSettings& s, const box& area) {
    RECT r = text_cell(s);
    placement p;
    p.w = std::min<long long>(r.right, area.x1 - area.x0);
    p.h = std::min<long long>(r.bottom, area.y1 - area.y0);
    // Degrees to radians. A positive angle turns clockwise on the y-down canvas.
    double a = s.TextRotation * (1.0 / 180) * 3.14159;
    double c = std::cos(a), sn = std::sin(a);
    // The four corners of the w x h cell turned about its origin: (w,0) goes to (w·c, w·s) and
    // (0,h) goes to (-h·s, h·c).
    double xs[] = {0, p.w * c, -p.h * sn, p.w * c - p.h * sn}, ys[] = {0, p.w * sn, p.h * c, p.w * sn + p.h * c};
    // The cast truncates, so a tiny cosine left over at 90 degrees does not add a pixel.
    long long W = (long long)(*std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4));
    long long H = (long long)(*std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4));
    auto start = [](int alignment, long long extent, long long size, long long offset) -> long long {
        // 0 is start, 1 is center and 2 is end. Any other alignment places the box at 0 and
        // ignores the offset.
        return alignment == 0 ? offset : alignment == 1 ? (extent - size) / 2 + offset : alignment == 2 ? extent - size + offset : 0;
    };
    long long x0 = area.x0 + start(s.TextHorizontal, area.x1 - area.x0, W, s.TextHOffset);
    long long y0 = area.y0 + start(s.TextVertical, area.y1 - area.y0, H, s.TextVOffset);
    // The box may reach past the area. Callers intersect it with the area.
    p.turned = {x0, y0, x0 + W, y0 + H};
    return p;
}

// Members are constructed before the constructor body runs, so the scoped test home is already in
// effect when LoadSettings reads the settings.
class Preview : public ::testing::Test {
protected:
    Preview() {
        LoadSettings(ProcessSettings());  // the defaults: no key in this home
        PrinterSettings& s = ProcessSettings();
        std::snprintf(s.Text, sizeof s.Text, "Sample");
        std::snprintf(s.TextFont, sizeof s.TextFont, "Arial");
        s.TextSize = 36;
    }
    quillon::scoped_test_home home;
    quillon::ui::headless_dialogs dialogs;
};

// Names for alignments 0..2, used only in the saved image names.
const char* const kAlignment[] = {"start", "center", "end"};

TEST_F(Preview, TheTurnedTextLandsInTheBoxThePlacementRulesGive) {
    struct placement_case {
        int rotation, horizontal, vertical, h_offset, v_offset;
    };
    // The cases are rotation, horizontal and vertical alignment, then the two offsets. They
    // include 360 (treated like 0), large negative offsets that push the text out, and the unknown
    // alignment 9.
    const placement_case cases[] = {
        {0, 0, 0, 0, 0},     {0, 1, 1, 0, 0},     {0, 2, 2, 0, 0},    {0, 0, 2, 10, -5},  {0, 2, 0, 30, 0},
        {90, 1, 1, 0, 0},    {90, 2, 0, -4, 6},   {90, 0, 0, 0, 0},   {180, 1, 1, 0, 0},  {180, 0, 2, 3, 3},
        {270, 0, 1, 0, 0},   {270, 1, 1, 0, 0},   {45, 1, 1, 0, 0},   {330, 2, 2, 0, 0},  {135, 1, 0, 0, 0},
        {360, 1, 1, -20, 20}, {0, 1, 1, -100, 0}, {0, 1, 1, -500, 0}, {0, 9, 1, 0, 0},
    };
    // The area sits inside the 240x320 canvas with a gray margin, so any paint outside the area
    // shows up.
    const box area{20, 30, 200, 280};
    PrinterSettings& s = ProcessSettings();

    // The ink of the straight text within its cell, to follow it through the turns.
    s.TextRotation = 0;
    s.TextHorizontal = s.TextVertical = 0;
    s.TextHOffset = s.TextVOffset = 0;
    // With start alignment and no offset, the ink's position relative to the area's corner is its
    // position in the straight cell.
    box straight_ink;
    {
        canvas straight(240, 320);
        DrawWatermarkPreview(straight.dc(), kRed, LONG(area.x0), LONG(area.y0), LONG(area.x1), LONG(area.y1));
        box ink = straight.ink();
        straight_ink = {ink.x0 - area.x0, ink.y0 - area.y0, ink.x1 - area.x0, ink.y1 - area.y0};
    }
    ASSERT_FALSE(straight_ink.empty());

    for (const placement_case& c : cases) {
        s.TextRotation = c.rotation;
        s.TextHorizontal = c.horizontal;
        s.TextVertical = c.vertical;
        s.TextHOffset = c.h_offset;
        s.TextVOffset = c.v_offset;
        char name[96];
        // Only horizontal reaches an unknown value in these cases. Every vertical is 0..2, so
        // kAlignment[c.vertical] stays in range.
        std::snprintf(name, sizeof name, "rotation%03d_%s_%s_%+d_%+d.png", c.rotation,
                      c.horizontal <= 2 ? kAlignment[c.horizontal] : "other", kAlignment[c.vertical], c.h_offset,
                      c.v_offset);
        SCOPED_TRACE(name);
        canvas page(240, 320);
        DrawWatermarkPreview(page.dc(), kRed, LONG(area.x0), LONG(area.y0), LONG(area.x1), LONG(area.y1));
        page.save(name);

        placement p = expected_placement(s, area);
        box shown = intersect(p.turned, area);
        // For example, an offset of -500 on centred text moves the whole box left of the area, so
        // nothing at all may be painted.
        if (shown.empty()) {
            EXPECT_TRUE(page.painted().empty());
            continue;
        }
        // Exactly the turned box, cut to the area, is painted, and all of it.
        EXPECT_EQ(page.painted(), shown);
        // The whole shown box must be covered, not just the letters.
        EXPECT_TRUE(page.all(shown, [](std::uint32_t px) { return px != kGray; }));
        box ink = page.ink();
        ASSERT_FALSE(ink.empty());
        EXPECT_EQ(intersect(ink, shown), ink);

        // A quarter turn carries the straight ink clockwise: its top goes right, its start down.
        if (c.rotation % 90 != 0 || shown != p.turned)
            continue;
        // Only quarter turns whose box lies wholly inside the area reach here, so the box is the
        // full turned cell.
        const long long w = p.w, h = p.h;
        const box& a = straight_ink;
        box turned_ink;
        // Using % 360 folds 360 onto the 0 case. No case has a negative rotation.
        switch (c.rotation % 360) {
        case 0: turned_ink = a; break;
        // A clockwise quarter turn maps (x, y) to (h - y, x). The ink's top a.y0 becomes the right
        // edge h - a.y0.
        case 90: turned_ink = {h - a.y1, a.x0, h - a.y0, a.x1}; break;
        case 180: turned_ink = {w - a.x1, h - a.y1, w - a.x0, h - a.y0}; break;
        case 270: turned_ink = {a.y0, w - a.x1, a.y1, w - a.x0}; break;
        }
        // Compares ink positions from the turned box's corner. The tolerance of 2 allows for
        // rounding in the turn.
        box relative{ink.x0 - p.turned.x0, ink.y0 - p.turned.y0, ink.x1 - p.turned.x0, ink.y1 - p.turned.y0};
        EXPECT_NEAR(relative.x0, turned_ink.x0, 2);
        EXPECT_NEAR(relative.x1, turned_ink.x1, 2);
        EXPECT_NEAR(relative.y0, turned_ink.y0, 2);
        EXPECT_NEAR(relative.y1, turned_ink.y1, 2);
    }
}

TEST_F(Preview, OutlinedLettersAreDrawnAsTheirEdges) {
    PrinterSettings& s = ProcessSettings();
    s.TextSize = 80;
    // Counts pixels that are neither background gray nor white, over the whole canvas.
    auto ink_pixels = [](const canvas& c) {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                n += c.at(x, y) != kGray && c.at(x, y) != kWhite;
        return n;
    };
    canvas filled(300, 200), outlined(300, 200);
    DrawWatermarkPreview(filled.dc(), kRed, 0, 0, 300, 200);
    // The settings are read at each draw, so the filled picture is drawn before the outline is
    // switched on.
    s.TextOutLine = 1;
    DrawWatermarkPreview(outlined.dc(), kRed, 0, 0, 300, 200);
    outlined.save("outlined.png");
    // An outline keeps the painted box the same and cuts the ink to less than two thirds.
    EXPECT_EQ(outlined.painted(), filled.painted());
    EXPECT_GT(ink_pixels(outlined), 0);
    EXPECT_LT(ink_pixels(outlined), ink_pixels(filled) * 2 / 3);
}

TEST_F(Preview, SizesThatMakeNoPictureDrawNothingOutsideTheArea) {
    struct odd_case {
        const char* name;
        LONG left, top, right, bottom;
        int size, rotation, horizontal, vertical, h_offset, v_offset;
        const char* text;
        const char* font;
    };
    // 300 lines of "W" make text far taller than the 64-pixel canvas.
    std::string many_lines;
    for (int i = 0; i < 300; ++i)
        many_lines += "W\r\n";
    // 63 characters, longer than the 31 that text_cell keeps.
    std::string long_face(63, 'x');
    const odd_case cases[] = {
        {"empty area", 10, 10, 10, 10, 36, 0, 0, 0, 0, 0, "Sample", "Arial"},
        {"upside-down area", 40, 40, 20, 20, 36, 0, 1, 1, 0, 0, "Sample", "Arial"},
        {"one pixel", 5, 5, 6, 6, 36, 45, 1, 1, 0, 0, "Sample", "Arial"},
        {"three pixels turned", 30, 30, 33, 33, 36, 45, 2, 2, 0, 0, "Sample", "Arial"},
        {"whole coordinate range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 36, 30, 1, 1, 0, 0, "Sample", "Arial"},
        {"edge of the range", INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX, 36, 0, 2, 2, 0, 0, "Sample", "Arial"},
        {"huge letters", 0, 0, 64, 64, 100000, 30, 1, 1, 0, 0, "Sample", "Arial"},
        {"huge letters, huge area", INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2, 1000, 30, 1, 1, 0, 0,
         "Sample", "Arial"},
        {"too wide to draw", -5000000, 0, 5000000, 64, 3000, 0, 1, 1, 0, 0,
         "Sample Sample Sample Sample Sample Sample Sample Sample", "Arial"},
        {"many lines", 0, 0, 64, 64, 36, 10, 1, 1, 0, 0, many_lines.c_str(), "Arial"},
        {"negative size", 0, 0, 64, 64, -30, 0, 1, 1, 0, 0, "Sample", "Arial"},
        {"zero size", 0, 0, 64, 64, 0, 0, 1, 1, 0, 0, "Sample", "Arial"},
        {"extreme rotation", 0, 0, 64, 64, 20, INT_MIN, 1, 1, 0, 0, "Sample", "Arial"},
        {"extreme rotation up", 0, 0, 64, 64, 20, INT_MAX, 1, 1, 0, 0, "Sample", "Arial"},
        {"extreme offsets", 0, 0, 64, 64, 20, 0, 2, 2, INT_MAX, INT_MIN, "Sample", "Arial"},
        {"extreme negative offsets", 0, 0, 64, 64, 20, 0, 1, 0, INT_MIN, INT_MAX, "Sample", "Arial"},
        {"unknown alignments", 0, 0, 64, 64, 20, 0, -1, 99, 5, 5, "Sample", "Arial"},
        {"empty text", 0, 0, 64, 64, 20, 45, 1, 1, 0, 0, "", "Arial"},
        {"no face", 8, 8, 56, 56, 20, 0, 1, 1, 0, 0, "Sample", ""},
        {"unknown face", 8, 8, 56, 56, 20, 0, 1, 1, 0, 0, "Sample", "No Such Face"},
        {"long face", 8, 8, 56, 56, 20, 0, 1, 1, 0, 0, "Sample", long_face.c_str()},
    };
    PrinterSettings& s = ProcessSettings();
    // Settings carry over between cases, so each case sets every field it varies.
    for (const odd_case& c : cases) {
        SCOPED_TRACE(c.name);
        s.TextSize = c.size;
        s.TextRotation = c.rotation;
        s.TextHorizontal = c.horizontal;
        s.TextVertical = c.vertical;
        s.TextHOffset = c.h_offset;
        s.TextVOffset = c.v_offset;
        std::snprintf(s.Text, sizeof s.Text, "%s", c.text);
        std::snprintf(s.TextFont, sizeof s.TextFont, "%s", c.font);
        for (int outline : {0, 1}) {
            s.TextOutLine = outline;
            canvas page(64, 64);
            DrawWatermarkPreview(page.dc(), kRed, c.left, c.top, c.right, c.bottom);
            // The area is cut to the canvas. An upside-down or empty area gives an empty box,
            // since x0 >= x1.
            box area = intersect({c.left, c.top, c.right, c.bottom}, {0, 0, 64, 64});
            box painted = page.painted();
            if (area.empty()) {
                EXPECT_TRUE(painted.empty());
            } else if (!painted.empty()) {
                EXPECT_EQ(intersect(painted, area), painted);
            }
        }
    }
}

TEST_F(Preview, AnUnknownFaceIsShownInTheDefaultFaceAtItsSize) {
    PrinterSettings& s = ProcessSettings();
    canvas known(300, 120), unknown(300, 120);
    DrawWatermarkPreview(known.dc(), kRed, 0, 0, 300, 120);
    std::snprintf(s.TextFont, sizeof s.TextFont, "No Such Face");
    DrawWatermarkPreview(unknown.dc(), kRed, 0, 0, 300, 120);
    // An unknown face falls back to a face that paints the same box as Arial at this size.
    EXPECT_EQ(unknown.painted(), known.painted());
    // Restore Arial so that text_cell measures the face the fallback is compared against.
    std::snprintf(s.TextFont, sizeof s.TextFont, "Arial");
    EXPECT_EQ(unknown.painted().y1, text_cell(s).bottom);
    EXPECT_GT(unknown.painted().y1, 36) << "36 is the em; the cell is higher";
}

TEST_F(Preview, AnAmpersandIsALetterAsOnThePrintedPage) {
    auto painted_width = [](const char* text) {
        std::snprintf(ProcessSettings().Text, sizeof ProcessSettings().Text, "%s", text);
        canvas page(300, 100);
        DrawWatermarkPreview(page.dc(), kRed, 0, 0, 300, 100);
        box b = page.painted();
        return b.x1 - b.x0;
    };
    // If '&' were a prefix marker, it would vanish or underline the next letter. Counted as a
    // letter, it widens "A&B" to match "AB&".
    EXPECT_EQ(painted_width("A&B"), painted_width("AB&"));
    EXPECT_GT(painted_width("A&B"), painted_width("AB"));
}

TEST(PreviewSamplePage, PortraitFillsTheFrameAndOtherOrientationsAreShorter) {
    struct frame_case {
        RECT frame;
        int orientation;
        RECT page;
    };
    // Portrait insets the frame by one pixel. Orientations 2 and 0 keep the inset width and give a
    // page 158 high in rows 71..229. A frame too short for that gives an empty page with top equal
    // to bottom, never bottom above top.
    const frame_case cases[] = {
        {{10, 20, 170, 280}, 1, {11, 21, 169, 279}},
        {{10, 20, 170, 280}, 2, {11, 71, 169, 229}},
        {{10, 20, 170, 280}, 0, {11, 71, 169, 229}},
        {{10, 20, 170, 110}, 2, {11, 71, 169, 71}},   // too short: empty, never upside down
        {{10, 20, 11, 21}, 1, {11, 21, 11, 21}},
        {{50, 50, 10, 10}, 1, {51, 51, 51, 51}},
        {{INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX}, 2, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
    };
    for (const frame_case& c : cases) {
        // RECT has no ==, so each field is compared separately.
        RECT page = PreviewSamplePage(c.frame, c.orientation);
        EXPECT_EQ(page.left, c.page.left);
        EXPECT_EQ(page.top, c.page.top);
        EXPECT_EQ(page.right, c.page.right);
        EXPECT_EQ(page.bottom, c.page.bottom);
    }
}

}  // namespace
