// The drawing layer on 32-bit memory bitmaps: drawing objects and their registry, device
// contexts, lines, rectangles, copies, and PNG output. Every pixel written or read is checked
// against the bitmap and the DC's clip first; loops run over clipped ranges only, so far-away
// or huge coordinates cost nothing.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "codepage.h"
#include "gdi_internal.h"
#include "model_internal.h"
#include "text_raster.h"

// This is what an HPEN points at. CreatePen limits style to PS_SOLID, PS_DASH, PS_DOT or PS_NULL
// and clamps width to 1..256.
struct gdi_pen_object {
    int style;
    int width;
    COLORREF color;
};

// This is what an HBRUSH points at; a hollow brush fills nothing.
struct gdi_brush_object {
    COLORREF color;
    bool hollow;
};

// This is what an HBITMAP points at. new_bitmap allocates owned and points bits at it;
// CreateDIBSection hands that same pointer to its caller.
struct gdi_bitmap_object {
    LONG width = 0, height = 0;
    std::vector<std::uint32_t> owned;  // pixels when not a DIB section's caller-visible block
    std::uint32_t* bits = nullptr;     // 0x00RRGGBB per pixel
    bool bottom_up = false;            // DIB rows stored bottom row first
    // Maps a top-down y to its stored row: in a bottom-up bitmap of height 4, y = 0 is stored row
    // 3. Callers must keep y in [0, height).
    std::uint32_t* row(LONG y) { return bits + size_t(bottom_up ? height - 1 - y : y) * size_t(width); }
};

namespace quillon::gdi {

namespace {

// These bound a new bitmap: each side at most 32768 and the area at most 64 Mi pixels. Sizes and
// products stay far from overflow.
constexpr long long kMaxSide = 32768;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

// Bookkeeping for one registered drawing object. An entry marked deleted stays in the registry
// until the last DC holding it releases it.
struct object_entry {
    object_kind kind;
    int selected = 0;      // DCs holding it
    bool deleted = false;  // DeleteObject came while it was selected
    bool stock = false;
};

// The mutex is recursive, so a function already holding it can call another that locks it again.
std::recursive_mutex g_lock;
// The registry of drawing objects, keyed by handle and built on first use. A handle that is absent
// from it is treated as unknown by the checks below.
std::map<HGDIOBJ, object_entry>& objects() {
    static std::map<HGDIOBJ, object_entry> m;
    return m;
}

// Frees an object by its kind; a font first drops its cached raster. Stock objects never reach
// this function, because both release and DeleteObject stop on them.
void destroy(HGDIOBJ o, object_kind kind) {
    switch (kind) {
    case object_kind::font:
        forget_font_raster(static_cast<HFONT>(o));
        delete_font(static_cast<HFONT>(o));
        break;
    case object_kind::pen: delete static_cast<HPEN>(o); break;
    case object_kind::brush: delete static_cast<HBRUSH>(o); break;
    case object_kind::bitmap: delete static_cast<HBITMAP>(o); break;
    }
}

// An object whose deletion is pending counts as gone, so it can no longer be selected, queried or
// matched.
object_entry* entry(HGDIOBJ o) {
    auto it = objects().find(o);
    return it == objects().end() || it->second.deleted ? nullptr : &it->second;
}

// An unregistered handle is ignored, so hold and release only count registered objects.
void hold(HGDIOBJ o) {
    if (!o)
        return;
    auto it = objects().find(o);
    if (it != objects().end())
        ++it->second.selected;
}

void release(HGDIOBJ o) {
    if (!o)
        return;
    auto it = objects().find(o);
    if (it == objects().end())
        return;
    // Only the last release of an object that DeleteObject already marked frees it, and a stock
    // object is never freed.
    if (--it->second.selected <= 0 && it->second.deleted && !it->second.stock) {
        object_kind k = it->second.kind;
        objects().erase(it);
        destroy(o, k);
    }
}

// Stock objects are static and are registered on first request with stock set. Brush indices from
// WHITE_BRUSH to NULL_BRUSH index the brush array as given, while pen indices are offset by
// WHITE_PEN. Any other index gives null.
HGDIOBJ stock(int index) {
    static gdi_brush_object brushes[] = {
        {RGB(255, 255, 255), false}, {RGB(192, 192, 192), false}, {RGB(128, 128, 128), false},
        {RGB(64, 64, 64), false}, {RGB(0, 0, 0), false}, {0, true}};
    static gdi_pen_object pens[] = {{PS_SOLID, 1, RGB(255, 255, 255)}, {PS_SOLID, 1, RGB(0, 0, 0)}, {PS_NULL, 1, 0}};
    HGDIOBJ o = nullptr;
    object_kind k = object_kind::brush;
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH) {
        o = &brushes[index];
    } else if (index >= WHITE_PEN && index <= NULL_PEN) {
        o = &pens[index - WHITE_PEN];
        k = object_kind::pen;
    }
    if (o && !objects().count(o)) {
        // object_entry{k} starts with selected at 0 and deleted false.
        object_entry e{k};
        e.stock = true;
        objects().emplace(o, e);
    }
    return o;
}

// Live device contexts: a released or unknown one is refused instead of freed twice.
std::set<HDC>& live_dcs() {
    static std::set<HDC> s;
    return s;
}

// Every DC is recorded when it is made, so DeleteDC and target_of can refuse a pointer that is
// not, or is no longer, a live DC.
HDC new_dc() {
    HDC dc = new gdi_device_context;
    live_dcs().insert(dc);
    return dc;
}

// The DC leaves the live set before it is deleted, so a second DeleteDC of the same pointer finds
// nothing and fails.
void free_dc(HDC dc) {
    live_dcs().erase(dc);
    delete dc;
}

// Negative sizes and sizes beyond the bounds give null. A zero side still gets one pixel, so 0 x 5
// becomes 1 x 5. Both sides are checked against 32768 before they are multiplied, so the product
// fits easily.
HBITMAP new_bitmap(long long width, long long height) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return nullptr;
    auto* b = new gdi_bitmap_object;
    b->width = LONG(std::max(width, 1LL));
    b->height = LONG(std::max(height, 1LL));
    // Pixels start black (0).
    b->owned.assign(size_t(b->width) * size_t(b->height), 0);
    b->bits = b->owned.data();
    objects().emplace(b, object_entry{object_kind::bitmap});
    return b;
}

