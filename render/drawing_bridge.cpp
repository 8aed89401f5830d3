/*
 * Turns the display driver's drawing calls into PDF operations on the current job's document.
 * Paths are first read whole into segments, so a malformed path writes nothing, and are then
 * emitted through point conversions that add the band origin, scale, add the margins and flip y
 * against the page height. Bit-block transfers are sorted by ROP4 into solid fills, pixel copies,
 * no-ops or refusals. Copies are read pixel by pixel into 24-bit RGB blocks and placed as images,
 * clipped per rectangle or by masking a stretched block. StickyBrushColor, toggled by one kind of
 * blit, overrides every later brush colour until it is cleared.
 */
#include "drawing_bridge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "colors.h"
#include "commands/document_commands.h"
#include "graphics_state.h"
#include "images/image_files.h"
#include "parameters.h"
#include "platform/win_error.h"
#include "print_job.h"
#include "settings_store.h"

// When nonzero, GetBrushColor returns it in place of any brush; a brush whose colour is 0
// therefore cannot be made sticky, since 0 means none.
ULONG StickyBrushColor = 0;

namespace {

// Null when no job document is open; every Pdf* wrapper below checks it and does nothing then.
pdf_document* document() { return JobState().Document; }

// ---------------------------------------------------------------- paths

// POINTFIX (28.4) to device units, the fraction dropped towards minus infinity.
LONG fix_to_device(FIX v) { return v >> 4; }

// A move or line uses p[0] only; a curve uses p[0] and p[1] as control points and p[2] as its end;
// a close uses none.
struct path_segment {
    enum kind_t { move, line, curve, close } kind;
    POINTFIX p[3];
};

// Reads the whole path; false when a Bezier record's point count (after a begin point) is not a
// multiple of 3.
bool read_path(PATHOBJ* path, std::vector<path_segment>& out)
{
    // A null path counts as read, with no segments.
    out.clear();
    if (!path) return true;
    // Restarts the enumeration so that the path is read from its first record even if it was read
    // before.
    PATHOBJ_vEnumStart(path);
    PATHDATA pd{};
    BOOL more = TRUE;
    while (more) {
        // The record is still processed when this returns FALSE, since FALSE only means no record
        // follows it.
        more = PATHOBJ_bEnum(path, &pd);
        ULONG count = pd.pptfx ? pd.count : 0;
        ULONG i = 0;
        // The begin point becomes a move; the record's remaining points continue from it.
        if ((pd.flags & PD_BEGINSUBPATH) && count > 0) {
            out.push_back({path_segment::move, {pd.pptfx[0]}});
            i = 1;
        }
        if (pd.flags & PD_BEZIERS) {
            // For example, a begin record with 7 points gives one move and two curves, while one
            // with 6 points leaves 5 and fails.
            if ((count - i) % 3 != 0) return false;
            for (; i < count; i += 3)
                out.push_back({path_segment::curve, {pd.pptfx[i], pd.pptfx[i + 1], pd.pptfx[i + 2]}});
        } else {
            for (; i < count; ++i) out.push_back({path_segment::line, {pd.pptfx[i]}});
        }
        // An end of subpath without PD_CLOSEFIGURE adds nothing, so the figure stays open.
        if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE)) out.push_back({path_segment::close, {}});
    }
    return true;
}

void emit_path(const std::vector<path_segment>& segments)
{
    for (const path_segment& s : segments) {
        switch (s.kind) {
            // Each 28.4 coordinate loses its fraction first: 40 (2.5) becomes device 2, then the
            // Pdf* call maps it to page space.
            case path_segment::move: PdfMoveTo(fix_to_device(s.p[0].x), fix_to_device(s.p[0].y)); break;
            case path_segment::line: PdfLineTo(fix_to_device(s.p[0].x), fix_to_device(s.p[0].y)); break;
            case path_segment::curve:
                PdfCurveTo(fix_to_device(s.p[0].x), fix_to_device(s.p[0].y), fix_to_device(s.p[1].x),
                           fix_to_device(s.p[1].y), fix_to_device(s.p[2].x), fix_to_device(s.p[2].y));
                break;
            case path_segment::close: PdfClosePath(); break;
        }
    }
}

