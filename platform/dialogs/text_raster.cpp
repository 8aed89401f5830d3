// TextOutA, DrawTextA, GetTextExtentPoint32A and text in paths: the selected font's program
// (found through fontconfig by the font calls) rasterised by FreeType, anti-aliased.
#include "text_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "codepage.h"

namespace quillon::gdi {

namespace {

// Every public entry point takes this lock before it touches the face cache, the FreeType library
// or the default font. It is recursive, so code that already holds it can take it again.
std::recursive_mutex g_text_lock;
// Created lazily by the first face_of that needs it. Every face in g_faces is made from this
// library.
FT_Library g_library = nullptr;
// A font's FreeType face at its pixel size, with the cell it measures lines by.
struct raster {
    FT_Face face = nullptr;
    long ascent = 0;  // pixels above the baseline
    long height = 0;  // cell height
};
// Each font handle maps to the face built at its first use. Entries stay until forget_font_raster.
// std::map nodes do not move, so the raster pointers that face_of hands out stay valid until that
// entry is erased.
std::map<HFONT, raster> g_faces;
HFONT g_default_font = nullptr;
// Set once an attempt to make the default font has been made, even a failed one, so a failure is
// not retried. forget_font_raster clears it when the default font itself goes.
bool g_default_tried = false;

// The characters of ANSI text: its bytes read in the ANSI code page (GetACP), so that text
// draws as the rest of the system reads it; a byte the code page does not define is U+FFFD.
std::u32string characters(const std::string& text) {
    std::string utf8 = quillon::ansi_to_utf8(text);
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the number of continuation bytes. For example, "é" in UTF-8 is C3
        // A9: C3 gives extra 1 and c = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        size_t j = 1;
        // The bound on i + j stops a sequence cut short at the end of the string. The partial
        // value is kept rather than reading past the end.
        for (; j <= size_t(extra) && i + j < utf8.size(); ++j)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + j]) & 0x3F);
        out.push_back(c);
        i += j;
    }
    return out;
}

// The FreeType face of a font at the pixel size its LOGFONT asks for; a positive lfHeight is
// the cell height exactly, as on Windows.
const raster* face_of(HFONT font) {
    // A null font gives no face, and every caller then fails: FALSE or 0.
    if (!font)
        return nullptr;
    // On a cache hit the face keeps the pixel size fixed when it was first built.
    auto it = g_faces.find(font);
    if (it != g_faces.end())
        return &it->second;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    long face_index = 0;
    const LOGFONTA* lf = font_logfont(font);
    // FreeType reads a memory face from this buffer for as long as the face lives, so the font
    // program bytes must outlive the cached face.
    if (!lf || !font_program_bytes(font, data, size, face_index))
        return nullptr;
    if (!g_library && FT_Init_FreeType(&g_library) != 0)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(g_library, data, FT_Long(size), face_index, &face) != 0)
        return nullptr;
    // lfHeight > 0 is the cell (ascent plus descent), < 0 the em, 0 a default cell of 13.
    long height = lf->lfHeight == 0 ? 13 : lf->lfHeight;
    height = std::clamp(height, -2048L, 2048L);
    double em = height < 0 ? double(-height) : double(height);
    long cell_units = long(face->ascender) - long(face->descender);
    bool cell = height > 0 && cell_units > 0 && face->units_per_EM > 0;
    // Scales the cell to an em. For example, lfHeight 16 with units_per_EM 2048, ascender 1854 and
    // descender -434 gives cell_units 2288, an em of 16*2048/2288 ≈ 14.3, so 14 pixels.
    if (cell)
        em = double(height) * face->units_per_EM / double(cell_units);
    em = std::clamp(em, 1.0, 2048.0);
    // If the size cannot be set, the face is freed and nothing is cached, so the next call tries
    // again from scratch.
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::lround(em))) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    raster r{face, 0, 0};
    if (cell) {
        r.height = height;
        // With the same numbers, the ascent is lround(16*1854/2288) = lround(12.97) = 13. The cell
        // keeps exactly the asked 16 pixels.
        r.ascent = std::lround(double(height) * face->ascender / double(cell_units));
    } else {
        // Size metrics are 26.6 fixed point; adding 63 before the shift rounds ascent and descent
        // up to whole pixels.
        r.ascent = long((face->size->metrics.ascender + 63) >> 6);
        r.height = r.ascent + long((-face->size->metrics.descender + 63) >> 6);
    }
    return &g_faces.emplace(font, r).first->second;
}