// A COLORREF keeps red in its low byte, but a pixel keeps red in bits 16..23, so RGB(1,2,3)
// becomes 0x010203.
constexpr std::uint32_t to_pixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
constexpr COLORREF to_color(std::uint32_t p) { return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)); }

// The area a DC may touch, in bitmap coordinates (half-open).
struct target {
    gdi_bitmap_object* bitmap = nullptr;
    long long ox = 0, oy = 0;               // logical (0, 0) on the bitmap
    long long left = 0, top = 0, right = 0, bottom = 0;
    // A target is usable only when it has a bitmap and a non-empty area.
    explicit operator bool() const { return bitmap && left < right && top < bottom; }
};

// An empty target comes back for a null, unknown or screen DC, or when the DC's bitmap is no
// longer registered; drawing on one does nothing. Otherwise the clip is intersected with the
// bitmap bounds. A clip lying outside the bitmap leaves the area empty.
target target_of(HDC dc) {
    target t;
    if (!dc || !live_dcs().count(dc) || dc->screen || !dc->bitmap || !objects().count(dc->bitmap))
        return t;
    t.bitmap = dc->bitmap;
    t.ox = dc->origin.x;
    t.oy = dc->origin.y;
    t.right = dc->bitmap->width;
    t.bottom = dc->bitmap->height;
    if (dc->has_clip) {
        t.left = std::max<long long>(t.left, dc->clip.left);
        t.top = std::max<long long>(t.top, dc->clip.top);
        t.right = std::min<long long>(t.right, dc->clip.right);
        t.bottom = std::min<long long>(t.bottom, dc->clip.bottom);
    }
    return t;
}

// Fills logical [l, r) x [t, b).
void fill(const target& t, long long l, long long tp, long long r, long long b, COLORREF color) {
    if (!t)
        return;
    // Translates to bitmap coordinates and intersects with the target. With origin 10 and clip
    // 0..100, logical [-20, 200) becomes [0, 100). long long keeps huge logical values from
    // wrapping.
    long long x0 = std::max(l + t.ox, t.left), x1 = std::min(r + t.ox, t.right);
    long long y0 = std::max(tp + t.oy, t.top), y1 = std::min(b + t.oy, t.bottom);
    if (x0 >= x1 || y0 >= y1)
        return;
    std::uint32_t p = to_pixel(color);
    for (long long y = y0; y < y1; ++y)
        std::fill(t.bitmap->row(LONG(y)) + x0, t.bitmap->row(LONG(y)) + x1, p);
}

