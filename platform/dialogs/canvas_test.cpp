/*
 * Exercises the drawing layer on in-memory bitmaps and on dialog windows, checking exact pixel
 * maps for shapes, pens, clipping, text and copies. The canvas helper owns a memory DC with a
 * white bitmap selected in it. Its map() and count_not_white() read pixels back through GetPixel.
 * The CanvasText fixture points the font configuration at the test fonts and creates a 24-pixel
 * Arial font, skipping the test when that font cannot be made. The window test builds a dialog
 * from a registered resource table and reads the window surface back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_testing.h"
#include "pdf_check.h"
#include "test_home.h"
#include "win_gdi.h"

using namespace quillon::ui;

namespace {

// A memory DC with a white bitmap of w x h selected.
struct canvas {
    // Creates the DC before the bitmap because the bitmap is made compatible with that DC. The
    // whole bitmap is then painted white, so every pixel the tests do not draw reads back as '.'.
    canvas(int w, int h) : width(w), height(h) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // Deletes the DC first, which releases the bitmap selected in it before the bitmap itself is
    // deleted.
    ~canvas() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // '#' for black, 'r' for red, '.' for white, '?' for anything else; one string per row.
    std::vector<std::string> map() const {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string r;
            for (int x = 0; x < width; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                // Compares exact colours, so any antialiased or blended pixel shows up as '?' and
                // fails a map comparison.
                r.push_back(c == RGB(0, 0, 0) ? '#' : c == RGB(255, 0, 0) ? 'r' : c == RGB(255, 255, 255) ? '.' : '?');
            }
            rows.push_back(r);
        }
        return rows;
    }
    // Counts every pixel that is not pure white, including red and blended ones.
    int count_not_white() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += GetPixel(dc, x, y) != RGB(255, 255, 255);
        return n;
    }
    int width, height;
    HDC dc;
    HBITMAP bitmap;
};

TEST(Canvas, ShapesCoverTheirWindowsPixels) {
    canvas c(10, 8);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    SelectObject(c.dc, red);
    SelectObject(c.dc, black);
    // With right and bottom excluded, Rectangle(1, 1, 5, 5) covers x and y from 1 to 4. The pen
    // draws that ring, and the brush fills the 2 x 2 inside at x, y = 2..3, which gives rows
    // ".rrrr" and ".r##r".
    Rectangle(c.dc, 1, 1, 5, 5);  // red frame, black inside, right and bottom edges excluded
    MoveToEx(c.dc, 6, 0, nullptr);
    // Draws (6, 0), (7, 1) and (8, 2); (9, 3) stays white.
    LineTo(c.dc, 9, 3);  // diagonal without its last point
    RECT fill{6, 5, 9, 7};
    // Fills x = 6..8 on rows 5 and 6. FrameRect on the 4 x 2 rectangle below is only two rows
    // high, so its frame covers every pixel of x = 0..3 on rows 6 and 7.
    FillRect(c.dc, &fill, black);
    RECT frame{0, 6, 4, 8};
    FrameRect(c.dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.map(), (std::vector<std::string>{
                           "......r...",
                           ".rrrr..r..",
                           ".r##r...r.",
                           ".r##r.....",
                           ".rrrr.....",
                           "......###.",
                           "####..###.",
                           "####......",
                       }));
    // Selects stock objects back so the red pen and black brush are no longer selected in the DC
    // when they are deleted.
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(black));
}

TEST(Canvas, DashedAndWidePensFollowTheirPattern) {
    canvas c(30, 5);
    HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(c.dc, dot);
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 12, 0);
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
    SelectObject(c.dc, wide);
    MoveToEx(c.dc, 1, 3, nullptr);
    LineTo(c.dc, 4, 3);
    auto rows = c.map();
    // The dotted pattern is three pixels on and three off. It runs from x = 0 to 11, because the
    // end point x = 12 is excluded, and that yields "###...###" followed by white.
    EXPECT_EQ(rows[0].substr(0, 13), "###...###....");
    // Squares of 3 x 3 around x = 1, 2, 3 (the end point is not drawn).
    EXPECT_EQ(rows[1].substr(0, 6), "......");
    // A 3-pixel pen centred on y = 3 covers rows 2 to 4. Squares at x = 1..3 span x = 0..4, so
    // column 5 stays white.
    EXPECT_EQ(rows[2].substr(0, 6), "rrrrr.");
    EXPECT_EQ(rows[3].substr(0, 6), "rrrrr.");
    EXPECT_EQ(rows[4].substr(0, 6), "rrrrr.");
    SelectObject(c.dc, old);
    DeleteObject(dot);
    DeleteObject(wide);
}

TEST(Canvas, FarAndHugeCoordinatesAreClippedSafely) {
    canvas c(16, 16);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    // Lines crossing the bitmap from the ends of the coordinate range.
    MoveToEx(c.dc, INT_MIN, INT_MIN, nullptr);
    // The line has slope 1, so inside the 16 x 16 bitmap it must hit exactly (i, i) for i = 0..15,
    // even though its end points are at the limits of int.
    LineTo(c.dc, INT_MAX, INT_MAX);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(GetPixel(c.dc, i, i), RGB(0, 0, 0)) << i;
    int diagonal = c.count_not_white();
    // Exactly 16 means the far line drew nothing outside the diagonal. This count is the reference
    // that the far-away drawing below must leave unchanged.
    EXPECT_EQ(diagonal, 16);
    // Every call down to the GetPixel checks lies entirely outside the bitmap, or addresses it out
    // of range, and must draw nothing.
    MoveToEx(c.dc, INT_MAX, INT_MIN, nullptr);
    LineTo(c.dc, INT_MAX - 1, INT_MAX);
    MoveToEx(c.dc, -5, 3, nullptr);
    LineTo(c.dc, -5, 1000000000);
    Rectangle(c.dc, INT_MIN, INT_MIN, -100, -100);
    Rectangle(c.dc, 100, 100, INT_MAX, INT_MAX);
    RECT far{INT_MAX - 3, INT_MIN, INT_MAX, INT_MAX};
    FillRect(c.dc, &far, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    FrameRect(c.dc, &far, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(SetPixel(c.dc, 16, 0, RGB(0, 0, 0)), CLR_INVALID);
    EXPECT_EQ(SetPixel(c.dc, -1, -1, RGB(0, 0, 0)), CLR_INVALID);
    EXPECT_EQ(GetPixel(c.dc, INT_MIN, INT_MAX), CLR_INVALID);
    EXPECT_EQ(c.count_not_white(), diagonal);

    // Copies from and to places outside either bitmap.
    canvas small(3, 3);
    // Destination (0, 0) maps to source (-2 + 1, -2 + 1) offset, which is small's (1, 1). That
    // pixel is white, so the black diagonal pixel at (0, 0) is overwritten with white.
    EXPECT_TRUE(BitBlt(c.dc, -2, -2, 4, 4, small.dc, -1, -1, SRCCOPY));
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 255, 255));  // small's (1, 1)
    EXPECT_TRUE(BitBlt(c.dc, INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, small.dc, INT_MIN, INT_MIN, SRCCOPY));
    // Stretching the all-white 3 x 3 bitmap over the whole destination whitens every pixel. The
    // final count of 0 depends on this.
    EXPECT_TRUE(StretchBlt(c.dc, 0, 0, INT_MAX, INT_MAX, small.dc, 0, 0, 3, 3, SRCCOPY));
    // A negative destination width is refused here rather than mirrored.
    EXPECT_FALSE(StretchBlt(c.dc, 0, 0, -4, 4, small.dc, 0, 0, 3, 3, SRCCOPY));
    EXPECT_TRUE(BitBlt(c.dc, 2, 2, 8, 8, c.dc, 0, 0, SRCCOPY));  // overlapping the same bitmap
    EXPECT_TRUE(TextOutA(c.dc, INT_MAX - 2, INT_MIN + 2, "far away", 8));
    RECT text{INT_MIN, INT_MIN, INT_MIN + 10, INT_MIN + 10};
    // DrawTextA returns a positive height even though the text rectangle sits at INT_MIN and
    // nothing lands on the bitmap.
    EXPECT_GT(DrawTextA(c.dc, "x\ny", -1, &text, DT_NOCLIP), 0);
    EXPECT_EQ(c.count_not_white(), 0);
}

TEST(Canvas, BitmapSizesAreCheckedAndTinyOnesWork) {
    HDC dc = CreateCompatibleDC(nullptr);
    // Negative and oversized dimensions are refused. A 0 x 0 request still succeeds, as a 1 x 1
    // bitmap.
    EXPECT_EQ(CreateCompatibleBitmap(dc, -1, 5), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(dc, 100000, 100000), nullptr);
    HBITMAP empty = CreateCompatibleBitmap(dc, 0, 0);
    ASSERT_NE(empty, nullptr);
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(empty, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);
    SelectObject(dc, empty);
    // The rectangle covers the single pixel. That pixel stays white because the new DC's default
    // brush is white; the pen does not reach (0, 0).
    Rectangle(dc, -10, -10, 10, 10);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));  // the default white brush
    EXPECT_EQ(GetPixel(dc, 1, 0), CLR_INVALID);
    // A bitmap is in one memory DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    // Selecting a bitmap already selected in another DC fails and returns null.
    EXPECT_EQ(SelectObject(other, empty), nullptr);
    DeleteDC(other);
    // Deleting a selected object waits for the DC; a second delete is refused.
    EXPECT_TRUE(DeleteObject(empty));
    EXPECT_FALSE(DeleteObject(empty));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));  // released once only
    // An arbitrary value that was never a handle is refused.
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(0x1234)));

    // A bottom-up DIB section keeps its first row at the bottom.
    BITMAPINFO info{};
    // A positive height of 3 makes the DIB bottom-up with 4 pixels per row at 32 bits each.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HDC d = CreateCompatibleDC(nullptr);
    SelectObject(d, dib);
    SetPixel(d, 1, 0, RGB(10, 20, 30));
    // Row y = 0 is stored last: memory row 2, so the index is 2 * 4 + 1 = 9 for x = 1. The 32-bit
    // value holds blue in the low byte, so RGB(10, 20, 30) reads as 0x000A141E.
    EXPECT_EQ(static_cast<std::uint32_t*>(bits)[2 * 4 + 1], 0x000A141Eu);
    DeleteDC(d);
    DeleteObject(dib);
    info.bmiHeader.biBitCount = 24;
    // Only 32-bit DIB sections are accepted here. On refusal the bits pointer is reset to null.
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
}

class CanvasText : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any font is created, so the font lookup uses the test font configuration.
        setenv("QUILLON_FONTS_CONF", QUILLON_TEST_FONTS_CONF, 1);
        LOGFONTA lf{};
        lf.lfHeight = 24;
        std::strcpy(lf.lfFaceName, "Arial");
        font = CreateFontIndirectA(&lf);
        // A missing font skips the test rather than failing it. TearDown then finds font null and
        // deletes nothing.
        if (!font)
            GTEST_SKIP() << "needs fonts-liberation2";
    }
    void TearDown() override {
        if (font)
            DeleteObject(font);
    }
    HFONT font = nullptr;
};

TEST_F(CanvasText, TextDrawsGlyphsInsideItsMeasuredBox) {
    canvas c(120, 40);
    SelectObject(c.dc, font);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "Hg", 2, &size));
    // The extent height equals the requested lfHeight of 24.
    EXPECT_EQ(size.cy, 24);
    EXPECT_GT(size.cx, 20);
    EXPECT_LT(size.cx, 40);
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, RGB(0, 0, 0));
    ASSERT_TRUE(TextOutA(c.dc, 10, 5, "Hg", 2));
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if (GetPixel(c.dc, x, y) != RGB(255, 255, 255)) {
                ++inked;
                // Every inked pixel must lie in the measured box at (10, 5). The box allows two
                // columns past the measured width.
                EXPECT_TRUE(x >= 10 && x < 10 + size.cx + 2 && y >= 5 && y < 5 + size.cy) << x << "," << y;
            }
    EXPECT_GT(inked, 60);

    RECT r{0, 0, 0, 0};
    // The return value and r.bottom are both two lines of 24 pixels. "\r\n" counts as a single
    // line break.
    EXPECT_EQ(DrawTextA(c.dc, "ab\r\nlonger line", -1, &r, DT_CALCRECT | DT_NOCLIP), 48);
    EXPECT_EQ(r.bottom, 48);
    SIZE longer{};
    GetTextExtentPoint32A(c.dc, "longer line", 11, &longer);
    // The calculated width is that of the wider second line.
    EXPECT_EQ(r.right, longer.cx);
    RECT prefix{0, 0, 0, 0};
    DrawTextA(c.dc, "&ab", -1, &prefix, DT_CALCRECT);
    RECT plain{0, 0, 0, 0};
    DrawTextA(c.dc, "ab", -1, &plain, DT_CALCRECT);
    // Without DT_NOPREFIX, '&' marks a prefix and adds no width.
    EXPECT_EQ(prefix.right, plain.right);  // the prefix sign is not drawn
}

TEST_F(CanvasText, HugeTextDrawsOnlyWhatLandsOnTheBitmapAndInTime) {
    // Letters 2048 pixels high on a small bitmap: part of the first "I" shows, and a long text
    // must cost no more than that letter (each glyph used to be rendered and walked whole).
    LOGFONTA lf{};
    lf.lfHeight = 2048;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT huge = CreateFontIndirectA(&lf);
    ASSERT_NE(huge, nullptr);
    std::string many_lines;
    for (int line = 0; line < 10; ++line)
        many_lines += "I" + std::string(99, 'W') + "\r\n";
    for (const POINT at : {POINT{-200, -500}, POINT{-250, -1400}, POINT{-100, -300}}) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        canvas one(150, 200), all(150, 200);
        for (canvas* c : {&one, &all}) {
            SelectObject(c->dc, huge);
            SetBkMode(c->dc, TRANSPARENT);
            SetTextColor(c->dc, RGB(0, 0, 0));
        }
        // With 2048-pixel lines, the second line starts at least 2048 - 1400 = 648 pixels down,
        // far below the 200-row bitmap.
        RECT box{at.x, at.y, at.x + 4000, at.y + 4000};
        DrawTextA(one.dc, "I", -1, &box, DT_NOCLIP | DT_NOPREFIX);
        auto start = std::chrono::steady_clock::now();
        // Only this call is timed; the single "I" drawn above is not.
        DrawTextA(all.dc, many_lines.c_str(), -1, &box, DT_NOCLIP | DT_NOPREFIX);
        auto spent = std::chrono::steady_clock::now() - start;
        EXPECT_LT(spent, std::chrono::seconds(2));
        // The many-line text must leave exactly the pixels the lone "I" leaves, so nothing else
        // may land on the bitmap.
        EXPECT_EQ(all.map(), one.map());
        EXPECT_GT(one.count_not_white(), 0);
    }
    DeleteObject(huge);
}

TEST_F(CanvasText, OutlinedTextStrokesOnlyTheEdges) {
    canvas filled(80, 40), outlined(80, 40);
    for (canvas* c : {&filled, &outlined}) {
        SelectObject(c->dc, font);
        SetBkMode(c->dc, TRANSPARENT);
    }
    RECT r{4, 4, 80, 40};
    DrawTextA(filled.dc, "O", -1, &r, DT_NOCLIP);
    // Text drawn between BeginPath and EndPath is recorded as the glyph outline and is not
    // painted.
    BeginPath(outlined.dc);
    DrawTextA(outlined.dc, "O", -1, &r, DT_NOCLIP);
    EndPath(outlined.dc);
    // A width of 0 gives a one-pixel pen, so the stroke covers only the outline.
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
    SelectObject(outlined.dc, pen);
    EXPECT_TRUE(StrokePath(outlined.dc));
    int ring = outlined.count_not_white();
    // The bounds are more than 40 pixels of outline, yet fewer pixels than the solid "O" drawn in
    // the default black text colour.
    EXPECT_GT(ring, 40);
    // The two edges of the letter's stroke, 1 pixel each, against its full width.
    EXPECT_LT(ring, filled.count_not_white());
    bool red = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            red = red || GetPixel(outlined.dc, x, y) == RGB(255, 0, 0);
    EXPECT_TRUE(red);
    SelectObject(outlined.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

// Text bytes are read in the ANSI code page: the same byte is another letter under another
// code page, and a character of several bytes is one glyph.
TEST_F(CanvasText, TextIsReadInTheAnsiCodePage) {
    // Each call builds its own canvas under the code page set in a scoped environment. The pixel
    // map gets the measured width appended, so two drawings compare equal only if both the ink and
    // the advance match.
    auto drawn = [this](const char* code_page, const std::string& text) {
        quillon::scoped_environment env;
        env.set("QUILLON_CODEPAGE", code_page);
        canvas c(60, 30);
        SelectObject(c.dc, font);
        SetBkMode(c.dc, TRANSPARENT);
        TextOutA(c.dc, 2, 2, text.c_str(), int(text.size()));
        SIZE size{};
        GetTextExtentPoint32A(c.dc, text.c_str(), int(text.size()), &size);
        auto rows = c.map();
        rows.push_back(std::to_string(size.cx));
        return rows;
    };
    struct row {
        const char* code_page;
        std::string text;
        const char* same_code_page;  // draws the same as `same_text` under this code page
        std::string same_text;
    };
    const row rows[] = {
        {"1251", "\xC6", "65001", "\xD0\x96"},  // Cyrillic Zhe
        {"1252", "\xC6", "65001", "\xC3\x86"},  // AE
        {"1252", "\x80", "65001", "\xE2\x82\xAC"},  // the euro sign
        {"1253", "\xD3", "65001", "\xCE\xA3"},  // Greek Sigma
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.code_page) + " " + r.text);
        // Each single byte under its code page must draw like the multi-byte sequence under 65001,
        // which tests that a multi-byte character becomes one glyph.
        EXPECT_EQ(drawn(r.code_page, r.text), drawn(r.same_code_page, r.same_text));
    }
    // The same byte gives different glyphs under 1251 and 1252.
    EXPECT_NE(drawn("1251", "\xC6"), drawn("1252", "\xC6"));
}

TEST(WindowCanvas, WindowDCsDrawOnTheirPartOfTheSurfaceOnly) {
    headless_dialogs dialogs;
    // A 100 x 80 dialog in pixel units holds a black static frame, id 1146, at (20, 10) sized 30 x
    // 20.
    static const resource_table table{{{600, "Preview", 100, 80, "MS Sans Serif", 8, WS_POPUP, {
        {1146, control_kind::static_frame, "", 20, 10, 30, 20, SS_BLACKFRAME},
    }, template_units::pixels}}, {}, {}};
    HINSTANCE module = reinterpret_cast<HINSTANCE>(0x8000);
    register_resources(module, &table);
    // The table and this RECT are static because the dialog procedure is a lambda without
    // captures, which can only reach static storage.
    static RECT painted;
    HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(600), nullptr,
                                     [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
                                         if (m != WM_PAINT)
                                             return FALSE;
                                         PAINTSTRUCT ps;
                                         HDC dc = BeginPaint(d, &ps);
                                         painted = ps.rcPaint;
                                         RECT all{0, 0, 100, 80};
                                         // Fills the whole dialog black. What actually changes is
                                         // limited by the paint clip, which the checks after
                                         // paint_pending verify.
                                         FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                                         EndPaint(d, &ps);
                                         return TRUE;
                                     },
                                     0);
    ASSERT_NE(dialog, nullptr);
    // A control's DC: its own corner is (0, 0) and nothing outside it is touched.
    HWND frame = GetDlgItem(dialog, 1146);
    HDC dc = GetDC(frame);
    ASSERT_NE(dc, nullptr);
    RECT big{-50, -50, 500, 500};
    // The oversized fill is clipped to the 30 x 20 control, dialog pixels (20..49, 10..29). The
    // control's (0, 0) is the dialog's (20, 10), which is why red shows there.
    FillRect(dc, &big, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetPixel(dc, 0, 0, RGB(255, 0, 0));
    ReleaseDC(frame, dc);
    HDC whole = GetDC(dialog);
    EXPECT_EQ(GetPixel(whole, 20, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(whole, 49, 29), RGB(255, 255, 255));
    // RGB(240, 240, 240) is the dialog background outside the control.
    EXPECT_EQ(GetPixel(whole, 50, 29), RGB(240, 240, 240));
    EXPECT_EQ(GetPixel(whole, 19, 10), RGB(240, 240, 240));

    // Painting is clipped to the area that was invalidated.
    RECT area{60, 40, 70, 50};
    InvalidateRect(dialog, &area, TRUE);
    paint_pending(dialog);
    EXPECT_EQ(painted.left, 60);
    EXPECT_EQ(painted.bottom, 50);
    // Only (60..69, 40..49) turns black. Column 70 and the red pixel at (20, 10) keep their
    // colours.
    EXPECT_EQ(GetPixel(whole, 60, 40), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(whole, 69, 49), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(whole, 70, 49), RGB(240, 240, 240));
    EXPECT_EQ(GetPixel(whole, 20, 10), RGB(255, 0, 0));
    ReleaseDC(dialog, whole);

    std::string path = quillon::test_output_path("dialogs/window_canvas.png");
    ASSERT_TRUE(quillon::gdi::save_png(window_surface(dialog), path));
    std::ifstream f(path, std::ios::binary);
    char signature[8] = {};
    f.read(signature, 8);
    // Bytes 1 to 3 of a PNG file's signature spell "PNG".
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");

    // A DC whose window is gone keeps its pixels alive and draws nothing harmful.
    HDC orphan = GetDC(frame);
    DestroyWindow(dialog);
    // Once the dialog is destroyed, its child no longer hands out DCs. The DC taken before must
    // still accept drawing and release without a window.
    EXPECT_EQ(GetDC(frame), nullptr);
    FillRect(orphan, &big, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(nullptr, orphan);
}

}  // namespace
