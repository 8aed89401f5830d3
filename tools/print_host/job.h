// Print jobs as the print host plays them to a driver, and recorded jobs: a small text format
// of our own (files ending in ".qjob") that lists, one a line, what an application prints.
//
// Format. Blank lines and text after '#' (outside quotes) are skipped. Tokens are separated by
// blanks; "quoted strings" hold UTF-8 text with the escapes \" \\ \n \t. A word KEY=VALUE is an
// option; lists inside a value are separated by commas. Integers are decimal or 0x hexadecimal
// and may be negative. Path coordinates are device pixels with an optional fraction, kept in
// 28.4 (0.5 is the fixed-point value 8; other fractions round to the nearest 1/16).
//
// The first line is:  qjob 1
//
// Job settings (before the first page):
//   document "NAME"      the document name DrvStartDoc gets (default: the job file's name)
//   document none        DrvStartDoc gets no name
//   devmode KEY=N ...    fields of the application's DEVMODE before the driver converts it:
//                        orientation paper width length scale quality yresolution color
//
// Objects, defined by name (a later definition of a name serves the calls after it):
//   brush NAME solid COLOR         solid brush; COLOR is the device colour word 0x00BBGGRR
//   brush NAME pattern             a brush that is no solid colour (iSolidColor 0xFFFFFFFF)
//   line NAME [geometric] [alternate] [startgap] [width=W] [join=round|bevel|miter]
//             [cap=round|square|butt] [miter=M] [style=A,B,...]
//   clip NAME trivial [L T R B]    DC_TRIVIAL (bounds default to the page)
//   clip NAME rect L T R B         DC_RECT
//   clip NAME complex L T R B ...  DC_COMPLEX over the rectangles, enumerated in this order
//   path NAME [split=N] SEGMENT... segments M X Y | L X Y [X Y ...] | C X1 Y1 X2 Y2 X3 Y3 [...] | Z;
//                                  recorded as the engine records paths, a record holding at
//                                  most N points (default 64)
//   rawpath NAME [FLAGS X Y ...] ...   records exactly as given, each in brackets; FLAGS are the
//                                  letters B (begin subpath) E (end subpath) C (close figure)
//                                  Z (Beziers), or - for none
//   font NAME "FACE" EM [units=N] [ascent=N] [descent=N] [width=N] [sim=bold,italic] [device]
//             [scalex=F] [style="STYLE"] [noxform] [nometrics]
//                                  EM is the em height in device pixels: the font's transform is
//                                  EM/units down and EM/units*F across (units default 2048;
//                                  ascent, descent, width in font units)
//   text NAME "STRING" X Y [X Y ...] [step=DX[,DY]] [enum=N] [charinc=N] [accel=N]
//             [glyphs=H,H,...] [bk=L,T,R,B]
//                                  one glyph position per UTF-16 unit of STRING, or the first one
//                                  and step= for the rest; enum=N leaves pgp none and hands the
//                                  positions out through STROBJ_bEnum N at a time; glyph handles
//                                  default to the characters; bk defaults to the box of the
//                                  positions with the font's ascent, descent and advance
//   bitmap NAME BPP W H [bottomup] ROW ...
//                                  BPP 1 4 8 16 24 32; H rows from the top, each the row's bytes
//                                  in hexadecimal (pixels packed, no padding); 24- and 32-bit
//                                  pixels are stored blue first
//   xlate NAME table C0 C1 ...     index i becomes device colour Ci
//   xlate NAME bgr                 24- and 32-bit pixels (read as 0x00RRGGBB)
//   xlate NAME bitfields R G B     16-bit pixels under the three masks
//   xlate NAME trivial
//
// Pages:
//   page                 DrvStartPage
//   band X Y             the page is banded: its first band line calls DrvStartBanding, each
//                        later one DrvNextBand, and the driver reports a band at (X, Y); the
//                        calls after it are in that band's coordinates
//   endpage              DrvSendPage, or on a banded page the last DrvNextBand, for which the
//                        driver reports (-1, -1)
//
// Drawing calls, inside a page (objects by name; an object option left out passes none):
//   fillpath PATH [clip=C] [brush=B] [brushorg=X,Y] [mix=M] [mode=alternate|winding]
//   strokepath PATH [clip=C] [brush=B] [line=LA] [xform=M11,M12,M21,M22[,DX,DY]] [brushorg=X,Y]
//              [mix=M]
//   strokefillpath PATH [clip=C] [brush=B] [line=LA] [fill=B] [xform=...] [brushorg=X,Y] [mix=M]
//              [mode=alternate|winding]
//   textout TEXT FONT [clip=C] [brush=B] [opaque=L,T,R,B] [opaquebrush=B] [extra=L,T,R,B]
//           [origin=X,Y] [mix=M]
//   bitblt L T R B [rop=R] [src=BITMAP|page] [srcpt=X,Y] [mask=BITMAP] [maskpt=X,Y] [clip=C]
//          [xlate=X] [brush=B] [brushorg=X,Y]
//   stretchblt L T R B SRC SL ST SR SB [mask=BITMAP] [maskpt=X,Y] [clip=C] [xlate=X] [htorg=X,Y]
//              [mode=N]
//   stretchbltrop L T R B SRC SL ST SR SB [rop=R] [brush=B] and the options of stretchblt
//   copybits L T R B SRC [srcpt=X,Y] [clip=C] [xlate=X]
// SRC is a bitmap's name or "page" (the device surface itself). Defaults: rop 0xCCCC, mix
// 0x0D0D, fill mode alternate, stretching mode 3.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codepage.h"
#include "driver_objects.h"

