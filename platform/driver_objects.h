// The graphics engine's driver objects (surfaces, paths, clip regions, strings, fonts,
// transforms, colour translations, brushes, line attributes), the engine callbacks a printer
// driver calls on them, and the host-side forms that own their data and are built by the host
// (the print host plays the graphics engine) and by tests.
//
// Every callback takes the public record; the record must belong to one of the host-side forms
// below (the host makes every object a driver sees). Enumerations never hand out more than the
// object holds: after the last batch they keep answering "nothing more".
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "win_types.h"

typedef ULONG FLONG;
typedef std::uint16_t USHORT;
typedef std::int16_t FWORD;
typedef LONG FIX;     // 28.4 fixed point: 16 units per device pixel
typedef float FLOATL;
typedef ULONG MIX;    // foreground mix in the low byte, background mix in the next (R2_ codes)
typedef ULONG ROP4;   // foreground ROP3 in the low byte, background ROP3 in the next
typedef ULONG HGLYPH;
typedef LONG PTRDIFF;  // byte offset inside a record
typedef void* PVOID;
typedef void* DHPDEV;  // the driver's device record (for printer drivers: its DEVOBJ)

// RECTL and SIZEL (win_types.h): device units; a rectangle's right and bottom are exclusive.

struct POINTL {
  LONG x;
  LONG y;
};

struct POINTFIX {
  FIX x;  // 28.4
  FIX y;
};

// ---- Surfaces ----

constexpr ULONG BMF_1BPP = 1;
constexpr ULONG BMF_4BPP = 2;
constexpr ULONG BMF_8BPP = 3;
constexpr ULONG BMF_16BPP = 4;
constexpr ULONG BMF_24BPP = 5;
constexpr ULONG BMF_32BPP = 6;

constexpr USHORT STYPE_BITMAP = 0;  // bits in memory
constexpr USHORT STYPE_DEVICE = 1;  // the device's own surface

constexpr USHORT BMF_TOPDOWN = 0x0001;  // fjBitmap: the first row in memory is the top row

struct SURFOBJ {
  DHPDEV dhpdev;        // the device the surface belongs to (none for a plain bitmap)
  SIZEL sizlBitmap;     // width and height in pixels
  ULONG cjBits;         // bytes of pixel data
  PVOID pvBits;         // start of the pixel data in memory
  PVOID pvScan0;        // the top row; row y is at pvScan0 + y * lDelta
  LONG lDelta;          // bytes from one row to the next below (negative for a bottom-up bitmap)
  ULONG iBitmapFormat;  // BMF_
  USHORT iType;         // STYPE_
  USHORT fjBitmap;      // BMF_TOPDOWN
};

// ---- Paths ----

constexpr FLONG PO_BEZIERS = 0x0001;       // the path holds Bezier curves
constexpr FLONG PO_ALL_INTEGERS = 0x0004;  // every point lies on a whole pixel

constexpr FLONG PD_BEGINSUBPATH = 0x0001;  // the record's first point starts a figure
constexpr FLONG PD_ENDSUBPATH = 0x0002;    // the record's last point ends its figure
constexpr FLONG PD_RESETSTYLE = 0x0004;
constexpr FLONG PD_CLOSEFIGURE = 0x0008;   // with PD_ENDSUBPATH: the figure is closed
constexpr FLONG PD_BEZIERS = 0x0010;       // the points are Bezier control points, three per curve

struct PATHOBJ {
  FLONG fl;       // PO_
  ULONG cCurves;  // lines and Bezier curves in the path
};

struct PATHDATA {
  FLONG flags;       // PD_
  ULONG count;       // points at pptfx
  POINTFIX* pptfx;   // valid until the next enumeration call
};

void PATHOBJ_vEnumStart(PATHOBJ* ppo);
// Fills `ppd` with the next record; TRUE when more records follow, FALSE with the last one
// (and with count 0 once the path is exhausted or empty).
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);

// ---- Clip regions ----

constexpr BYTE DC_TRIVIAL = 0;  // nothing is clipped
constexpr BYTE DC_RECT = 1;     // clipped to rclBounds
constexpr BYTE DC_COMPLEX = 3;  // clipped to a list of rectangles

constexpr BYTE FC_RECT = 1;
constexpr BYTE FC_RECT4 = 2;
constexpr BYTE FC_COMPLEX = 3;