// The path read whole, or FALSE with ERROR_INVALID_PARAMETER and nothing written.
bool read_drawable_path(PATHOBJ* path, std::vector<path_segment>& segments)
{
    // Callers return FALSE before setting colours or emitting, so a failed read leaves the page
    // untouched.
    if (read_path(path, segments)) return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

// ---------------------------------------------------------------- rectangles

bool empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

// The rectangle with left <= right and top <= bottom; `flip_x` and `flip_y` tell which were swapped.
RECTL normalized(const RECTL& r, bool* flip_x = nullptr, bool* flip_y = nullptr)
{
    // For example, {10, 5, 2, 8} becomes {2, 5, 10, 8} with flip_x true and flip_y false.
    RECTL n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
    if (flip_x) *flip_x = r.right < r.left;
    if (flip_y) *flip_y = r.bottom < r.top;
    return n;
}

RECTL intersection(const RECTL& a, const RECTL& b)
{
    // With no overlap the result is inverted or zero-sized, which empty() then rejects.
    return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
}

// Width and height as 64-bit numbers (a rectangle's sides may span the whole 32-bit range).
long long width_of(const RECTL& r) { return static_cast<long long>(r.right) - r.left; }
long long height_of(const RECTL& r) { return static_cast<long long>(r.bottom) - r.top; }

// Calls `action` with each rectangle of the clip region in `direction`; false once an action fails
// (the rest are still drawn).
template <typename Action>
bool for_each_clip_rect(CLIPOBJ* clip, ULONG direction, Action action)
{
    // ENUMRECTS holds a single rectangle, so each CLIPOBJ_bEnum call below yields at most one.
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, direction, 0);
    bool all = true;
    BOOL more = TRUE;
    while (more) {
        ENUMRECTS one{};
        more = CLIPOBJ_bEnum(clip, sizeof one, &one.c);
        // A call may return no rectangle (c of 0), and a failed action does not stop the walk.
        if (one.c >= 1 && !action(one.arcl[0])) all = false;
    }
    return all;
}

// ---------------------------------------------------------------- source pixels

// A source surface whose pixels can be read: known format, bits, and rows that hold their pixels.
bool readable(const SURFOBJ* s)
{
    if (!s || !s->pvScan0 || s->sizlBitmap.cx <= 0 || s->sizlBitmap.cy <= 0) return false;
    // Zero bits means the format is unknown, so its pixels cannot be addressed.
    ULONG bits = quillon::bitmap_format_bits(s->iBitmapFormat);
    if (bits == 0) return false;
    // For example, 10 pixels at 4 bits take (40 + 7) / 8 = 5 bytes.
    unsigned long long row_bytes = (static_cast<unsigned long long>(s->sizlBitmap.cx) * bits + 7) / 8;
    // lDelta is negative for bottom-up surfaces, so only its size is compared with the row length.
    unsigned long long stride = static_cast<unsigned long long>(std::llabs(s->lDelta));
    if (stride < row_bytes) return false;
    // When the surface says how many bytes it holds, every row must lie inside them.
    return s->cjBits == 0 || stride * static_cast<unsigned long long>(s->sizlBitmap.cy - 1) + row_bytes <= s->cjBits;
}