long advance_of(FT_Face face, char32_t c) {
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) != 0)
        return 0;
    // The advance is in 26.6 fixed point and is rounded to the nearest pixel. A glyph that fails
    // to load adds no width.
    return long((face->glyph->advance.x + 32) >> 6);
}

// The width is the plain sum of rounded advances, with no kerning. A null raster measures 0.
long width_of(const raster* r, const std::string& text) {
    long w = 0;
    if (r)
        for (char32_t c : characters(text))
            w += advance_of(r->face, c);
    return w;
}

// Draws one line with its cell's top-left corner at (x, y).
void draw_run(HDC dc, const raster* r, long long x, long long y, const std::string& text) {
    if (!r)
        return;
    FT_Face face = r->face;
    // The pen is kept in long long so a long run far from the origin cannot overflow long.
    long long pen = x;
    for (char32_t c : characters(text)) {
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) != 0)
            continue;
        long adv = long((face->glyph->advance.x + 32) >> 6);
        // A glyph that lands wholly outside what the DC draws is not rendered: at a large size
        // that is most of the work. Its box is the outline's, with a pixel to spare each side.
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        // The box is in the DC's logical coordinates. The top comes from the baseline (y + ascent)
        // minus the bearing rounded up.
        long long left = pen + (m.horiBearingX >> 6) - 2, top = y + r->ascent - ((m.horiBearingY + 63) >> 6) - 2;
        bool seen = logical_box_visible(dc, left, top, left + ((m.width + 63) >> 6) + 4,
                                        top + ((m.height + 63) >> 6) + 4);
        if (seen && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& b = face->glyph->bitmap;
            // bitmap_top is measured upward from the baseline, hence the subtraction. The pitch is
            // passed along so padded bitmap rows are stepped correctly.
            blend_coverage(dc, pen + face->glyph->bitmap_left, y + r->ascent - face->glyph->bitmap_top, b.buffer,
                           b.rows, b.width, b.pitch, dc->text_color);
        }
        // The pen advances whether or not the glyph was drawn, so skipping a hidden glyph never
        // shifts the ones after it.
        pen += adv;
    }
}

// Outlines of one line added to the DC's path, flattened into straight pieces.
struct outline_sink {
    HDC dc;
    // Outline y grows upward while device y grows downward, which is why move and to subtract y
    // from oy.
    double ox, oy;  // the glyph origin (baseline) in device pixels
    double last_x = 0, last_y = 0;
    void move(double x, double y) {
        // Every moveto starts a new figure in the DC's path.
        dc->figures.push_back({{ox + x, oy - y}});
        last_x = x;
        last_y = y;
    }
    void to(double x, double y) {
        // A line with no figure yet starts one at the last point first, so the point is never
        // appended to a missing figure.
        if (dc->figures.empty())
            move(last_x, last_y);
        dc->figures.back().push_back({ox + x, oy - y});
        last_x = x;
        last_y = y;
    }
};