constexpr BYTE TC_RECTANGLES = 0;

constexpr ULONG CT_RECTANGLES = 0;

constexpr ULONG CD_RIGHTDOWN = 0;  // top to bottom, left to right
constexpr ULONG CD_LEFTDOWN = 1;   // top to bottom, right to left
constexpr ULONG CD_RIGHTUP = 2;    // bottom to top, left to right
constexpr ULONG CD_LEFTUP = 3;     // bottom to top, right to left
constexpr ULONG CD_ANY = 4;        // as stored

struct CLIPOBJ {
  ULONG iUniq;         // identifies the region
  RECTL rclBounds;     // bounds of the region
  BYTE iDComplexity;   // DC_
  BYTE iFComplexity;   // FC_
  BYTE iMode;          // TC_
  BYTE fjOptions;
};

// The buffer CLIPOBJ_bEnum fills: a count, then that many rectangles.
struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};

// Starts an enumeration of the region's rectangles in direction `iDirection` (CD_). With
// bAll FALSE the rectangles are cut to rclBounds. Returns the number of rectangles, or
// 0xFFFFFFFF when `cLimit` is not 0 and there are more than `cLimit`.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// Writes an ENUMRECTS of as many rectangles as `cj` bytes hold into `pul`; TRUE when more follow.
// A buffer too small for one rectangle receives none and ends the enumeration (FALSE).
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);

// ---- Strings ----

constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x0001;  // positions are the font's own advances
constexpr FLONG SO_HORIZONTAL = 0x0002;
constexpr FLONG SO_VERTICAL = 0x0004;
constexpr FLONG SO_REVERSED = 0x0008;
constexpr FLONG SO_GLYPHINDEX_TEXTOUT = 0x0100;  // pwszOrg holds glyph indexes

struct GLYPHDEF;  // glyph bits or outline; never handed out by this host

struct GLYPHPOS {
  HGLYPH hg;       // glyph handle (for TrueType fonts the glyph index)
  GLYPHDEF* pgdf;  // none
  POINTL ptl;      // origin of the glyph on the baseline, device units
};

struct STROBJ {
  ULONG cGlyphs;       // glyphs in the string (one per character of pwszOrg)
  FLONG flAccel;       // SO_
  ULONG ulCharInc;     // fixed advance in device units, 0 when the advances vary
  RECTL rclBkGround;   // the string's background box
  GLYPHPOS* pgp;       // every glyph position, or none: then they come through STROBJ_bEnum
  LPWSTR pwszOrg;      // the characters (cGlyphs UTF-16 units)
};

void STROBJ_vEnumStart(STROBJ* pstro);
// The next batch of glyph positions into *pc and *ppgpos; TRUE when more batches follow.
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);

// ---- Fonts and transforms ----

constexpr FLONG FO_TYPE_RASTER = 0x1;
constexpr FLONG FO_TYPE_DEVICE = 0x2;
constexpr FLONG FO_TYPE_TRUETYPE = 0x4;
constexpr FLONG DEVICE_FONTTYPE = FO_TYPE_DEVICE;
constexpr FLONG FO_SIM_BOLD = 0x2000;
constexpr FLONG FO_SIM_ITALIC = 0x4000;

constexpr USHORT FM_SEL_ITALIC = 0x0001;
constexpr USHORT FM_SEL_BOLD = 0x0020;
constexpr USHORT FM_SEL_REGULAR = 0x0040;

// A font's metrics; the names are UTF-16 strings inside the same block, at the given byte
// offsets from the start of the record.
struct IFIMETRICS {
  ULONG cjThis;             // bytes of the record and its strings
  PTRDIFF dpwszFamilyName;  // e.g. "Courier New"
  PTRDIFF dpwszStyleName;   // e.g. "Bold"
  PTRDIFF dpwszFaceName;    // e.g. "Courier New Bold"
  PTRDIFF dpwszUniqueName;
  USHORT fsSelection;       // FM_SEL_
  USHORT usWinWeight;       // 400 regular, 700 bold
  FWORD fwdUnitsPerEm;      // font units per em
  FWORD fwdWinAscender;     // font units above the baseline
  FWORD fwdWinDescender;    // font units below the baseline
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;      // widest advance
};