// The one-pixel border of logical [l, r) x [t, b).
void frame(const target& tg, long long l, long long t, long long r, long long b, COLORREF color) {
    // Draws four one-pixel strips: top, bottom, left and right. The corners are written twice, and
    // each strip is clipped on its own.
    fill(tg, l, t, r, t + 1, color);
    fill(tg, l, b - 1, r, b, color);
    fill(tg, l, t, l + 1, b, color);
    fill(tg, r - 1, t, r, b, color);
}

void put(const target& t, long long x, long long y, std::uint32_t p) {
    x += t.ox;
    y += t.oy;
    // Each pixel outside the target area is dropped by itself.
    if (x >= t.left && x < t.right && y >= t.top && y < t.bottom)
        t.bitmap->row(LONG(y))[x] = p;
}

// Whether step i of a line is drawn under the pen's dash pattern.
bool dash_on(int style, long long i) {
    switch (style) {
    // A dash is 18 steps on and 6 off; a dot is 3 on and 3 off. The count restarts with every
    // line, so a pattern does not carry over from one segment to the next.
    case PS_DASH: return i % 24 < 18;
    case PS_DOT: return i % 6 < 3;
    default: return true;
    }
}

// A line from (x0, y0) to (x1, y1) without its last point, in logical coordinates. Only the
// steps whose pixels can fall inside the clip are visited; the minor coordinate of each step is
// computed exactly, so clipping never moves a pixel.
void line(const target& t, long long x0, long long y0, long long x1, long long y1, const gdi_pen_object& pen) {
    if (!t || pen.style == PS_NULL)
        return;
    long long dx = x1 - x0, dy = y1 - y0;
    // The longer axis is the major one, and a tie goes to x.
    bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    long long n = x_major ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    if (n == 0)
        return;
    long long step = (x_major ? dx : dy) < 0 ? -1 : 1;
    long long minor_delta = x_major ? dy : dx;
    long long major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
    long long w = std::max(pen.width, 1);
    long long half = w / 2;
    // The steps whose major coordinate lies in the clip (widened by the pen).
    long long lo = (x_major ? t.left - t.ox : t.top - t.oy) - w;
    long long hi = (x_major ? t.right - t.ox : t.bottom - t.oy) + w;
    long long i0 = 0, i1 = n;  // [i0, i1)
    if (step > 0) {
        i0 = std::max(i0, lo - major0);
        i1 = std::min(i1, hi - major0 + 1);
    } else {
        i0 = std::max(i0, major0 - hi);
        i1 = std::min(i1, major0 - lo + 1);
    }
    std::uint32_t p = to_pixel(pen.color);
    for (long long i = i0; i < i1; ++i) {
        if (!dash_on(pen.style, i))
            continue;
        // The minor offset is round(i * minor_delta / n) in integers: floor((2*i*minor_delta + n)
        // / (2n)). __int128 keeps the product from overflowing for extreme coordinates. With n =
        // 4, minor_delta = 1 and i = 2, num = 10 and q = 1.
        __int128 num = __int128(2) * i * minor_delta + n;
        __int128 q = num / (2 * n);
        // Integer division truncates toward zero, so a negative remainder needs one subtracted to
        // reach the floor. For example, -3 / 8 gives 0, but the floor is -1.
        if (num % (2 * n) < 0)
            --q;  // floor
        long long major = major0 + step * i, minor = minor0 + (long long)q;
        long long x = x_major ? major : minor, y = x_major ? minor : major;
        if (w == 1) {
            put(t, x, y, p);
        } else {
            // A wider pen stamps a w x w square around the point; for w = 3 that covers x-1 to x+1
            // and y-1 to y+1.
            for (long long a = 0; a < w; ++a)
                for (long long b = 0; b < w; ++b)
                    put(t, x - half + a, y - half + b, p);
        }
    }
}

// Rounds half away from zero after saturating at plus or minus 4e18, so large doubles convert to
// long long within range.
long long round_point(double v) {
    if (v > 4e18)
        return 4000000000000000000LL;
    if (v < -4e18)
        return -4000000000000000000LL;
    return (long long)(v >= 0 ? v + 0.5 : v - 0.5);
}