int move_to(const FT_Vector* p, void* u) {
    static_cast<outline_sink*>(u)->move(p->x / 64.0, p->y / 64.0);
    return 0;
}
int line_to(const FT_Vector* p, void* u) {
    static_cast<outline_sink*>(u)->to(p->x / 64.0, p->y / 64.0);
    return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* p, void* u) {
    auto* s = static_cast<outline_sink*>(u);
    double x0 = s->last_x, y0 = s->last_y, cx = c->x / 64.0, cy = c->y / 64.0, x1 = p->x / 64.0, y1 = p->y / 64.0;
    // Each conic is split into 8 straight pieces at equal t, whatever the glyph size. The start is
    // the sink's last point.
    for (int i = 1; i <= 8; ++i) {
        double t = i / 8.0, a = (1 - t) * (1 - t), b = 2 * (1 - t) * t, d = t * t;
        s->to(a * x0 + b * cx + d * x1, a * y0 + b * cy + d * y1);
    }
    return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* p, void* u) {
    auto* s = static_cast<outline_sink*>(u);
    double x0 = s->last_x, y0 = s->last_y;
    double ax = c1->x / 64.0, ay = c1->y / 64.0, bx = c2->x / 64.0, by = c2->y / 64.0;
    double x1 = p->x / 64.0, y1 = p->y / 64.0;
    // Cubics get the same fixed 8 pieces, evaluated in Bernstein form.
    for (int i = 1; i <= 8; ++i) {
        double t = i / 8.0, mt = 1 - t;
        s->to(mt * mt * mt * x0 + 3 * mt * mt * t * ax + 3 * mt * t * t * bx + t * t * t * x1,
              mt * mt * mt * y0 + 3 * mt * mt * t * ay + 3 * mt * t * t * by + t * t * t * y1);
    }
    return 0;
}

void outline_run(HDC dc, const raster* r, double x, double y, const std::string& text) {
    if (!r)
        return;
    FT_Face face = r->face;
    double pen = x;
    // With shift and delta both 0, the callbacks get raw 26.6 points, which they divide by 64.
    FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
    for (char32_t c : characters(text)) {
        // FT_LOAD_NO_BITMAP keeps embedded bitmaps from replacing the outline. A glyph that is not
        // an outline still advances the pen below.
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP) != 0)
            continue;
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            // The figure count before this glyph lets the closing loop touch only the figures this
            // glyph added.
            size_t first = dc->figures.size();
            outline_sink sink{dc, pen, y + double(r->ascent)};
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
            // Contours are closed shapes.
            for (size_t i = first; i < dc->figures.size(); ++i)
                if (dc->figures[i].size() > 1)
                    dc->figures[i].push_back(dc->figures[i].front());
        }
        pen += double((face->glyph->advance.x + 32) >> 6);
    }
}

// Splits text into lines. "\r\n" counts as one break, and a lone '\r' or '\n' each counts as one.
// For example, "a\r\nb\n" gives "a", "b", "". In single-line mode each break becomes a space. The
// result always has at least one line.
std::vector<std::string> split_lines(const std::string& text, bool single) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!single && (c == '\r' || c == '\n')) {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else if (c == '\r' || c == '\n') {
            lines.back().push_back(' ');
        } else {
            lines.back().push_back(c);
        }
    }
    return lines;
}

// A negative count means the text ends at its NUL. A count of 0 gives an empty string.
std::string text_of(LPCSTR text, int count) {
    if (!text)
        return {};
    if (count < 0)
        return std::string(text);
    return std::string(text, size_t(count));
}

}  // namespace

// Each '&' is dropped and the character after it is kept as it stands. A trailing '&' is dropped.
// For example, "Save &As && Close&" gives "Save As & Close".
std::string strip_prefix(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size())
            ++i;
        else if (s[i] == '&')
            continue;
        out.push_back(s[i]);
    }
    return out;
}

// The face is freed before its entry is erased. After this, any raster pointer taken from face_of
// for this font must not be used.
void forget_font_raster(HFONT font) {
    std::lock_guard<std::recursive_mutex> g(g_text_lock);
    auto it = g_faces.find(font);
    if (it != g_faces.end()) {
        FT_Done_Face(it->second.face);
        g_faces.erase(it);
    }
    if (font == g_default_font) {
        g_default_font = nullptr;
        g_default_tried = false;
    }
}

// Only the first call tries to create the font. Later calls return the same handle, or null, until
// forget_font_raster resets the attempt.
HFONT default_text_font() {
    std::lock_guard<std::recursive_mutex> g(g_text_lock);
    if (!g_default_tried) {
        g_default_tried = true;
        LOGFONTA lf{};
        lf.lfHeight = 13;
        lf.lfWeight = FW_NORMAL;
        std::strcpy(lf.lfFaceName, "Liberation Sans");
        g_default_font = CreateFontIndirectA(&lf);
    }
    return g_default_font;
}

}  // namespace quillon::gdi