struct FONTOBJ {
  ULONG iUniq;          // identifies the realisation
  FLONG flFontType;     // FO_TYPE_ and FO_SIM_ flags
  SIZEL sizLogResPpi;   // device resolution, pixels per inch
  ULONG ulStyleSize;    // size asked for, points
  PVOID pvConsumer;     // the driver's own
};

struct XFORMOBJ {
  ULONG ulReserved;
};

// Row-vector transform: x' = eM11 x + eM21 y + eDx, y' = eM12 x + eM22 y + eDy.
struct XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
};

constexpr ULONG GX_IDENTITY = 0;
constexpr ULONG GX_OFFSET = 1;
constexpr ULONG GX_SCALE = 2;
constexpr ULONG GX_GENERAL = 3;

constexpr ULONG XF_LTOL = 0;       // POINTL to POINTL
constexpr ULONG XF_INV_LTOL = 1;   // POINTL to POINTL through the inverse
constexpr ULONG XF_LTOFX = 2;      // POINTL to POINTFIX
constexpr ULONG XF_INV_FXTOL = 3;  // POINTFIX to POINTL through the inverse

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
// The font's notional-to-device transform (notional units are font units).
XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
// Copies the transform into *pxform; returns its kind (GX_), GX_GENERAL also on failure.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);
// Transforms `cPoints` points from pvIn into pvOut (which may be the same array), rounding to
// the nearest unit. FALSE (nothing written) for an unknown mode, a transform without inverse,
// or a result that does not fit in 32 bits.
BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);

// ---- Colour translation ----

constexpr FLONG XO_TRIVIAL = 0x1;  // colours pass unchanged
constexpr FLONG XO_TABLE = 0x2;    // indexes go through pulXlate

constexpr USHORT PAL_INDEXED = 0x1;
constexpr USHORT PAL_BITFIELDS = 0x2;
constexpr USHORT PAL_RGB = 0x4;    // 0x00BBGGRR (red in the low byte), the device's colours
constexpr USHORT PAL_BGR = 0x8;    // 0x00RRGGBB, as 24- and 32-bit pixels read from memory

struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;     // XO_
  USHORT iSrcType;   // PAL_ of the source
  USHORT iDstType;   // PAL_ of the device
  ULONG cEntries;    // entries at pulXlate
  ULONG* pulXlate;   // device colour of each source index
};

// The device colour of source colour `iColor`; 0xFFFFFFFF for an index past the table.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);

// ---- Brushes and lines ----

struct BRUSHOBJ {
  ULONG iSolidColor;  // device colour of a solid brush, 0xFFFFFFFF for a pattern
  PVOID pvRbrush;     // the driver's realisation of a pattern, none until realised
};

// The brush's colour as 0x00BBGGRR, 0xFFFFFFFF when it is not a solid colour (or none).
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);
// The realised pattern (this host realises none: pvRbrush as it is).
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);

union FLOAT_LONG {
  FLOATL e;  // geometric lines: world units
  LONG l;    // cosmetic lines: pixels
};

constexpr FLONG LA_GEOMETRIC = 0x1;
constexpr FLONG LA_ALTERNATE = 0x2;
constexpr FLONG LA_STARTGAP = 0x4;
constexpr FLONG LA_STYLED = 0x8;

constexpr ULONG JOIN_ROUND = 0;
constexpr ULONG JOIN_BEVEL = 1;
constexpr ULONG JOIN_MITER = 2;
constexpr ULONG ENDCAP_ROUND = 0;
constexpr ULONG ENDCAP_SQUARE = 1;
constexpr ULONG ENDCAP_BUTT = 2;

struct LINEATTRS {
  FLONG fl;                 // LA_
  ULONG iJoin;              // JOIN_
  ULONG iEndCap;            // ENDCAP_
  FLOAT_LONG elWidth;       // .e for geometric lines, .l for cosmetic ones
  FLOATL eMiterLimit;
  ULONG cstyle;             // entries at pstyle
  FLOAT_LONG* pstyle;       // dash and gap lengths, or none
  FLOAT_LONG elStyleState;
};

struct COLORADJUSTMENT;  // halftone colour adjustment; this host hands none

// Mix modes (low byte of a MIX) and the copy ROP4.
constexpr ULONG R2_COPYPEN = 13;
constexpr MIX MIX_COPYPEN = R2_COPYPEN | R2_COPYPEN << 8;
constexpr ROP4 ROP4_SRCCOPY = 0xCCCC;