// A missing or unregistered pen draws as a solid one-pixel black pen.
const gdi_pen_object& pen_of(HDC dc) {
    static gdi_pen_object black{PS_SOLID, 1, 0};
    return dc->pen && objects().count(dc->pen) ? *dc->pen : black;
}

// A brush's colour, or none for a hollow brush; (HBRUSH)(COLOR_x + 1) names a system colour.
bool brush_color(HBRUSH brush, COLORREF& color) {
    // Handle values 1..31 are the (HBRUSH)(COLOR_x + 1) form and are not registered objects. They
    // are mapped to system colours before the registry is consulted.
    auto v = reinterpret_cast<std::uintptr_t>(brush);
    if (v > 0 && v <= 31) {
        color = GetSysColor(int(v - 1));
        return true;
    }
    if (!brush || !objects().count(brush) || brush->hollow)
        return false;
    color = brush->color;
    return true;
}


// Text measured and drawn with the DC's font (a default face when none is selected).
HFONT text_font(HDC dc) {
    if (dc->font && objects().count(dc->font))
        return dc->font;
    return default_text_font();
}

}  // namespace

// Registers a newly made object with no holders. emplace leaves an existing entry for the same
// handle unchanged.
void register_object(HGDIOBJ object, object_kind kind) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    objects().emplace(object, object_entry{kind});
}

// Negative sizes become 0, which new_bitmap turns into one pixel. The whole surface is filled with
// fill_color, and the result is null when the size exceeds the bounds.
HGDIOBJ new_surface(LONG width, LONG height, COLORREF fill_color) {
    HBITMAP b = new_bitmap(std::max<LONG>(width, 0), std::max<LONG>(height, 0));
    if (b)
        std::fill(b->owned.begin(), b->owned.end(), to_pixel(fill_color));
    return b;
}

// Returns true only for a live object whose size equals the requested one after the same one-pixel
// minimum, so a 0 x 0 request matches a 1 x 1 surface.
bool surface_matches(HGDIOBJ surface, LONG width, LONG height) {
    auto* b = static_cast<HBITMAP>(surface);
    return entry(surface) && b->width == std::max<LONG>(width, 1) && b->height == std::max<LONG>(height, 1);
}

// Goes through DeleteObject, so a surface still selected in a DC is only marked and is freed when
// that DC lets it go.
void free_surface(HGDIOBJ surface) { DeleteObject(surface); }

// Narrows an existing clip to r, which is given in logical coordinates and shifted by the DC's
// origin. A DC without a clip is left as it is. The clip only shrinks and may become empty.
void restrict_clip(HDC dc, const RECT& r) {
    if (!dc || !dc->has_clip)
        return;
    dc->clip.left = LONG(std::max<long long>(dc->clip.left, (long long)r.left + dc->origin.x));
    dc->clip.top = LONG(std::max<long long>(dc->clip.top, (long long)r.top + dc->origin.y));
    dc->clip.right = LONG(std::min<long long>(dc->clip.right, (long long)r.right + dc->origin.x));
    dc->clip.bottom = LONG(std::min<long long>(dc->clip.bottom, (long long)r.bottom + dc->origin.y));
}

void fill_dc_rect(HDC dc, const RECT& r, COLORREF color) { fill(target_of(dc), r.left, r.top, r.right, r.bottom, color); }