ULONG raw_pixel(const SURFOBJ* s, LONG x, LONG y)
{
    // lDelta keeps its sign here, so rows of a bottom-up surface lie before pvScan0.
    const BYTE* row = static_cast<const BYTE*>(s->pvScan0) + static_cast<std::ptrdiff_t>(y) * s->lDelta;
    size_t ux = static_cast<size_t>(x);
    switch (s->iBitmapFormat) {
        // Most significant bit first: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
        case BMF_1BPP: return (row[ux >> 3] >> (7 - (ux & 7))) & 1;
        // An even x takes the high nibble, an odd x the low one.
        case BMF_4BPP: return ux & 1 ? row[ux >> 1] & 0x0F : row[ux >> 1] >> 4;
        case BMF_8BPP: return row[ux];
        // Multi-byte pixels are read little-endian, lowest byte first.
        case BMF_16BPP: return row[ux * 2] | row[ux * 2 + 1] << 8;
        case BMF_24BPP: return row[ux * 3] | row[ux * 3 + 1] << 8 | static_cast<ULONG>(row[ux * 3 + 2]) << 16;
        default:
            // Every format not listed above is read as four bytes.
            return row[ux * 4] | row[ux * 4 + 1] << 8 | static_cast<ULONG>(row[ux * 4 + 2]) << 16 |
                   static_cast<ULONG>(row[ux * 4 + 3]) << 24;
    }
}

bool has_color_table(const XLATEOBJ* xlate)
{
    // A table counts only with the XO_TABLE flag, a table pointer and at least one entry.
    return xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate && xlate->cEntries > 0;
}

// The colour of source pixel (x, y) into out[0..2] as R, G, B; false (out untouched) for a pixel
// outside the bitmap or without a colour. 1-bit pixels are white (1) and black (0) unless the
// translation has a colour table; every other format goes through the translation, without which
// it has no colour.
bool source_color(const SURFOBJ* s, XLATEOBJ* xlate, LONG x, LONG y, BYTE* out)
{
    // Out-of-range pixels leave out as it was, so the caller's pre-filled colour shows there.
    if (x < 0 || y < 0 || x >= s->sizlBitmap.cx || y >= s->sizlBitmap.cy) return false;
    ULONG raw = raw_pixel(s, x, y);
    ULONG color;
    if (s->iBitmapFormat == BMF_1BPP && !has_color_table(xlate)) {
        color = raw ? 0xFFFFFF : 0;
    } else {
        if (!xlate) return false;
        color = XLATEOBJ_iXlate(xlate, raw);
        // A translation result of 0xFFFFFFFF is taken as no colour.
        if (color == 0xFFFFFFFF) return false;
    }
    // The colour is laid out as 0x00BBGGRR, so its low byte is red.
    out[0] = static_cast<BYTE>(color);
    out[1] = static_cast<BYTE>(color >> 8);
    out[2] = static_cast<BYTE>(color >> 16);
    return true;
}