// Fill modes of DrvFillPath and DrvStrokeAndFillPath.
constexpr FLONG FP_ALTERNATEMODE = 1;
constexpr FLONG FP_WINDINGMODE = 2;

namespace quillon {

// Bits per pixel of a BMF_ format, 0 for an unknown one.
ULONG bitmap_format_bits(ULONG format);

// A surface that owns its bits: a bitmap, or the device's surface (which may have bits too).
// Rows are padded to a multiple of 4 bytes and start zero-filled.
class surface_object : public SURFOBJ {
 public:
  // A bitmap of `format` (BMF_), or none when the format is unknown, a size is not positive
  // or the bits would exceed `max_bytes`.
  static std::unique_ptr<surface_object> bitmap(ULONG format, LONG width, LONG height, bool top_down,
                                                size_t max_bytes = size_t(1) << 30);
  // The device's surface for `device`, with bits (24 bits a pixel, top-down) when `with_bits`.
  static std::unique_ptr<surface_object> device(DHPDEV device, SIZEL size, bool with_bits);

  surface_object(const surface_object&) = delete;
  surface_object& operator=(const surface_object&) = delete;

  // Row y (0 is the top row) and the bytes of pixel data in a row.
  BYTE* row(LONG y);
  size_t row_bytes() const;

 private:
  surface_object() = default;
  std::vector<BYTE> bits_;
};

// One record of a path as PATHOBJ_bEnum hands it out.
struct path_record {
  FLONG flags = 0;               // PD_
  std::vector<POINTFIX> points;
};

// A path that owns its records; enumeration hands them out one per call, as they are.
class path_object : public PATHOBJ {
 public:
  explicit path_object(std::vector<path_record> records);
  path_object(const path_object&) = delete;
  path_object& operator=(const path_object&) = delete;

  const std::vector<path_record>& records() const { return records_; }
  void enum_start() { next_ = 0; }
  BOOL enum_next(PATHDATA* out);

 private:
  std::vector<path_record> records_;
  size_t next_ = 0;
};

// Builds a path the way the graphics engine records one: a figure's first record carries
// PD_BEGINSUBPATH and its start point; each run of lines or of Bezier curves is a record of its
// own (a Bezier record that does not begin the figure holds only control points); a run longer
// than `record_points` points is split over several records (Bezier runs at whole curves);
// the figure's last record carries PD_ENDSUBPATH, with PD_CLOSEFIGURE when it was closed.
class path_builder {
 public:
  explicit path_builder(size_t record_points = 64);
  void move_to(POINTFIX p);
  void line_to(POINTFIX p);
  void bezier_to(POINTFIX c1, POINTFIX c2, POINTFIX end);
  // Closes the open figure; the next line or curve starts a new figure at its start point.
  void close_figure();
  std::vector<path_record> records() const;
  std::unique_ptr<path_object> build() const { return std::make_unique<path_object>(records()); }

 private:
  struct run {
    bool beziers;
    std::vector<POINTFIX> points;
  };
  struct figure {
    POINTFIX start;
    std::vector<run> runs;
    bool closed = false;
  };
  void open_figure_if_needed();
  size_t record_points_;
  std::vector<figure> figures_;
  bool open_ = false;
  POINTFIX current_{0, 0};
};

// A clip region: DC_TRIVIAL, DC_RECT or DC_COMPLEX with its rectangles.
class clip_object : public CLIPOBJ {
 public:
  static std::unique_ptr<clip_object> trivial(const RECTL& bounds);
  static std::unique_ptr<clip_object> rectangle(const RECTL& rect);
  // DC_COMPLEX over `rects` (bounds: their union).
  static std::unique_ptr<clip_object> region(std::vector<RECTL> rects);
  clip_object(const clip_object&) = delete;
  clip_object& operator=(const clip_object&) = delete;

  const std::vector<RECTL>& rects() const { return rects_; }
  ULONG enum_start(BOOL all, ULONG type, ULONG direction, ULONG limit);
  BOOL enum_next(ULONG cj, ULONG* out);