// Writes 8-bit RGB rows top row first, whatever the storage order, because row() undoes the
// bottom-up layout.
bool save_png(HGDIOBJ object, const std::string& path) {
    auto* b = static_cast<HBITMAP>(object);
    if (!entry(object) || objects()[object].kind != object_kind::bitmap)
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    std::vector<png_byte> row(size_t(b->width) * 3);
    // libpng reports errors by a longjmp back to this setjmp. setjmp then returns nonzero, and ok
    // stays false.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(b->width), png_uint_32(b->height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (LONG y = 0; y < b->height; ++y) {
            const std::uint32_t* src = b->row(y);
            for (LONG x = 0; x < b->width; ++x) {
                row[size_t(x) * 3] = png_byte(src[x] >> 16);
                row[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
                row[size_t(x) * 3 + 2] = png_byte(src[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    // Passing null for any part that was never made lets this cleanup follow a failure at any
    // step.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // A failed close, for example while flushing the last bytes, also fails the save.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Returns true when logical [l, r) x [t, b) overlaps the DC's clipped bitmap at all, using the
// same translation and intersection as fill.
bool logical_box_visible(HDC dc, long long l, long long t, long long r, long long b) {
    target tg = target_of(dc);
    return tg && std::max(l + tg.ox, tg.left) < std::min(r + tg.ox, tg.right) &&
           std::max(t + tg.oy, tg.top) < std::min(b + tg.oy, tg.bottom);
}

// Blends a coverage mask of height rows by width columns, rows pitch bytes apart, at logical (x,
// y) in the colour. A value of 0 keeps the pixel, 255 replaces it, and values in between mix each
// channel.
void blend_coverage(HDC dc, long long x, long long y, const std::uint8_t* coverage, unsigned height,
                    unsigned width, int pitch, COLORREF color) {
    target t = target_of(dc);
    if (!t || !coverage)
        return;
    // Only the rows and columns that land inside the target are visited.
    const long long left = x + t.ox, top = y + t.oy;
    const long long x0 = std::max(left, t.left), x1 = std::min(left + width, t.right);
    const long long y0 = std::max(top, t.top), y1 = std::min(top + height, t.bottom);
    const std::uint32_t full = to_pixel(color);
    for (long long py = y0; py < y1; ++py) {
        // The mask is read at py - top and px - left, so clipped rows and columns of the mask are
        // skipped rather than shifted.
        const std::uint8_t* source = coverage + std::ptrdiff_t(py - top) * pitch;
        std::uint32_t* row = t.bitmap->row(LONG(py));
        for (long long px = x0; px < x1; ++px) {
            const int c = source[px - left];
            std::uint32_t& d = row[px];
            if (c <= 0)
                continue;
            if (c >= 255) {
                d = full;
                continue;
            }
            auto mix = [&](int shift, int value) {
                int old = int((d >> shift) & 0xFF);
                // A rounded linear mix: (old*(255-c) + new*c + 127) / 255. With old 0, new 255 and
                // c 128 it gives (32640+127)/255 = 128.
                return std::uint32_t((old * (255 - c) + value * c + 127) / 255) << shift;
            };
            d = mix(16, GetRValue(color)) | mix(8, GetGValue(color)) | mix(0, GetBValue(color));
        }
    }
}

void fill_logical(HDC dc, long long l, long long t, long long r, long long b, COLORREF color) {
    fill(target_of(dc), l, t, r, b, color);
}

HFONT dc_text_font(HDC dc) { return text_font(dc); }

}  // namespace quillon::gdi

using namespace quillon::gdi;

// ---------------------------------------------------------------- objects and DCs

HDC GetDC(HANDLE window) {
    // A null window gives a screen DC, which target_of refuses, so it never draws. Otherwise the
    // window's paint target supplies the bitmap, origin and clip. If that fails, the new DC is
    // freed and null is returned. The bitmap is held so that a DeleteObject cannot free it while
    // the DC lives.
    std::lock_guard<std::recursive_mutex> g(g_lock);
    HDC dc = new_dc();
    if (!window) {
        dc->screen = true;
        return dc;
    }
    HGDIOBJ surface = nullptr;
    POINT origin{};
    RECT clip{};
    if (!quillon::ui::detail::window_paint_target(static_cast<HWND>(window), surface, origin, clip)) {
        free_dc(dc);
        return nullptr;
    }
    dc->bitmap = static_cast<HBITMAP>(surface);
    hold(dc->bitmap);
    dc->origin = origin;
    dc->clip = clip;
    dc->has_clip = true;
    return dc;
}

// The window argument is not checked; releasing a DC is deleting it.
int ReleaseDC(HANDLE, HDC dc) { return DeleteDC(dc); }

HDC CreateCompatibleDC(HDC) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    HDC dc = new_dc();
    dc->memory = true;
    // A new memory DC holds a 1 x 1 bitmap until another is selected.
    dc->bitmap = new_bitmap(1, 1);
    // It is marked deleted at once, so selecting another bitmap or DeleteDC frees it. SelectObject
    // then returns null in place of its handle.
    objects()[dc->bitmap].deleted = true;  // freed when deselected
    hold(dc->bitmap);
    return dc;
}

BOOL DeleteDC(HDC dc) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (!dc || !live_dcs().count(dc))
        return FALSE;
    // Drops this DC's hold on each selected object; any object marked deleted in the meantime is
    // freed here.
    release(dc->font);
    release(dc->pen);
    release(dc->brush);
    release(dc->bitmap);
    free_dc(dc);
    return TRUE;
}

// Swaps the DC's slot for the object's kind and returns the previous occupant. The new object is
// held before the old one is released, so reselecting the same object never frees it in between.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object)
        return nullptr;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    object_entry* e = entry(object);
    if (!e)
        return nullptr;
    HGDIOBJ previous = nullptr;
    switch (e->kind) {
    case object_kind::font: previous = dc->font; dc->font = static_cast<HFONT>(object); break;
    case object_kind::pen: previous = dc->pen; dc->pen = static_cast<HPEN>(object); break;
    case object_kind::brush: previous = dc->brush; dc->brush = static_cast<HBRUSH>(object); break;
    case object_kind::bitmap:
        // Bitmaps go only into memory DCs, and a bitmap held elsewhere is refused; reselecting the
        // DC's own bitmap is allowed.
        if (!dc->memory || (e->selected > 0 && dc->bitmap != object))
            return nullptr;  // a bitmap is in one memory DC at a time
        previous = dc->bitmap;
        dc->bitmap = static_cast<HBITMAP>(object);
        break;
    }
    hold(object);
    release(previous);
    // Handing back a freed temporary (the memory DC's first bitmap) would leave a dangling
    // handle; the caller gets null for it instead.
    return objects().count(previous) ? previous : nullptr;
}

// Null, unknown or already deleted handles give FALSE. A stock object reports success but stays. A
// selected object is only marked and is freed when its last DC lets it go.
BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    auto it = objects().find(object);
    if (!object || it == objects().end() || it->second.deleted)
        return FALSE;
    if (it->second.stock)
        return TRUE;
    if (it->second.selected > 0) {
        it->second.deleted = true;  // freed when the last DC lets it go
        return TRUE;
    }
    object_kind k = it->second.kind;
    objects().erase(it);
    destroy(object, k);
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return new_bitmap(width, height);
}