// A w x h RGB block filled with `fill`; false when it would exceed MAX_RGB_BLOCK_BYTES or memory
// runs out.
bool make_block(std::vector<BYTE>& block, long long w, long long h, BYTE fill)
{
    // The pixel count is checked against a third of the limit, before multiplying by 3.
    if (w <= 0 || h <= 0 || static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) >
                                MAX_RGB_BLOCK_BYTES / 3)
        return false;
    try {
        // An allocation failure is reported as false rather than thrown to the caller.
        block.assign(static_cast<size_t>(w * h * 3), fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

BYTE* pixel_at(std::vector<BYTE>& block, long long w, long long x, long long y)
{
    // Rows of w pixels, three bytes each, top row first.
    return block.data() + static_cast<size_t>((y * w + x) * 3);
}

// Mirrors a w x h block across its vertical (flip_x) and horizontal (flip_y) middle.
void mirror(std::vector<BYTE>& block, long long w, long long h, bool flip_x, bool flip_y)
{
    for (long long y = 0; y < h; ++y) {
        if (flip_x)
            for (long long x = 0; x < w / 2; ++x) std::swap_ranges(pixel_at(block, w, x, y), pixel_at(block, w, x, y) + 3,
                                                                   pixel_at(block, w, w - 1 - x, y));
        if (flip_y && y < h / 2)
            std::swap_ranges(pixel_at(block, w, 0, y), pixel_at(block, w, 0, y) + w * 3, pixel_at(block, w, 0, h - 1 - y));
    }
}

// The source rectangle `src` at its own size into a block pre-filled white.
bool convert_bitmap_to_rgb(SURFOBJ* source, XLATEOBJ* xlate, const RECTL& src, std::vector<BYTE>& block)
{
    // Pixels outside the source or without a colour stay white.
    long long w = width_of(src), h = height_of(src);
    if (!make_block(block, w, h, 255)) return false;
    for (long long y = 0; y < h; ++y)
        for (long long x = 0; x < w; ++x)
            source_color(source, xlate, static_cast<LONG>(src.left + x), static_cast<LONG>(src.top + y),
                         pixel_at(block, w, x, y));
    return true;
}

// The source rectangle `src` stretched (nearest pixel) into a w x h block pre-filled white.
bool stretch_bitmap_to_rgb(SURFOBJ* source, XLATEOBJ* xlate, const RECTL& src, long long w, long long h,
                           std::vector<BYTE>& block)
{
    if (!make_block(block, w, h, 255)) return false;
    long long sw = width_of(src), sh = height_of(src);
    // Nearest pixel by integer division: with sw = 4 and w = 8, x = 0..7 reads source columns 0,
    // 0, 1, 1, 2, 2, 3, 3.
    for (long long y = 0; y < h; ++y)
        for (long long x = 0; x < w; ++x)
            source_color(source, xlate, static_cast<LONG>(src.left + sw * x / w), static_cast<LONG>(src.top + sh * y / h),
                         pixel_at(block, w, x, y));
    return true;
}

// ---------------------------------------------------------------- bitblt actions

enum class blt_action { solid, copy, nothing, refused };

blt_action action_of(ROP4 rop4)
{
    // Five ROP4 values fill, one draws nothing, one copies the source, and every other is refused,
    // which makes the caller return FALSE.
    switch (rop4) {
        case 0x0000:
        case 0x5555:
        case 0x5A5A:
        case 0xF0F0:
        case 0xFFFF: return blt_action::solid;
        case 0xAACC: return blt_action::nothing;
        case 0xCCCC: return blt_action::copy;
        default: return blt_action::refused;
    }
}

// The colour of a solid fill by the ROP4's low byte (0x5A never reaches here).
ULONG solid_color(ROP4 rop4, const BRUSHOBJ* brush)
{
    switch (rop4 & 0xFF) {
        case 0x00: return 0;                  // black
        case 0x55: return 15;
        case 0xFF: return 0xFFFFFF;           // white
        default: return brush->iSolidColor;   // 0xF0: the brush as it is
    }
}

bool solid_fill(const RECTL& r, ULONG color)
{
    SetFillColor(color);
    // Sets the winding fill rule before every fill, whatever a previous path left.
    PdfSetParameter("fillrule", "winding");
    // Anchored at the bottom edge because page y grows upwards: with scale 1, page height 842 and
    // no margins, rows 10 to 30 become page y 812 to 832.
    PdfRectangle(r.left, r.bottom, static_cast<double>(width_of(r)), static_cast<double>(height_of(r)));
    PdfFill();
    return true;
}

// Copies the w x h pixels of `r` from the source at `s` (pixels outside the source stay black).
bool copy_block(const RECTL& r, SURFOBJ* source, XLATEOBJ* xlate, POINTL s)
{
    // Always reports success once the block is made; only its allocation can fail.
    long long w = width_of(r), h = height_of(r);
    std::vector<BYTE> block;
    if (!make_block(block, w, h, 0)) return false;
    for (long long y = 0; y < h; ++y)
        for (long long x = 0; x < w; ++x)
            source_color(source, xlate, static_cast<LONG>(s.x + x), static_cast<LONG>(s.y + y), pixel_at(block, w, x, y));
    PlaceImage(r.left, r.top, static_cast<LONG>(w), static_cast<LONG>(h), false);
    WriteImageData(block.data(), static_cast<int>(w), static_cast<int>(h), 24);
    return true;
}

// Which way the clip rectangles are walked: overlapping copies on one surface go away from the source.
ULONG clip_direction(SURFOBJ* target, SURFOBJ* source, const RECTL& t, POINTL s)
{
    // Only a copy within one surface has a preferred order: a target at or right of the source
    // walks leftwards, one below it walks upwards.
    if (!source || target != source) return CD_ANY;
    bool left = t.left >= s.x;
    if (t.top > s.y) return left ? CD_LEFTUP : CD_RIGHTUP;
    return left ? CD_LEFTDOWN : CD_RIGHTDOWN;
}

}  // namespace

// ---------------------------------------------------------------- coordinates and operators

PdfPoint DeviceToPdfPoint(double x, double y)
{
    const PrintJobState& job = JobState();
    const PrinterSettings& settings = ProcessSettings();
    // For example, BandOrigin.y 100, y 50, scale 0.5, page height 842 and top margin 10 give 842 -
    // 75 - 10 = 757.
    return {static_cast<float>((job.BandOrigin.x + x) * job.DeviceScale + settings.PageMarginL),
            static_cast<float>(job.PageHeight - (job.BandOrigin.y + y) * job.DeviceScale - settings.PageMarginT)};
}

PdfPoint DeviceToPdfSize(double w, double h)
{
    const PrintJobState& job = JobState();
    // Sizes are only scaled, without origin, margins or flip, so they stay positive.
    return {static_cast<float>(w * job.DeviceScale), static_cast<float>(h * job.DeviceScale)};
}

RgbComponents DeviceColorComponents(ULONG color)
{
    // The low byte is red: 0x0000FF gives (1, 0, 0).
    return {(color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0};
}

void SetStrokeColor(ULONG color)
{
    if (!document()) return;
    RgbComponents c = DeviceColorComponents(color);
    set_stroke_rgb(document(), c.r, c.g, c.b);
}

void SetFillColor(ULONG color)
{
    if (!document()) return;
    RgbComponents c = DeviceColorComponents(color);
    set_fill_rgb(document(), c.r, c.g, c.b);
}

void PdfMoveTo(double x, double y)
{
    if (!document()) return;
    PdfPoint p = DeviceToPdfPoint(x, y);
    move_to(document(), p.x, p.y);
}

void PdfLineTo(double x, double y)
{
    if (!document()) return;
    PdfPoint p = DeviceToPdfPoint(x, y);
    line_to(document(), p.x, p.y);
}

void PdfCurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (!document()) return;
    PdfPoint a = DeviceToPdfPoint(x1, y1), b = DeviceToPdfPoint(x2, y2), c = DeviceToPdfPoint(x3, y3);
    curve_to(document(), a.x, a.y, b.x, b.y, c.x, c.y);
}

void PdfRectangle(double x, double y, double w, double h)
{
    if (!document()) return;
    PdfPoint p = DeviceToPdfPoint(x, y), s = DeviceToPdfSize(w, h);
    add_rectangle(document(), p.x, p.y, s.x, s.y);
}

void PdfClosePath()
{
    if (document()) close_path(document());
}

void PdfStroke()
{
    if (document()) stroke_path(document());
}

void PdfFill()
{
    if (document()) fill_path(document());
}

void PdfFillStroke()
{
    if (document()) fill_stroke_path(document());
}

void PdfSave()
{
    if (document()) save_graphics_state(document());
}

void PdfRestore()
{
    if (document()) restore_graphics_state(document());
}

void PdfSetParameter(const char* key, const char* value)
{
    if (document()) set_parameter(document(), key, value);
}

// ---------------------------------------------------------------- images

void PlaceImage(LONG x, LONG y, LONG w, LONG h, bool ignore_mask)
{
    PdfPoint p = DeviceToPdfPoint(x, y), s = DeviceToPdfSize(w, h);
    // Each side grows by one after scaling: 100 device pixels at scale 0.5 give 51.
    s.x += 1;
    s.y += 1;
    if (!document()) return;
    const PrintJobState& job = JobState();
    char width[16], height[16];
    std::snprintf(width, sizeof width, "%d", truncate_to_int(s.x));
    std::snprintf(height, sizeof height, "%d", truncate_to_int(s.y));
    // The box's y is PageHeight minus page y, which measures down from the page top, and the sizes
    // are passed as decimal text.
    set_document_option(job.DocumentHandle, OPTION_IMAGE_BOX, truncate_to_int(p.x),
                        truncate_to_int(job.PageHeight - static_cast<double>(p.y)), width, height);
    if (ignore_mask) set_document_option(job.DocumentHandle, OPTION_IGNORE_MASK, 100, 0, nullptr, nullptr);
}

void WriteImageData(const BYTE* pixels, int w, int h, int bits_per_pixel)
{
    if (!document()) return;
    // The pixels go through the job's document handle, not the pdf_document itself.
    place_image_data(JobState().DocumentHandle, pixels, w, h, bits_per_pixel);
}

void EmitRgbBlock(const BYTE* pixels, const RECTL& rect)
{
    // The rectangle must already be normalized, since its width and height are taken as right -
    // left and bottom - top.
    PlaceImage(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
    WriteImageData(pixels, rect.right - rect.left, rect.bottom - rect.top, 24);
}

// ---------------------------------------------------------------- paths

ULONG GetBrushColor(BRUSHOBJ* brush)
{
    // The sticky colour is returned whole, while a brush's colour keeps only its low 24 bits.
    if (StickyBrushColor != 0) return StickyBrushColor;
    // No brush, or one without a solid colour, draws in black.
    if (!brush || brush->iSolidColor == 0xFFFFFFFF) return 0;
    return brush->iSolidColor & 0xFFFFFF;
}

BOOL EmitStrokePath(PATHOBJ* path, BRUSHOBJ* brush)
{
    std::vector<path_segment> segments;
    // A malformed path returns before the colour is set, so nothing of it reaches the page.
    if (!read_drawable_path(path, segments)) return FALSE;
    SetStrokeColor(GetBrushColor(brush));
    emit_path(segments);
    PdfStroke();
    return TRUE;
}

BOOL EmitFillPath(PATHOBJ* path, BRUSHOBJ* brush)
{
    std::vector<path_segment> segments;
    if (!read_drawable_path(path, segments)) return FALSE;
    SetFillColor(GetBrushColor(brush));
    // The fill colour is set before PdfSave, so it is part of the state that PdfRestore brings
    // back.
    PdfSave();
    emit_path(segments);
    PdfFill();
    PdfRestore();
    return TRUE;
}

BOOL EmitStrokeAndFillPath(PATHOBJ* path, BRUSHOBJ* stroke_brush, BRUSHOBJ* fill_brush)
{
    std::vector<path_segment> segments;
    if (!read_drawable_path(path, segments)) return FALSE;
    SetStrokeColor(GetBrushColor(stroke_brush));
    SetFillColor(GetBrushColor(fill_brush));
    PdfSave();
    emit_path(segments);
    // One operator fills and strokes, using the two colours set above.
    PdfFillStroke();
    PdfRestore();
    return TRUE;
}

// ---------------------------------------------------------------- bitmap transfers

BOOL RenderBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target_rect,
                  POINTL* source_point, POINTL*, BRUSHOBJ* brush, POINTL*, ROP4 rop4)
{
    blt_action action = action_of(rop4);
    // Refused ROP4s fail the call; 0xAACC succeeds without drawing.
    if (action == blt_action::refused) return FALSE;
    if (action == blt_action::nothing) return TRUE;
    // Toggles: two such calls in a row first set the brush colour and then clear it, and the
    // clearing call needs no brush.
    if (action == blt_action::solid && (rop4 & 0xFF) == 0x5A) {
        // The brush that sticks to every path until the next such call clears it.
        if (StickyBrushColor != 0) {
            StickyBrushColor = 0;
            return TRUE;
        }
        if (!brush) return FALSE;
        StickyBrushColor = brush->iSolidColor;
        return TRUE;
    }
    // From here on a target rectangle is needed for every action.
    if (!target_rect) return FALSE;
    // Only the 0xF0 fill takes its colour from the brush, so only it needs one.
    if (action == blt_action::solid && (rop4 & 0xFF) == 0xF0 && !brush) return FALSE;
    if (action == blt_action::copy && !readable(source)) return FALSE;

    const RECTL t = normalized(*target_rect);
    // A null source point reads from the source's corner (0, 0).
    const POINTL s = source_point ? *source_point : POINTL{0, 0};
    ULONG color = action == blt_action::solid ? solid_color(rop4, brush) : 0;
    auto act = [&](const RECTL& r) {
        if (empty(r)) return true;
        if (action == blt_action::solid) return solid_fill(r, color);
        // Each clip piece reads the source at the same offset: t.left 100, r.left 130 and s.x 5
        // read from x = 35.
        POINTL moved{static_cast<LONG>(s.x + (static_cast<long long>(r.left) - t.left)),
                     static_cast<LONG>(s.y + (static_cast<long long>(r.top) - t.top))};
        return copy_block(r, source, xlate, moved);
    };

    // A null clip draws the whole target rectangle.
    BYTE complexity = clip ? clip->iDComplexity : DC_TRIVIAL;
    switch (complexity) {
        case DC_TRIVIAL: return act(t) ? TRUE : FALSE;
        // A clip rectangle that misses the target gives an empty piece, which draws nothing and
        // succeeds.
        case DC_RECT: return act(intersection(t, clip->rclBounds)) ? TRUE : FALSE;
        case DC_COMPLEX:
            return for_each_clip_rect(clip, clip_direction(target, source, t, s),
                                      [&](const RECTL& rect) { return act(intersection(t, rect)); })
                       ? TRUE
                       : FALSE;
        // Any other complexity draws nothing and reports success.
        default: return TRUE;
    }
}

BOOL RenderStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                      COLORADJUSTMENT*, POINTL* halftone_origin, RECTL* target_rect, RECTL* source_rect,
                      POINTL* mask_point, ULONG, BRUSHOBJ* brush, ROP4 rop4)
{
    blt_action action = action_of(rop4);
    // Fills and no-ops go to RenderBitBlt with the source rectangle's corner as source point;
    // every other ROP4, refused ones included, goes on as a source copy below.
    if (action == blt_action::solid || action == blt_action::nothing) {
        POINTL corner{0, 0};
        if (source_rect) corner = POINTL{source_rect->left, source_rect->top};
        return RenderBitBlt(target, source, mask, clip, xlate, target_rect, &corner, mask_point, brush,
                            halftone_origin, rop4);
    }
    // A copy needs both rectangles and a source readable by readable().
    if (!target_rect || !source_rect || !readable(source)) return FALSE;
    bool target_flip_x, target_flip_y, source_flip_x, source_flip_y;
    const RECTL t = normalized(*target_rect, &target_flip_x, &target_flip_y);
    const RECTL src = normalized(*source_rect, &source_flip_x, &source_flip_y);
    // Mirroring is needed only when exactly one side is reversed: a reversed target with a normal
    // source flips, two reversed sides do not.
    const bool flip_x = target_flip_x != source_flip_x, flip_y = target_flip_y != source_flip_y;
    // Sides empty after normalizing draw nothing and still succeed.
    if (empty(t) || empty(src)) return TRUE;
    const long long w = width_of(t), h = height_of(t);

    BYTE complexity = clip ? clip->iDComplexity : DC_TRIVIAL;
    if (complexity == DC_TRIVIAL) {
        // The source at its own size; the engine scales it into the target box.
        std::vector<BYTE> block;
        // The block keeps the source's own size while the image box gets the target's.
        if (!convert_bitmap_to_rgb(source, xlate, src, block)) return FALSE;
        mirror(block, width_of(src), height_of(src), flip_x, flip_y);
        PlaceImage(t.left, t.top, static_cast<LONG>(w), static_cast<LONG>(h), false);
        WriteImageData(block.data(), static_cast<int>(width_of(src)), static_cast<int>(height_of(src)), 24);
        return TRUE;
    }
    // Any other complexity draws nothing and reports success.
    if (complexity != DC_RECT && complexity != DC_COMPLEX) return TRUE;

    // Stretched at the target's size; only what lies inside the clip region is kept. The rest is
    // black, which the image's colour key makes transparent; a black pixel of the picture itself
    // is kept as (0, 0, 1) so that the key does not take it too.
    std::vector<BYTE> stretched, clipped;
    // The clipped block starts black, so every pixel outside the clip pieces stays black.
    if (!stretch_bitmap_to_rgb(source, xlate, src, w, h, stretched) || !make_block(clipped, w, h, 0)) return FALSE;
    mirror(stretched, w, h, flip_x, flip_y);
    // Failures of single pieces are not checked; the block is written whatever they return.
    for_each_clip_rect(clip, CD_ANY, [&](const RECTL& rect) {
        RECTL r = intersection(t, rect);
        // An empty intersection makes these loops run zero times.
        for (long long y = r.top; y < r.bottom; ++y) {
            for (long long x = r.left; x < r.right; ++x) {
                BYTE* to = pixel_at(clipped, w, x - t.left, y - t.top);
                std::copy_n(pixel_at(stretched, w, x - t.left, y - t.top), 3, to);
                // For example, a picture pixel (0, 0, 0) is written as (0, 0, 1).
                if (to[0] == 0 && to[1] == 0 && to[2] == 0) to[2] = 1;
            }
        }
        return true;
    });
    // Placed through EmitRgbBlock, which passes ignore_mask as true.
    EmitRgbBlock(clipped.data(), t);
    return TRUE;
}

