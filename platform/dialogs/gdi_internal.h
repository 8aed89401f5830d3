// Inside the drawing layer: the device context record the font and drawing calls share, the
// registry of live drawing objects, and what the window model needs of the drawing layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win_gdi.h"

struct gdi_path_point {
    double x, y;  // device pixels
};

struct gdi_device_context {
    HFONT font = nullptr;                 // selected font (gdi_fonts.cpp reads it)
    HPEN pen = nullptr;                   // selected pen
    HBRUSH brush = nullptr;               // selected brush
    HBITMAP bitmap = nullptr;             // memory DC: the selected bitmap; window DC: the surface
    bool memory = false;                  // made by CreateCompatibleDC
    bool screen = false;                  // GetDC(null): measures, draws nothing
    POINT origin{0, 0};                   // logical (0, 0) on the bitmap
    RECT clip{0, 0, 0, 0};                // window DCs: the window's part of the surface
    bool has_clip = false;
    COLORREF text_color = 0;
    COLORREF bk_color = 0xFFFFFF;
    int bk_mode = 2;                      // OPAQUE
    POINT current{0, 0};                  // MoveToEx
    bool in_path = false;                 // between BeginPath and EndPath
    std::vector<std::vector<gdi_path_point>> figures;  // the path
};

namespace quillon::gdi {

enum class object_kind { font, pen, brush, bitmap };

// Every live drawing object is registered; DeleteObject and SelectObject refuse others.
void register_object(HGDIOBJ object, object_kind kind);

// Defined with the font calls: the font file of a font (a collection whole, with the number of
// the font in it), its LOGFONT, and its release.
bool font_program_bytes(HFONT font, const std::uint8_t*& data, std::size_t& size, long& face_index);
const LOGFONTA* font_logfont(HFONT font);
void delete_font(HFONT font);

// Window surfaces for the window model.
HGDIOBJ new_surface(LONG width, LONG height, COLORREF fill);
bool surface_matches(HGDIOBJ surface, LONG width, LONG height);
void free_surface(HGDIOBJ surface);
// Narrows a window DC's clip to a rectangle of the window's client area.
void restrict_clip(HDC dc, const RECT& client_rect);
void fill_dc_rect(HDC dc, const RECT& rect, COLORREF color);

// For the text drawing: whether any of the logical box [left, right) x [top, bottom) lands where
// the DC draws; a glyph's coverage (0..255, `height` rows of `width` bytes, `pitch` bytes apart)
// blended onto a DC with its top-left corner at logical (x, y); a logical rectangle filled; the
// font text is drawn with (a default face when none is selected).
bool logical_box_visible(HDC dc, long long left, long long top, long long right, long long bottom);
void blend_coverage(HDC dc, long long x, long long y, const std::uint8_t* coverage, unsigned height,
                    unsigned width, int pitch, COLORREF color);
void fill_logical(HDC dc, long long left, long long top, long long right, long long bottom, COLORREF color);
HFONT dc_text_font(HDC dc);

}  // namespace quillon::gdi