// Only 32-bit uncompressed DIBs with positive width, non-zero height and no section handle are
// made. A positive height means bottom-up. INT32_MIN is refused because it cannot be negated.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biWidth <= 0 ||
        info->bmiHeader.biHeight == 0 || info->bmiHeader.biHeight == INT32_MIN)
        return nullptr;
    long long h = info->bmiHeader.biHeight;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    // The height is negated in long long, so a negative height becomes a positive row count.
    HBITMAP b = new_bitmap(info->bmiHeader.biWidth, h < 0 ? -h : h);
    if (!b)
        return nullptr;
    b->bottom_up = h > 0;
    if (bits)
        *bits = b->bits;
    return b;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL)
        style = PS_SOLID;
    // Width is clamped to 1..256 and the colour loses its top byte; any other style becomes solid.
    auto* p = new gdi_pen_object{style, std::clamp(width, 1, 256), color & 0xFFFFFF};
    register_object(p, object_kind::pen);
    return p;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new gdi_brush_object{color & 0xFFFFFF, false};
    register_object(b, object_kind::brush);
    return b;
}

HGDIOBJ GetStockObject(int index) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return stock(index);
}

// Only bitmaps are described. A null out asks for the size, and a buffer that is too small gives
// 0. The result reports 32 bits per pixel and a row stride of width * 4.
int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    object_entry* e = entry(object);
    if (!e || e->kind != object_kind::bitmap)
        return 0;
    if (!out)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP)))
        return 0;
    auto* b = static_cast<HBITMAP>(object);
    BITMAP bm{0, b->width, b->height, b->width * 4, 1, 32, b->owned.empty() ? nullptr : b->bits};
    std::memcpy(out, &bm, sizeof bm);
    return int(sizeof(BITMAP));
}

// Converts the wide LOGFONT to the ANSI one through the active code page, then defers to
// CreateFontIndirectA. The face name is counted up to LF_FACESIZE without needing a terminator. It
// is converted into at most LF_FACESIZE - 1 bytes, so the zeroed last byte stays a terminator. A
// face that fails to convert gives null.
HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font)
        return nullptr;
    LOGFONTA a{};
    a.lfHeight = font->lfHeight;
    a.lfWidth = font->lfWidth;
    a.lfEscapement = font->lfEscapement;
    a.lfOrientation = font->lfOrientation;
    a.lfWeight = font->lfWeight;
    a.lfItalic = font->lfItalic;
    a.lfUnderline = font->lfUnderline;
    a.lfStrikeOut = font->lfStrikeOut;
    a.lfCharSet = font->lfCharSet;
    a.lfOutPrecision = font->lfOutPrecision;
    a.lfClipPrecision = font->lfClipPrecision;
    a.lfQuality = font->lfQuality;
    a.lfPitchAndFamily = font->lfPitchAndFamily;
    int n = 0;
    while (n < LF_FACESIZE && font->lfFaceName[n])
        ++n;
    if (n > 0 && WideCharToMultiByte(GetACP(), 0, font->lfFaceName, n, a.lfFaceName, LF_FACESIZE - 1, nullptr,
                                     nullptr) == 0)
        return nullptr;
    return CreateFontIndirectA(&a);
}