// ---------------------------------------------------------------- hooks

BOOL DrvStrokePath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*, LINEATTRS*, MIX)
{
    // These hooks pass on only the path and brushes; clip, transform, line attributes and mix are
    // not used.
    return EmitStrokePath(ppo, pbo);
}

BOOL DrvFillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ*, BRUSHOBJ* pbo, POINTL*, MIX, FLONG)
{
    return EmitFillPath(ppo, pbo);
}

BOOL DrvStrokeAndFillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ* pboStroke, LINEATTRS*,
                          BRUSHOBJ* pboFill, POINTL*, MIX, FLONG)
{
    return EmitStrokeAndFillPath(ppo, pboStroke, pboFill);
}

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4)
{
    // Passed through unchanged; the mask and brush origin reach parameters RenderBitBlt ignores.
    return RenderBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode)
{
    // Without a brush ROP4, the stretch is always a source copy; iMode is not used.
    return RenderStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                            nullptr, ROP4_SRCCOPY);
}

BOOL DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4)
{
    // The caller's brush and ROP4 pass through, so fills and no-ops reach RenderBitBlt.
    return RenderStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                            pbo, rop4);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc)
{
    // No target rectangle means nothing to draw, and the call still succeeds.
    if (!prclDest) return TRUE;
    // The target-sized area of the source at the source point (pixels past the source stay white).
    POINTL at = pptlSrc ? *pptlSrc : POINTL{0, 0};
    RECTL target = normalized(*prclDest);
    // A negative source point is clamped to 0: at (-5, 3) with a 100 x 50 target, the source is
    // {0, 3, 100, 53}.
    RECTL source{std::max<LONG>(at.x, 0), std::max<LONG>(at.y, 0), 0, 0};
    source.right = static_cast<LONG>(std::min<long long>(source.left + width_of(target), INT32_MAX));
    source.bottom = static_cast<LONG>(std::min<long long>(source.top + height_of(target), INT32_MAX));
    // The target goes in as given, so a reversed one is still mirrored, and the result is ignored:
    // TRUE is returned either way.
    RenderStretchBlt(psoDest, psoSrc, nullptr, pco, pxlo, nullptr, nullptr, prclDest, &source, nullptr, 0, nullptr,
                     ROP4_SRCCOPY);
    return TRUE;
}
