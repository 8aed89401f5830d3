/*
 * Draws a text watermark onto a small sample page and supplies the GDI helpers the settings pages
 * share. DrawWatermarkPreview draws the settings' text unrotated into a white 32-bit bitmap. It
 * then fills a second bitmap, covering only the visible part of the rotated box, by mapping each
 * pixel back into the first, and copies that onto the target DC. PaintPreviewArea chains
 * PreviewSamplePage, PreviewPaper and PreviewScale so the printed page's point extent fits the
 * frame before drawing. Settings are re-read from ProcessSettings on every call, and GDI handles
 * are held in unique_ptrs with deleters.
 */
#include "watermark_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/spooler.h"
#include "settings/settings_store.h"

namespace {

// Lets memory_dc free a created memory DC with DeleteDC when it leaves scope.
struct dc_deleter {
    void operator()(gdi_device_context* dc) const { DeleteDC(dc); }
};
// Lets gdi_object free pens, brushes, fonts and bitmaps with DeleteObject.
struct object_deleter {
    void operator()(void* object) const { DeleteObject(object); }
};
using memory_dc = std::unique_ptr<gdi_device_context, dc_deleter>;
using gdi_object = std::unique_ptr<void, object_deleter>;

// A white top-down 32-bit bitmap whose pixels are at *bits; null when it cannot be made.
gdi_object white_bitmap(HDC dc, long long width, long long height, std::uint32_t*& bits) {
    // Cleared first so a caller that gets null back also sees no pixel pointer.
    bits = nullptr;
    // BITMAPINFOHEADER holds LONG sizes, so larger sizes are refused rather than truncated.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = LONG(width);
    // A negative height makes the bitmap top-down, so row y starts at bits + y * width, as the
    // pixel loop indexes it.
    info.bmiHeader.biHeight = -LONG(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    gdi_object bitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!bitmap || !pixels)
        return nullptr;
    bits = static_cast<std::uint32_t*>(pixels);
    // 0x00FFFFFF is white in 32-bit BI_RGB; pixels the text never touches stay white.
    std::fill(bits, bits + size_t(width) * size_t(height), 0x00FFFFFFu);
    return bitmap;
}

// The font of the watermark at `height` pixels. A face that is not installed is shown in the
// watermark's default face, at the same size.
gdi_object watermark_font(LONG height, const char* face) {
    // Tries the settings' face first, then Arial; a name that fails to convert skips to the next.
    for (const char* name : {face, "Arial"}) {
        LOGFONTW font{};
        font.lfHeight = height;
        // Capping at LF_FACESIZE - 1 leaves the zero-initialised last slot as the terminator.
        int length = int(strnlen(name, LF_FACESIZE - 1));
        if (length > 0 && MultiByteToWideChar(GetACP(), 0, name, length, font.lfFaceName, LF_FACESIZE - 1) <= 0)
            continue;
        if (HFONT made = CreateFontIndirectW(&font))
            return gdi_object(made);
    }
    // Reached only when both faces fail; the caller then keeps the DC's default font.
    return nullptr;
}

// Where a box of `size` starts in an area of `extent` for an alignment (0 start, 1 centre,
// 2 end) and an offset.
long long aligned_start(int alignment, long long extent, long long size, long long offset) {
    // With extent 100, size 40 and offset 5: start gives 5, centre 35, end 65. Any other alignment
    // returns 0 and drops the offset.
    switch (alignment) {
    case 0: return offset;
    case 1: return (extent - size) / 2 + offset;
    case 2: return extent - size + offset;
    }
    return 0;
}

}  // namespace