namespace quillon::print_host {

// Fields of the application's DEVMODE a job sets (the others keep the driver's defaults).
struct devmode_request {
  std::optional<short> orientation, paper, width, length, scale, quality, yresolution, color;
};

struct clip_desc {
  BYTE complexity = DC_TRIVIAL;  // DC_
  bool page_bounds = true;       // DC_TRIVIAL without bounds: the page's
  std::vector<RECTL> rects;
};

struct text_desc {
  std::u16string text;
  std::vector<GLYPHPOS> glyphs;      // one per UTF-16 unit
  bool positions_visible = true;     // pgp set
  ULONG batch = 0;                   // glyphs a STROBJ_bEnum batch holds when pgp is none
  FLONG accel = 0;
  ULONG char_inc = 0;
  std::optional<RECTL> background;   // rclBkGround; none: from the positions and the font
};

struct bitmap_desc {
  ULONG format = BMF_24BPP;    // BMF_
  LONG width = 0, height = 0;
  bool top_down = true;
  size_t row_bytes = 0;        // packed bytes of one row
  std::vector<BYTE> pixels;    // height rows of row_bytes, top row first
};

struct xlate_desc {
  enum kind_t { trivial, table, bgr, bitfields } kind = trivial;
  std::vector<ULONG> entries;
  ULONG masks[3] = {0, 0, 0};
};

constexpr int NO_OBJECT = -1;
constexpr int PAGE_SURFACE = -2;  // a source that is the device surface itself

enum class step_kind {
  page,          // DrvStartPage
  band,          // DrvStartBanding (first of a page) or DrvNextBand
  end_page,      // DrvSendPage, or the last DrvNextBand of a banded page
  fill_path,
  stroke_path,
  stroke_fill_path,
  text_out,
  bit_blt,
  stretch_blt,
  stretch_blt_rop,
  copy_bits,
};

// One step of a job; objects are indexes into the job's tables (NO_OBJECT: none).
struct job_step {
  step_kind kind = step_kind::page;
  int line = 0;  // line of the recorded job, 0 for a made-up job
  int path = NO_OBJECT, clip = NO_OBJECT, brush = NO_OBJECT, fill_brush = NO_OBJECT;
  int line_attrs = NO_OBJECT, font = NO_OBJECT, text = NO_OBJECT, opaque_brush = NO_OBJECT;
  int source = NO_OBJECT, mask = NO_OBJECT, xlate = NO_OBJECT;  // bitmaps (or PAGE_SURFACE)
  std::optional<XFORML> xform;
  MIX mix = MIX_COPYPEN;
  FLONG fill_mode = FP_ALTERNATEMODE;
  ROP4 rop = ROP4_SRCCOPY;
  ULONG stretch_mode = 3;
  RECTL target{};                        // target rectangle of a bitmap call
  RECTL source_rect{};                   // source rectangle of a stretching call
  std::optional<POINTL> source_point, mask_point, brush_origin, origin;
  std::optional<RECTL> opaque, extra;
  POINTL band{0, 0};                     // origin the driver reports for a band
};

struct job {
  std::optional<std::string> document_name;  // UTF-8; none with "document none"
  bool name_given = false;                   // the job set the name (or "none")
  devmode_request devmode;
  std::vector<std::vector<path_record>> paths;
  std::vector<clip_desc> clips;
  std::vector<BRUSHOBJ> brushes;
  std::vector<line_attributes> lines;
  std::vector<font_description> fonts;
  std::vector<text_desc> texts;
  std::vector<bitmap_desc> bitmaps;
  std::vector<xlate_desc> xlates;
  std::vector<job_step> steps;
};

// Reads a recorded job. False with `error` ("line N: ...") when the text is not one; then `out`
// is unspecified.
bool parse_job(const std::string& text, job& out, std::string& error);

// Checks that pages open and close in order, bands and drawing calls lie inside pages and a
// banded page starts with its first band. False with `error` naming the step's line.
bool check_job_structure(const job& j, std::string& error);

// UTF-8 to UTF-16 and back, as the platform converts them.
using quillon::utf16_from_utf8;
using quillon::utf8_from_utf16;

}  // namespace quillon::print_host