 private:
  clip_object() = default;
  std::vector<RECTL> rects_;  // the region (one rectangle for DC_TRIVIAL and DC_RECT)
  std::vector<RECTL> order_;  // the current enumeration
  size_t next_ = 0;
  bool started_ = false;
};

// A string of glyphs. With `positions_visible` pgp points at every position; otherwise pgp is
// none and STROBJ_bEnum hands the positions out in batches of `batch` glyphs.
class string_object : public STROBJ {
 public:
  // None when `glyphs` does not hold one position per UTF-16 unit of `text`.
  static std::unique_ptr<string_object> make(std::u16string text, std::vector<GLYPHPOS> glyphs,
                                             bool positions_visible, ULONG batch = 0);
  string_object(const string_object&) = delete;
  string_object& operator=(const string_object&) = delete;

  const std::vector<GLYPHPOS>& glyphs() const { return glyphs_; }
  void enum_start() { next_ = 0; }
  BOOL enum_next(ULONG* count, GLYPHPOS** glyphs);

 private:
  string_object() = default;
  std::u16string text_;
  std::vector<GLYPHPOS> glyphs_;
  ULONG batch_ = 0;
  size_t next_ = 0;
};

// A transform object holding one transform.
class xform_object : public XFORMOBJ {
 public:
  explicit xform_object(const XFORML& m) : XFORMOBJ{0}, m_(m) {}
  const XFORML& matrix() const { return m_; }
  ULONG kind() const;
  BOOL apply(ULONG mode, ULONG count, const void* in, void* out) const;

 private:
  XFORML m_;
};

// What the graphics engine knows of a realised font.
struct font_description {
  std::u16string family;          // family name, e.g. u"Courier New"
  std::u16string style = u"Regular";
  std::u16string face;            // full face name; empty: the family name
  FLONG type = FO_TYPE_TRUETYPE;  // FO_TYPE_ and FO_SIM_ flags
  FWORD units_per_em = 2048;
  FWORD ascender = 1638;          // font units
  FWORD descender = 410;
  FWORD average_width = 1229;
  FWORD max_advance = 1229;
  USHORT weight = 400;
  USHORT selection = FM_SEL_REGULAR;
  XFORML xform{1, 0, 0, 1, 0, 0};  // notional (font units) to device
  bool has_metrics = true;         // false: FONTOBJ_pifi answers none
  bool has_xform = true;           // false: FONTOBJ_pxoGetXform answers none
  SIZEL resolution{300, 300};      // device pixels per inch
  ULONG point_size = 0;
  ULONG uniq = 1;
};

class font_object : public FONTOBJ {
 public:
  explicit font_object(const font_description& d);
  font_object(const font_object&) = delete;
  font_object& operator=(const font_object&) = delete;

  IFIMETRICS* metrics();
  XFORMOBJ* transform() { return has_xform_ ? &xform_ : nullptr; }

 private:
  std::vector<std::uint64_t> ifi_;  // IFIMETRICS and its strings (8-byte aligned storage)
  bool has_metrics_;
  bool has_xform_;
  xform_object xform_;
};

// A colour translation from a source palette to the device's RGB colours.
class xlate_object : public XLATEOBJ {
 public:
  static std::unique_ptr<xlate_object> trivial();
  // Indexed source: index i becomes entries[i] (0x00BBGGRR).
  static std::unique_ptr<xlate_object> table(std::vector<ULONG> entries);
  // 24- and 32-bit pixels read as 0x00RRGGBB.
  static std::unique_ptr<xlate_object> bgr();
  // Pixels whose channels sit under the three masks (e.g. 0x7C00, 0x03E0, 0x001F).
  static std::unique_ptr<xlate_object> bitfields(ULONG red, ULONG green, ULONG blue);
  xlate_object(const xlate_object&) = delete;
  xlate_object& operator=(const xlate_object&) = delete;

  ULONG translate(ULONG color) const;

 private:
  xlate_object() = default;
  std::vector<ULONG> table_;
  ULONG masks_[3] = {0, 0, 0};
};

BRUSHOBJ solid_brush(ULONG color);
BRUSHOBJ pattern_brush();

// Line attributes that own their style array.
class line_attributes : public LINEATTRS {
 public:
  line_attributes();
  // Dash and gap lengths; geometric lines take them as .e, cosmetic lines as .l (rounded, and
  // held within 32 bits).
  void set_style(const std::vector<float>& lengths);
  line_attributes(const line_attributes& other);
  line_attributes& operator=(const line_attributes& other);

 private:
  std::vector<FLOAT_LONG> style_;
};

}  // namespace quillon