void DrawWatermarkPreview(HDC dc, COLORREF colour, LONG left, LONG top, LONG right, LONG bottom, double scale) {
    const PrinterSettings& s = ProcessSettings();
    const long long area_w = (long long)right - left, area_h = (long long)bottom - top;
    // The negated comparison also rejects a NaN scale.
    if (!dc || area_w <= 0 || area_h <= 0 || !(scale > 0))
        return;
    // Sizes and offsets in pixels of the sample page.
    auto pixels = [scale](int points) { return std::clamp<double>(std::round(points * scale), INT32_MIN, INT32_MAX); };
    const LONG text_size = LONG(pixels(s.TextSize));
    if (text_size <= 0)
        return;
    const long long h_offset = (long long)pixels(s.TextHOffset), v_offset = (long long)pixels(s.TextVOffset);

    // The text, straight, in a bitmap of its measured size cut to the area.
    // The size is the em, as a printed font's size is (a negative height asks for the em).
    gdi_object font = watermark_font(-text_size, s.TextFont);
    memory_dc text_dc(CreateCompatibleDC(dc));
    if (!text_dc)
        return;
    if (font)
        SelectObject(text_dc.get(), font.get());
    const int length = int(strnlen(s.Text, sizeof s.Text));
    // An ampersand is a letter of the watermark, as on the printed page.
    const UINT format = DT_NOPREFIX;
    RECT measured{0, 0, 0, 0};
    // DT_CALCRECT only measures, setting right and bottom to the text's extent without drawing.
    DrawTextA(text_dc.get(), s.Text, length, &measured, format | DT_CALCRECT);
    // The straight bitmap never exceeds the area, so text measured wider than the area is cut off.
    const long long w = std::min<long long>(measured.right, area_w);
    const long long h = std::min<long long>(measured.bottom, area_h);
    std::uint32_t* text_bits = nullptr;
    gdi_object text_bitmap = white_bitmap(dc, w, h, text_bits);
    if (!text_bitmap)
        return;
    SelectObject(text_dc.get(), text_bitmap.get());
    SetTextColor(text_dc.get(), colour);
    RECT box{0, 0, LONG(w), LONG(h)};
    // Outline mode stroke-draws the glyph path with a zero-width (one-pixel) pen instead of
    // filling the letters.
    if (s.TextOutLine == 1) {
        gdi_object pen(CreatePen(PS_SOLID, 0, colour));
        HGDIOBJ old_pen = SelectObject(text_dc.get(), pen.get());
        BeginPath(text_dc.get());
        DrawTextA(text_dc.get(), s.Text, length, &box, format | DT_NOCLIP);
        EndPath(text_dc.get());
        StrokePath(text_dc.get());
        // Paints row 0 and column 0 of the straight bitmap white after the stroke.
        SelectObject(text_dc.get(), GetStockObject(WHITE_PEN));
        MoveToEx(text_dc.get(), 0, 0, nullptr);
        LineTo(text_dc.get(), LONG(w), 0);
        MoveToEx(text_dc.get(), 0, 0, nullptr);
        LineTo(text_dc.get(), 0, LONG(h));
        // The old pen is put back so the created pen is no longer selected when released.
        if (old_pen)
            SelectObject(text_dc.get(), old_pen);
    } else {
        DrawTextA(text_dc.get(), s.Text, length, &box, format | DT_NOCLIP);
    }

    // The box around the text turned clockwise (y runs down), and where it lands in the area.
    const double theta = s.TextRotation * (1.0 / 180) * 3.14159;
    const double sn = std::sin(theta), cs = std::cos(theta);
    // Corners of the w by h box after rotation. For w 100, h 20 at 90 degrees: xs {0,0,-20,-20},
    // ys {0,100,0,100}, so min_x is -20 and the turned box is 20 by 100.
    const double xs[] = {0, w * cs, -h * sn, w * cs - h * sn};
    const double ys[] = {0, w * sn, h * cs, w * sn + h * cs};
    const double min_x = *std::min_element(std::begin(xs), std::end(xs));
    const double min_y = *std::min_element(std::begin(ys), std::end(ys));
    const long long turned_w = (long long)(*std::max_element(std::begin(xs), std::end(xs)) - min_x);
    const long long turned_h = (long long)(*std::max_element(std::begin(ys), std::end(ys)) - min_y);
    // Truncation to whole pixels can leave a zero side, and then nothing is drawn.
    if (turned_w <= 0 || turned_h <= 0)
        return;
    // Alignment and offsets place the turned box, not the straight text.
    const long long x0 = left + aligned_start(s.TextHorizontal, area_w, turned_w, h_offset);
    const long long y0 = top + aligned_start(s.TextVertical, area_h, turned_h, v_offset);

    // Only the part of the turned box inside the area is made and copied.
    const long long vx0 = std::max<long long>(x0, left), vx1 = std::min<long long>(x0 + turned_w, right);
    const long long vy0 = std::max<long long>(y0, top), vy1 = std::min<long long>(y0 + turned_h, bottom);
    if (vx0 >= vx1 || vy0 >= vy1)
        return;
    std::uint32_t* turned_bits = nullptr;
    gdi_object turned = white_bitmap(dc, vx1 - vx0, vy1 - vy0, turned_bits);
    memory_dc turned_dc(CreateCompatibleDC(dc));
    if (!turned || !turned_dc)
        return;
    SelectObject(turned_dc.get(), turned.get());
    // Each pixel of the turned box takes the straight text's pixel it comes from.
    const long long out_w = vx1 - vx0;
    for (long long y = 0; y < vy1 - vy0; ++y) {
        // Y and X are turned-box coordinates shifted back by the minimum corner, so they are
        // relative to the rotation origin.
        const double Y = double(y + vy0 - y0) + min_y;
        std::uint32_t* row = turned_bits + size_t(y) * size_t(out_w);
        for (long long x = 0; x < out_w; ++x) {
            const double X = double(x + vx0 - x0) + min_x;
            // Rotating by minus theta recovers the source pixel in the straight bitmap.
            const double sx = X * cs + Y * sn, sy = Y * cs - X * sn;
            // Pixels whose source falls outside the straight bitmap keep the white fill.
            if (sx >= 0 && sx < double(w) && sy >= 0 && sy < double(h))
                row[x] = text_bits[size_t(sy) * size_t(w) + size_t(sx)];
        }
    }
    // SRCCOPY replaces the area's pixels, white background included.
    BitBlt(dc, int(vx0), int(vy0), int(out_w), int(vy1 - vy0), turned_dc.get(), 0, 0, SRCCOPY);
}