using namespace quillon::gdi;

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
    // A negative count is refused here, and a null text is accepted only with count 0, which
    // measures an empty string.
    if (!dc || !size || count < 0 || (!text && count > 0))
        return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_text_lock);
    // The reported height is the face's cell height, whatever the text is.
    const raster* face = face_of(dc_text_font(dc));
    if (!face)
        return FALSE;
    *size = SIZE{LONG(width_of(face, text_of(text, count))), LONG(face->height)};
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    if (!dc || count < 0 || (!text && count > 0))
        return FALSE;
    std::lock_guard<std::recursive_mutex> g(g_text_lock);
    const raster* face = face_of(dc_text_font(dc));
    if (!face)
        return FALSE;
    std::string s = text_of(text, count);
    // Inside a path, only outlines are added to the DC's figures: no background and no pixels.
    if (dc->in_path) {
        outline_run(dc, face, x, y, s);
        return TRUE;
    }
    // In OPAQUE mode the background fills the run's full cell: its measured width by the cell
    // height.
    if (dc->bk_mode == OPAQUE)
        fill_logical(dc, x, y, (long long)x + width_of(face, s), (long long)y + face->height, dc->bk_color);
    draw_run(dc, face, x, y, s);
    return TRUE;
}

int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
    // Unlike TextOutA, a negative count is allowed here and means text ending at its NUL. A null
    // text is accepted only with count 0.
    if (!dc || !rect || (!text && count != 0))
        return 0;
    std::lock_guard<std::recursive_mutex> g(g_text_lock);
    const raster* face = face_of(dc_text_font(dc));
    if (!face)
        return 0;
    std::string s = text_of(text, count);
    if (!(format & DT_NOPREFIX))
        s = strip_prefix(s);
    std::vector<std::string> lines = split_lines(s, (format & DT_SINGLELINE) != 0);
    long line_height = face->height;
    // The height is one cell per line. For example, 3 lines at a 16-pixel cell give 48.
    long total = long(lines.size()) * line_height;
    // With DT_CALCRECT the call only measures: it sets right and bottom from the widest line and
    // total height, clamped to INT32_MAX, and draws nothing.
    if (format & DT_CALCRECT) {
        long widest = 0;
        for (const auto& l : lines)
            widest = std::max(widest, width_of(face, l));
        rect->right = LONG(std::min<long long>((long long)rect->left + widest, INT32_MAX));
        rect->bottom = LONG(std::min<long long>((long long)rect->top + total, INT32_MAX));
        return int(total);
    }
    // Without DT_NOCLIP the text stays inside the rectangle.
    RECT saved_clip = dc->clip;
    bool saved_has = dc->has_clip;
    if (!(format & DT_NOCLIP) && !dc->in_path) {
        RECT r = *rect;
        if (!dc->has_clip) {
            // A DC with no clip gets a very large rectangle first, so restrict_clip has a
            // rectangle to narrow to the text rectangle.
            dc->clip = RECT{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
            dc->has_clip = true;
        }
        restrict_clip(dc, r);
    }
    long long y = rect->top;
    for (const auto& l : lines) {
        long w = width_of(face, l);
        long long x = rect->left;
        if (format & DT_CENTER)
            x = ((long long)rect->left + rect->right - w) / 2;
        else if (format & DT_RIGHT)
            x = (long long)rect->right - w;
        if (dc->in_path) {
            outline_run(dc, face, double(x), double(y), l);
        } else {
            if (dc->bk_mode == OPAQUE)
                fill_logical(dc, x, y, x + w, y + line_height, dc->bk_color);
            draw_run(dc, face, x, y, l);
        }
        // Each line sits one cell below the last. Lines that fall below the rectangle are still
        // drawn and left to the clip.
        y += line_height;
    }
    dc->clip = saved_clip;
    dc->has_clip = saved_has;
    // The returned height counts every line, the same value DT_CALCRECT returns.
    return int(total);
}