// ---------------------------------------------------------------- state

COLORREF SetTextColor(HDC dc, COLORREF color) {
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->text_color;
    // Colours are stored with their top byte cleared.
    dc->text_color = color & 0xFFFFFF;
    return old;
}

COLORREF GetTextColor(HDC dc) { return dc ? dc->text_color : CLR_INVALID; }

COLORREF SetBkColor(HDC dc, COLORREF color) {
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->bk_color;
    dc->bk_color = color & 0xFFFFFF;
    return old;
}

int SetBkMode(HDC dc, int mode) {
    // Any mode other than TRANSPARENT or OPAQUE is refused with 0 and leaves the old mode.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = dc->bk_mode;
    dc->bk_mode = mode;
    return old;
}

// ---------------------------------------------------------------- drawing

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    target t = target_of(dc);
    // The sum is computed in long long so that a coordinate near the int limits plus the origin
    // cannot overflow.
    long long px = (long long)x + t.ox, py = (long long)y + t.oy;
    if (!t || px < t.left || px >= t.right || py < t.top || py >= t.bottom)
        return CLR_INVALID;
    t.bitmap->row(LONG(py))[px] = to_pixel(color);
    // Returns the colour as stored, with its top byte cleared.
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    target t = target_of(dc);
    long long px = (long long)x + t.ox, py = (long long)y + t.oy;
    if (!t || px < t.left || px >= t.right || py < t.top || py >= t.bottom)
        return CLR_INVALID;
    return to_color(t.bitmap->row(LONG(py))[px]);
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->current;
    dc->current = POINT{x, y};
    // Inside a path, MoveToEx starts a new figure instead of drawing.
    if (dc->in_path)
        dc->figures.push_back({{double(x), double(y)}});
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    if (!dc)
        return FALSE;
    if (dc->in_path) {
        // A LineTo with no figure yet in the path starts one at the current position.
        if (dc->figures.empty())
            dc->figures.push_back({{double(dc->current.x), double(dc->current.y)}});
        dc->figures.back().push_back({double(x), double(y)});
    } else {
        std::lock_guard<std::recursive_mutex> g(g_lock);
        // The end point is left out of the drawn line, so connected LineTo calls do not draw their
        // shared points twice.
        line(target_of(dc), dc->current.x, dc->current.y, x, y, pen_of(dc));
    }
    dc->current = POINT{x, y};
    return TRUE;
}

// Puts the corners in order first. A DC without a brush fills with the white stock brush.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!dc)
        return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    long long l = std::min(left, right), r = std::max(left, right);
    long long t = std::min(top, bottom), b = std::max(top, bottom);
    target tg = target_of(dc);
    const gdi_pen_object& pen = pen_of(dc);
    COLORREF fill_color;
    bool has_fill = brush_color(dc->brush ? dc->brush : static_cast<HBRUSH>(stock(WHITE_BRUSH)), fill_color);
    if (pen.style == PS_NULL) {
        if (has_fill)
            fill(tg, l, t, r - 1, b - 1, fill_color);
        return TRUE;
    }
    if (has_fill)
        fill(tg, l + 1, t + 1, r - 1, b - 1, fill_color);
    if (r - l < 1 || b - t < 1)
        return TRUE;
    if (pen.style == PS_SOLID) {
        frame(tg, l, t, r, b, pen.color);
    } else {
        // Dashed and dotted borders go round as four lines. Each line leaves out its last point,
        // which is the next line's first.
        line(tg, l, t, r - 1, t, pen);
        line(tg, r - 1, t, r - 1, b - 1, pen);
        line(tg, r - 1, b - 1, l, b - 1, pen);
        line(tg, l, b - 1, l, t, pen);
    }
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !rect)
        return 0;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    COLORREF c;
    if (!brush_color(brush, c))
        return brush ? 1 : 0;
    fill(target_of(dc), rect->left, rect->top, rect->right, rect->bottom, c);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !rect)
        return 0;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    COLORREF c;
    if (!brush_color(brush, c))
        return brush ? 1 : 0;
    long long l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    // An empty or inverted rectangle draws nothing but still reports success.
    if (l >= r || t >= b)
        return 1;
    frame(target_of(dc), l, t, r, b, c);
    return 1;
}