RECT PreviewSamplePage(const RECT& frame, int orientation) {
    // Works in long long so the adjustments below cannot overflow LONG.
    long long l = frame.left, t = frame.top, r = frame.right, b = frame.bottom;
    if (orientation != 1) {
        // Non-portrait pages lose 50 pixels at top and bottom: frame {0,0,200,300} landscape gives
        // {1,51,199,249}.
        t += 50;
        b -= 50;
    }
    l += 1;
    t += 1;
    // max keeps right and bottom from crossing left and top, so the result is empty rather than
    // negative.
    r = std::max(r - 1, l);
    b = std::max(b - 1, t);
    auto fit = [](long long v) { return LONG(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); };
    return RECT{fit(l), fit(t), fit(r), fit(b)};
}

PageExtent PreviewPageExtent() {
    const PrinterSettings& s = ProcessSettings();
    std::string name;
    // A4 in thousandths of a millimetre, used when the form lookup fails or gives a non-positive
    // size.
    SIZEL size{210000, 297000};
    if (!quillon::paper_form(s.PagePaperIndex, name, size) || size.cx <= 0 || size.cy <= 0)
        size = SIZEL{210000, 297000};
    // 25400 thousandths of a millimetre make an inch of 72 points, so 210000 becomes about 595.3
    // points.
    constexpr double points_per_thousandth = 72.0 / 25400.0;
    const double across = size.cx * points_per_thousandth, down = size.cy * points_per_thousandth;
    // Orientation 2 swaps width and height.
    return s.PageOrientation == 2 ? PageExtent{down, across} : PageExtent{across, down};
}

void PaintPreviewArea(HDC dc, const RECT& frame, COLORREF colour, bool with_text) {
    RECT page = PreviewSamplePage(frame, ProcessSettings().PageOrientation);
    if (page.right <= page.left || page.bottom <= page.top)
        return;
    FillRect(dc, &page, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (!with_text)
        return;
    // The watermark is placed on the fitted paper, not on the whole sample page.
    const RECT paper = PreviewPaper(page);
    DrawWatermarkPreview(dc, colour, paper.left, paper.top, paper.right, paper.bottom, PreviewScale(page));
}

double PreviewScale(const RECT& sample_page) {
    const PageExtent printed = PreviewPageExtent();
    // The smaller ratio fits the whole page: a 198 by 198 page with A4 gives min(0.333, 0.235) =
    // 0.235.
    return std::min((sample_page.right - sample_page.left) / printed.width,
                    (sample_page.bottom - sample_page.top) / printed.height);
}

RECT PreviewPaper(const RECT& sample_page) {
    const PageExtent printed = PreviewPageExtent();
    const double scale = PreviewScale(sample_page);
    const LONG width = LONG(std::lround(printed.width * scale)), height = LONG(std::lround(printed.height * scale));
    // Centres the rounded paper size; leftover pixels are split, halved by integer division.
    const LONG left = sample_page.left + (sample_page.right - sample_page.left - width) / 2;
    const LONG top = sample_page.top + (sample_page.bottom - sample_page.top - height) / 2;
    return RECT{left, top, left + width, top + height};
}

RECT ControlRectInClient(HWND dialog, int id) {
    RECT rect{};
    // GetWindowRect gives screen coordinates, converted to the dialog's client area next.
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    ScreenRectToClient(dialog, rect);
    return rect;
}

void FillColorRect(HWND window, LONG left, LONG top, LONG right, LONG bottom, COLORREF colour) {
    HDC dc = GetDC(window);
    if (!dc)
        return;
    gdi_object pen(CreatePen(PS_SOLID, 1, colour));
    gdi_object brush(CreateSolidBrush(colour));
    HGDIOBJ old_pen = SelectObject(dc, pen.get());
    HGDIOBJ old_brush = SelectObject(dc, brush.get());
    // Rectangle outlines with the selected pen and fills the inside with the selected brush.
    Rectangle(dc, left, top, right, bottom);
    if (old_pen)
        SelectObject(dc, old_pen);
    if (old_brush)
        SelectObject(dc, old_brush);
    // The DC is released before the pen and brush are deleted at scope end, after the old objects
    // were put back.
    ReleaseDC(window, dc);
}

void ScreenRectToClient(HWND window, RECT& rect) {
    POINT top_left{rect.left, rect.top}, bottom_right{rect.right, rect.bottom};
    ScreenToClient(window, &top_left);
    // Each corner is converted separately.
    ScreenToClient(window, &bottom_right);
    rect = RECT{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
}

void InvalidateInsideRect(HWND window, LONG left, LONG top, LONG right, LONG bottom) {
    // Keeps a one-pixel border on each side out of the repaint.
    RECT inside{left + 1, top + 1, right - 1, bottom - 1};
    InvalidateRect(window, &inside, TRUE);
}