// Copies the source area onto the destination, nearest pixel, clipped to both bitmaps.
static BOOL copy_pixels(HDC dst, long long x, long long y, long long w, long long h, HDC src, long long sx,
                        long long sy, long long sw, long long sh) {
    // Non-positive sizes fail. A DC with nothing to draw on or read from succeeds without copying.
    if (!dst || !src || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    target d = target_of(dst);
    target s = target_of(src);
    if (!d || !s)
        return TRUE;
    long long dx0 = std::max(x + d.ox, d.left), dx1 = std::min(x + w + d.ox, d.right);
    long long dy0 = std::max(y + d.oy, d.top), dy1 = std::min(y + h + d.oy, d.bottom);
    if (dx0 >= dx1 || dy0 >= dy1)
        return TRUE;
    // Read from a copy when both are the same bitmap.
    std::vector<std::uint32_t> copy;
    gdi_bitmap_object* from = s.bitmap;
    gdi_bitmap_object snapshot;
    // When source and destination are the same bitmap, a top-down copy is read instead.
    // Overlapping areas then see the original pixels, not ones this loop has already written.
    if (s.bitmap == d.bitmap) {
        snapshot.width = from->width;
        snapshot.height = from->height;
        snapshot.bottom_up = false;
        copy.resize(size_t(from->width) * size_t(from->height));
        for (LONG r = 0; r < from->height; ++r)
            std::copy(from->row(r), from->row(r) + from->width, copy.begin() + std::ptrdiff_t(r) * from->width);
        snapshot.bits = copy.data();
        from = &snapshot;
    }
    for (long long py = dy0; py < dy1; ++py) {
        long long ry = py - (y + d.oy);
        // An unscaled copy maps one to one. A scaled copy samples the source at each pixel centre:
        // (2r+1)*sh/(2h). With h = 4 and sh = 2, rows 0..3 map to 0, 0, 1 and 1.
        long long src_y = sy + s.oy + (sw == w && sh == h ? ry : (2 * ry + 1) * sh / (2 * h));
        // A source pixel outside the source DC's area leaves the destination pixel unchanged.
        if (src_y < s.top || src_y >= s.bottom)
            continue;
        const std::uint32_t* srow = from->row(LONG(src_y));
        std::uint32_t* drow = d.bitmap->row(LONG(py));
        for (long long px = dx0; px < dx1; ++px) {
            long long rx = px - (x + d.ox);
            long long src_x = sx + s.ox + (sw == w && sh == h ? rx : (2 * rx + 1) * sw / (2 * w));
            if (src_x < s.left || src_x >= s.right)
                continue;
            drow[px] = srow[src_x];
        }
    }
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, DWORD rop) {
    // Only plain copying is done; any other raster operation fails.
    if (rop != SRCCOPY)
        return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return copy_pixels(dst, x, y, width, height, src, src_x, src_y, width, height);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, DWORD rop) {
    if (rop != SRCCOPY)
        return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    return copy_pixels(dst, x, y, width, height, src, src_x, src_y, src_width, src_height);
}

BOOL BeginPath(HDC dc) {
    if (!dc)
        return FALSE;
    dc->in_path = true;
    // Starting a path discards any figures collected before.
    dc->figures.clear();
    return TRUE;
}

BOOL EndPath(HDC dc) {
    if (!dc || !dc->in_path)
        return FALSE;
    dc->in_path = false;
    return TRUE;
}

// Works only after EndPath. It draws every figure's segments with the current pen, rounding the
// points to integers, then clears the path.
BOOL StrokePath(HDC dc) {
    if (!dc || dc->in_path)
        return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    target t = target_of(dc);
    const gdi_pen_object& pen = pen_of(dc);
    for (const auto& f : dc->figures)
        for (size_t i = 1; i < f.size(); ++i)
            line(t, round_point(f[i - 1].x), round_point(f[i - 1].y), round_point(f[i].x), round_point(f[i].y), pen);
    dc->figures.clear();
    return TRUE;
}
