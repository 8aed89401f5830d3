/*
 * Builds the objects a printer-driver engine hands to its callbacks. Most of them are quillon
 * classes that derive from the engine struct, own the storage its pointer fields point into, and
 * keep their own enumeration cursors. path_builder gathers figures and splits them into records
 * for path_object, and each enumeration restarts from its enum_start. The free callbacks at the
 * end cast the engine pointer back to the quillon class and forward to it. Given null, they return
 * a neutral value instead.
 */
#include "driver_objects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace quillon {

// Bits per pixel of a BMF_ format. Any other format gives 0, which bitmap turns into a null
// surface.
ULONG bitmap_format_bits(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
  }
  return 0;
}

// ---- Surfaces ----

std::unique_ptr<surface_object> surface_object::bitmap(ULONG format, LONG width, LONG height, bool top_down,
                                                       size_t max_bytes) {
  // Sizes are computed in 64 bits so that width times bits cannot overflow. For example, a width
  // of 3 at 24 bpp is 72 bits, so the stride is (72+31)/32*4 = 12 bytes.
  ULONG bits = bitmap_format_bits(format);
  if (bits == 0 || width <= 0 || height <= 0) return nullptr;
  // Rows are whole 32-bit words, as the engine keeps bitmaps.
  uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  uint64_t total = stride * uint64_t(height);
  // The stride must fit the signed lDelta, and the total must stay within max_bytes and fit the
  // ULONG cjBits.
  if (stride > uint64_t(std::numeric_limits<LONG>::max()) || total > max_bytes ||
      total > std::numeric_limits<ULONG>::max())
    return nullptr;
  std::unique_ptr<surface_object> s(new surface_object());
  s->bits_.assign(size_t(total), 0);
  s->dhpdev = nullptr;
  s->sizlBitmap = {width, height};
  s->cjBits = ULONG(total);
  s->pvBits = s->bits_.data();
  s->iBitmapFormat = format;
  s->iType = STYPE_BITMAP;
  // In both layouts row y lies at pvScan0 + y*lDelta. Bottom-up starts at the last row with a
  // negative step: with height 2 and stride 12, pvScan0 is data+12 and row 1 is data+0.
  if (top_down) {
    s->pvScan0 = s->bits_.data();
    s->lDelta = LONG(stride);
    s->fjBitmap = BMF_TOPDOWN;
  } else {
    s->pvScan0 = s->bits_.data() + (total - stride);
    s->lDelta = -LONG(stride);
    s->fjBitmap = 0;
  }
  return s;
}

// With bits, the result is a zeroed 24 bpp top-down bitmap retyped as STYPE_DEVICE. Without bits,
// pvScan0 stays null, so row always gives null.
std::unique_ptr<surface_object> surface_object::device(DHPDEV device, SIZEL size, bool with_bits) {
  std::unique_ptr<surface_object> s;
  if (with_bits) {
    s = bitmap(BMF_24BPP, size.cx, size.cy, true);
    if (!s) return nullptr;
  } else {
    s.reset(new surface_object());
    *static_cast<SURFOBJ*>(s.get()) = SURFOBJ{};
    s->sizlBitmap = size;
    s->iBitmapFormat = BMF_24BPP;
    s->fjBitmap = BMF_TOPDOWN;
  }
  s->dhpdev = device;
  s->iType = STYPE_DEVICE;
  return s;
}

// Gives null when there are no pixels or y lies outside 0..height-1.
BYTE* surface_object::row(LONG y) {
  if (!pvScan0 || y < 0 || y >= sizlBitmap.cy) return nullptr;
  return static_cast<BYTE*>(pvScan0) + std::ptrdiff_t(y) * lDelta;
}

// Counts the bytes of pixel data, not the padded stride: 3 pixels at 24 bpp give 9 bytes, not 12.
// An unknown format gives 0.
size_t surface_object::row_bytes() const {
  return (size_t(sizlBitmap.cx) * bitmap_format_bits(iBitmapFormat) + 7) / 8;
}

// ---- Paths ----

path_object::path_object(std::vector<path_record> records) : PATHOBJ{0, 0}, records_(std::move(records)) {
  // A begin-subpath record carries its start point first, and that point is no segment. Bezier
  // points come three to a curve, so start plus 6 points makes 2 curves. PO_ALL_INTEGERS holds
  // only while every 28.4 coordinate has its low 4 bits clear.
  bool integers = true;
  for (const path_record& r : records_) {
    if (r.flags & PD_BEZIERS) fl |= PO_BEZIERS;
    size_t segments = r.points.size();
    if ((r.flags & PD_BEGINSUBPATH) && segments > 0) --segments;
    if (r.flags & PD_BEZIERS) segments /= 3;
    cCurves += ULONG(segments);
    for (const POINTFIX& p : r.points)
      if ((p.x & 15) || (p.y & 15)) integers = false;
  }
  if (integers) fl |= PO_ALL_INTEGERS;
}

// Returns TRUE only while records remain after the one handed out, so the last record comes with
// FALSE. Past the end it gives a zeroed PATHDATA.
BOOL path_object::enum_next(PATHDATA* out) {
  if (next_ >= records_.size()) {
    *out = PATHDATA{0, 0, nullptr};
    return FALSE;
  }
  path_record& r = records_[next_++];
  *out = PATHDATA{r.flags, ULONG(r.points.size()), r.points.empty() ? nullptr : r.points.data()};
  return next_ < records_.size() ? TRUE : FALSE;
}

// Each record holds at least 4 points besides a figure's start point.
path_builder::path_builder(size_t record_points) : record_points_(std::max<size_t>(record_points, 4)) {}

// Always starts a new figure. An open figure before it is left unclosed.
void path_builder::move_to(POINTFIX p) {
  open_ = false;
  current_ = p;
  figures_.push_back(figure{p, {}, false});
  open_ = true;
}

// After close_figure, current_ is the closed figure's start, so the next line or curve opens a
// figure there.
void path_builder::open_figure_if_needed() {
  if (!open_) {
    figures_.push_back(figure{current_, {}, false});
    open_ = true;
  }
}

// Consecutive lines share one run, and a switch between lines and curves starts a new run, because
// each record is all lines or all Beziers.
void path_builder::line_to(POINTFIX p) {
  open_figure_if_needed();
  std::vector<run>& runs = figures_.back().runs;
  if (runs.empty() || runs.back().beziers) runs.push_back(run{false, {}});
  runs.back().points.push_back(p);
  current_ = p;
}

void path_builder::bezier_to(POINTFIX c1, POINTFIX c2, POINTFIX end) {
  open_figure_if_needed();
  std::vector<run>& runs = figures_.back().runs;
  if (runs.empty() || !runs.back().beziers) runs.push_back(run{true, {}});
  runs.back().points.insert(runs.back().points.end(), {c1, c2, end});
  current_ = end;
}

void path_builder::close_figure() {
  if (!open_) return;
  figures_.back().closed = true;
  current_ = figures_.back().start;
  open_ = false;
}

// The first record of each figure gets PD_BEGINSUBPATH and the start point, and its last gets
// PD_ENDSUBPATH, plus PD_CLOSEFIGURE when closed. With record_points 4, a 9-point Bezier run
// splits as 1+3, 3, 3 points, and a 6-point line run as 1+4, 2. A figure with only a start point
// yields one record.
std::vector<path_record> path_builder::records() const {
  std::vector<path_record> out;
  for (const figure& f : figures_) {
    // The start point travels with the figure's first record.
    std::vector<POINTFIX> pending{f.start};
    FLONG pending_flags = PD_BEGINSUBPATH;
    if (f.runs.empty()) {
      out.push_back(path_record{pending_flags, pending});
    }
    for (size_t ri = 0; ri < f.runs.size(); ++ri) {
      const run& r = f.runs[ri];
      // Points a record may hold beyond the start point (Bezier runs: whole curves).
      size_t room = r.beziers ? std::max<size_t>(record_points_ / 3, 1) * 3 : record_points_;
      size_t at = 0;
      while (at < r.points.size()) {
        size_t take = std::min(room, r.points.size() - at);
        path_record rec;
        rec.flags = pending_flags | (r.beziers ? PD_BEZIERS : 0);
        rec.points = pending;
        rec.points.insert(rec.points.end(), r.points.begin() + std::ptrdiff_t(at),
                          r.points.begin() + std::ptrdiff_t(at + take));
        out.push_back(std::move(rec));
        pending.clear();
        pending_flags = 0;
        at += take;
      }
    }
    out.back().flags |= PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0);
  }
  return out;
}

// ---- Clip regions ----

namespace {

// The bounding box of all rectangles. An empty list gives all zeros.
RECTL union_of(const std::vector<RECTL>& rects) {
  if (rects.empty()) return RECTL{0, 0, 0, 0};
  RECTL u = rects[0];
  for (const RECTL& r : rects) {
    u.left = std::min(u.left, r.left);
    u.top = std::min(u.top, r.top);
    u.right = std::max(u.right, r.right);
    u.bottom = std::max(u.bottom, r.bottom);
  }
  return u;
}

// Always writes out. Returns false when the overlap is empty, and rectangles that only touch count
// as empty.
bool intersect(const RECTL& a, const RECTL& b, RECTL& out) {
  out = RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  return out.left < out.right && out.top < out.bottom;
}

// Zero or one rectangle is FC_RECT, two to four FC_RECT4, and more are FC_COMPLEX.
BYTE rect_complexity(size_t n) { return n <= 1 ? FC_RECT : n <= 4 ? FC_RECT4 : FC_COMPLEX; }

// Shared across threads, so every clip object made gets a fresh iUniq, starting at 1.
std::atomic<ULONG> next_clip_uniq{1};

}  // namespace

std::unique_ptr<clip_object> clip_object::trivial(const RECTL& bounds) {
  std::unique_ptr<clip_object> c(new clip_object());
  *static_cast<CLIPOBJ*>(c.get()) = CLIPOBJ{next_clip_uniq++, bounds, DC_TRIVIAL, FC_RECT, TC_RECTANGLES, 0};
  c->rects_ = {bounds};
  return c;
}

std::unique_ptr<clip_object> clip_object::rectangle(const RECTL& rect) {
  std::unique_ptr<clip_object> c(new clip_object());
  *static_cast<CLIPOBJ*>(c.get()) = CLIPOBJ{next_clip_uniq++, rect, DC_RECT, FC_RECT, TC_RECTANGLES, 0};
  c->rects_ = {rect};
  return c;
}

// Rectangles are kept as given, neither merged nor sorted. The bounds are their union.
std::unique_ptr<clip_object> clip_object::region(std::vector<RECTL> rects) {
  std::unique_ptr<clip_object> c(new clip_object());
  RECTL bounds = union_of(rects);
  *static_cast<CLIPOBJ*>(c.get()) =
      CLIPOBJ{next_clip_uniq++, bounds, DC_COMPLEX, rect_complexity(rects.size()), TC_RECTANGLES, 0};
  c->rects_ = std::move(rects);
  return c;
}

// Resets the cursor and lists rectangles only for CT_RECTANGLES. When all is FALSE, each rectangle
// is cut to rclBounds. Empty ones are always dropped. The sort is stable, and CD_ANY keeps the
// given order. Exceeding a nonzero limit returns 0xFFFFFFFF, yet the enumeration stays usable.
ULONG clip_object::enum_start(BOOL all, ULONG type, ULONG direction, ULONG limit) {
  started_ = true;
  next_ = 0;
  order_.clear();
  if (type != CT_RECTANGLES) return 0;
  for (const RECTL& r : rects_) {
    RECTL cut = r;
    if (!all && !intersect(r, rclBounds, cut)) continue;
    if (cut.left < cut.right && cut.top < cut.bottom) order_.push_back(cut);
  }
  auto by_rows = [](bool down, bool right) {
    return [down, right](const RECTL& a, const RECTL& b) {
      if (a.top != b.top) return down ? a.top < b.top : a.top > b.top;
      return right ? a.left < b.left : a.left > b.left;
    };
  };
  switch (direction) {
    case CD_RIGHTDOWN: std::stable_sort(order_.begin(), order_.end(), by_rows(true, true)); break;
    case CD_LEFTDOWN: std::stable_sort(order_.begin(), order_.end(), by_rows(true, false)); break;
    case CD_RIGHTUP: std::stable_sort(order_.begin(), order_.end(), by_rows(false, true)); break;
    case CD_LEFTUP: std::stable_sort(order_.begin(), order_.end(), by_rows(false, false)); break;
    default: break;
  }
  if (limit != 0 && order_.size() > limit) return 0xFFFFFFFF;
  return ULONG(order_.size());
}

// Fills the caller's buffer of cj bytes with a count followed by as many rectangles as fit. With
// room for 2 and 5 rectangles, calls give 2, 2, 1 and return TRUE, TRUE, FALSE. Without a prior
// start, it enumerates all rectangles in any order.
BOOL clip_object::enum_next(ULONG cj, ULONG* out) {
  if (!started_) enum_start(TRUE, CT_RECTANGLES, CD_ANY, 0);
  if (!out || cj < offsetof(ENUMRECTS, arcl)) return FALSE;
  size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  size_t n = std::min(room, order_.size() - next_);
  ENUMRECTS* e = reinterpret_cast<ENUMRECTS*>(out);
  e->c = ULONG(n);
  if (n > 0) std::memcpy(reinterpret_cast<BYTE*>(out) + offsetof(ENUMRECTS, arcl), &order_[next_], n * sizeof(RECTL));
  next_ += n;
  if (room == 0) {
    // Nothing fits: end the enumeration rather than answer "more" for ever.
    next_ = order_.size();
    return FALSE;
  }
  return next_ < order_.size() ? TRUE : FALSE;
}

// ---- Strings ----

std::unique_ptr<string_object> string_object::make(std::u16string text, std::vector<GLYPHPOS> glyphs,
                                                   bool positions_visible, ULONG batch) {
  // Gives null unless there is exactly one glyph per character.
  if (glyphs.size() != text.size()) return nullptr;
  std::unique_ptr<string_object> s(new string_object());
  s->text_ = std::move(text);
  s->glyphs_ = std::move(glyphs);
  // batch_ 0 hands out every glyph at once. Visible positions force that single batch, and only
  // then is pgp set.
  s->batch_ = positions_visible ? 0 : batch;
  *static_cast<STROBJ*>(s.get()) = STROBJ{};
  s->cGlyphs = ULONG(s->glyphs_.size());
  s->pgp = positions_visible && !s->glyphs_.empty() ? s->glyphs_.data() : nullptr;
  // The characters stay ended by a NUL, as the engine keeps them.
  s->pwszOrg = s->text_.data();
  return s;
}

// Points into glyphs_ rather than copying. With 5 glyphs and a batch of 2, calls give 2, 2, 1 with
// TRUE, TRUE, FALSE; after that they give 0 and null.
BOOL string_object::enum_next(ULONG* count, GLYPHPOS** glyphs) {
  size_t left = glyphs_.size() - next_;
  size_t n = batch_ == 0 ? left : std::min<size_t>(batch_, left);
  if (count) *count = ULONG(n);
  if (glyphs) *glyphs = n > 0 ? glyphs_.data() + next_ : nullptr;
  next_ += n;
  return next_ < glyphs_.size() ? TRUE : FALSE;
}

// ---- Transforms ----

ULONG xform_object::kind() const {
  // Classifies by exact float comparison, so 0.9999 counts as scaling.
  bool unit = m_.eM11 == 1 && m_.eM22 == 1 && m_.eM12 == 0 && m_.eM21 == 0;
  if (unit) return m_.eDx == 0 && m_.eDy == 0 ? GX_IDENTITY : GX_OFFSET;
  if (m_.eM12 == 0 && m_.eM21 == 0) return GX_SCALE;
  return GX_GENERAL;
}

namespace {

// Rejects NaN, infinities and out-of-range values before the cast, because converting such a
// double to LONG is undefined.
bool fits_long(double v) {
  return std::isfinite(v) && v >= double(std::numeric_limits<LONG>::min()) &&
         v <= double(std::numeric_limits<LONG>::max());
}

}  // namespace

// Points are row vectors: x' = a*x + c*y + dx. Scaling by 2 with dx 10 maps (3,4) to (16,8) under
// XF_LTOL, and XF_LTOFX multiplies that by 16 to give (256,128). The range check relies on the
// mode constants' numeric order.
BOOL xform_object::apply(ULONG mode, ULONG count, const void* in, void* out) const {
  if (mode > XF_INV_FXTOL || (count > 0 && (!in || !out))) return FALSE;
  double a = m_.eM11, b = m_.eM12, c = m_.eM21, d = m_.eM22, dx = m_.eDx, dy = m_.eDy;
  bool inverse = mode == XF_INV_LTOL || mode == XF_INV_FXTOL;
  if (inverse) {
    double det = a * d - b * c;
    // A singular matrix has no inverse, so the call fails.
    if (det == 0 || !std::isfinite(det)) return FALSE;
    // Inverse of [a b; c d] with offset: p = (q - offset) * M^-1.
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // From q = p*M + t follows p = q*M^-1 - t*M^-1, so the new offset is -t*M^-1.
    double idx = -(dx * ia + dy * ic), idy = -(dx * ib + dy * id);
    a = ia, b = ib, c = ic, d = id, dx = idx, dy = idy;
  }
  double in_scale = mode == XF_INV_FXTOL ? 1.0 / 16 : 1.0;
  double out_scale = mode == XF_LTOFX ? 16.0 : 1.0;
  const LONG* src = static_cast<const LONG*>(in);
  auto map = [&](size_t i, double& rx, double& ry) {
    double x = src[2 * i] * in_scale, y = src[2 * i + 1] * in_scale;
    rx = std::round((a * x + c * y + dx) * out_scale);
    ry = std::round((b * x + d * y + dy) * out_scale);
  };
  // Every result is checked before any is written: a failure writes nothing, and in may be out.
  for (size_t i = 0; i < count; ++i) {
    double rx, ry;
    map(i, rx, ry);
    if (!fits_long(rx) || !fits_long(ry)) return FALSE;
  }
  LONG* dst = static_cast<LONG*>(out);
  for (size_t i = 0; i < count; ++i) {
    double rx, ry;
    map(i, rx, ry);
    dst[2 * i] = LONG(rx);
    dst[2 * i + 1] = LONG(ry);
  }
  return TRUE;
}

// ---- Fonts ----

font_object::font_object(const font_description& d)
    : FONTOBJ{d.uniq, d.type, d.resolution, d.point_size, nullptr},
      has_metrics_(d.has_metrics),
      has_xform_(d.has_xform),
      xform_(d.xform) {
  // The face name defaults to the family, and the unique name repeats the face. The four NUL-ended
  // UTF-16 names follow the IFIMETRICS at offsets counted from the block's start.
  std::u16string face = d.face.empty() ? d.family : d.face;
  const std::u16string* names[4] = {&d.family, &d.style, &face, &face};
  size_t bytes = sizeof(IFIMETRICS);
  PTRDIFF offsets[4];
  for (int i = 0; i < 4; ++i) {
    offsets[i] = PTRDIFF(bytes);
    bytes += (names[i]->size() + 1) * sizeof(WCHAR);
  }
  // Rounds the byte count up to whole elements of ifi_, which starts zeroed.
  ifi_.assign((bytes + 7) / 8, 0);
  BYTE* block = reinterpret_cast<BYTE*>(ifi_.data());
  // Constructs the IFIMETRICS in place in the block, which is why metrics reaches it through
  // std::launder.
  IFIMETRICS* m = new (block) IFIMETRICS{};
  m->cjThis = ULONG(bytes);
  m->dpwszFamilyName = offsets[0];
  m->dpwszStyleName = offsets[1];
  m->dpwszFaceName = offsets[2];
  m->dpwszUniqueName = offsets[3];
  m->fsSelection = d.selection;
  m->usWinWeight = d.weight;
  m->fwdUnitsPerEm = d.units_per_em;
  m->fwdWinAscender = d.ascender;
  m->fwdWinDescender = d.descender;
  m->fwdAveCharWidth = d.average_width;
  m->fwdMaxCharInc = d.max_advance;
  for (int i = 0; i < 4; ++i)
    std::memcpy(block + offsets[i], names[i]->c_str(), (names[i]->size() + 1) * sizeof(WCHAR));
}

// Gives null when the description had no metrics, even though the block is built anyway.
IFIMETRICS* font_object::metrics() {
  return has_metrics_ ? std::launder(reinterpret_cast<IFIMETRICS*>(ifi_.data())) : nullptr;
}

// ---- Colour translation ----

std::unique_ptr<xlate_object> xlate_object::trivial() {
  std::unique_ptr<xlate_object> x(new xlate_object());
  *static_cast<XLATEOBJ*>(x.get()) = XLATEOBJ{1, XO_TRIVIAL, PAL_RGB, PAL_RGB, 0, nullptr};
  return x;
}

std::unique_ptr<xlate_object> xlate_object::table(std::vector<ULONG> entries) {
  std::unique_ptr<xlate_object> x(new xlate_object());
  x->table_ = std::move(entries);
  *static_cast<XLATEOBJ*>(x.get()) = XLATEOBJ{2, XO_TABLE, PAL_INDEXED, PAL_RGB, ULONG(x->table_.size()),
                                              x->table_.empty() ? nullptr : x->table_.data()};
  return x;
}

std::unique_ptr<xlate_object> xlate_object::bgr() {
  std::unique_ptr<xlate_object> x(new xlate_object());
  *static_cast<XLATEOBJ*>(x.get()) = XLATEOBJ{3, 0, PAL_BGR, PAL_RGB, 0, nullptr};
  return x;
}

std::unique_ptr<xlate_object> xlate_object::bitfields(ULONG red, ULONG green, ULONG blue) {
  std::unique_ptr<xlate_object> x(new xlate_object());
  x->masks_[0] = red;
  x->masks_[1] = green;
  x->masks_[2] = blue;
  *static_cast<XLATEOBJ*>(x.get()) = XLATEOBJ{4, 0, PAL_BITFIELDS, PAL_RGB, 0, nullptr};
  return x;
}

namespace {

// The channel under `mask` scaled to 0..255.
ULONG channel(ULONG color, ULONG mask) {
  // A zero mask yields 0, and this also keeps the shift loop from running forever. With mask
  // 0xF800, the shift is 11 and top is 31: a raw 31 scales to 255 and a raw 16 to (4080+15)/31 =
  // 132.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint64_t top = mask >> shift;
  uint64_t v = (color & mask) >> shift;
  return ULONG((v * 255 + top / 2) / top);
}

}  // namespace

// An index past the table gives 0xFFFFFFFF. BGR swaps the low and high bytes, so 0x112233 becomes
// 0x332211. With bitfields, red lands in the low byte. Any other source type passes the colour
// through unchanged.
ULONG xlate_object::translate(ULONG color) const {
  switch (iSrcType) {
    case PAL_INDEXED: return color < table_.size() ? table_[color] : 0xFFFFFFFF;
    case PAL_BGR: return (color & 0x00FF00) | (color >> 16 & 0xFF) | (color & 0xFF) << 16;
    case PAL_BITFIELDS:
      return channel(color, masks_[0]) | channel(color, masks_[1]) << 8 | channel(color, masks_[2]) << 16;
    default: return color;
  }
}

// ---- Brushes and lines ----

BRUSHOBJ solid_brush(ULONG color) { return BRUSHOBJ{color & 0xFFFFFF, nullptr}; }

// 0xFFFFFFFF marks a brush with no solid colour, which is the same value BRUSHOBJ_ulGetBrushColor
// gives for a null brush.
BRUSHOBJ pattern_brush() { return BRUSHOBJ{0xFFFFFFFF, nullptr}; }

// Defaults to a cosmetic line one unit wide, with round joins and caps.
line_attributes::line_attributes() : LINEATTRS{} {
  iJoin = JOIN_ROUND;
  iEndCap = ENDCAP_ROUND;
  elWidth.l = 1;
  eMiterLimit = 10;
}

// LA_GEOMETRIC must be set before this call: geometric lengths stay floats, while cosmetic ones
// are rounded and clamped to LONG, and non-finite ones become 0. LA_STYLED follows whether any
// length was given.
void line_attributes::set_style(const std::vector<float>& lengths) {
  style_.clear();
  for (float v : lengths) {
    FLOAT_LONG f;
    if (fl & LA_GEOMETRIC)
      f.e = v;
    else
      f.l = std::isfinite(v) ? LONG(std::clamp<double>(std::round(v), std::numeric_limits<LONG>::min(),
                                                       std::numeric_limits<LONG>::max()))
                             : 0;
    style_.push_back(f);
  }
  cstyle = ULONG(style_.size());
  pstyle = style_.empty() ? nullptr : style_.data();
  if (style_.empty())
    fl &= ~LA_STYLED;
  else
    fl |= LA_STYLED;
}

// Reseats pstyle onto this object's own copy, so the copy never points into the other object's
// vector.
line_attributes::line_attributes(const line_attributes& other) : LINEATTRS(other), style_(other.style_) {
  pstyle = style_.empty() ? nullptr : style_.data();
}

line_attributes& line_attributes::operator=(const line_attributes& other) {
  static_cast<LINEATTRS&>(*this) = other;
  style_ = other.style_;
  pstyle = style_.empty() ? nullptr : style_.data();
  return *this;
}

}  // namespace quillon

// ---- The engine callbacks ----

using quillon::clip_object;
using quillon::font_object;
using quillon::path_object;
using quillon::string_object;
using quillon::xform_object;
using quillon::xlate_object;

// Each callback assumes its engine pointer is really the matching quillon object.
void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (ppo) static_cast<path_object*>(ppo)->enum_start();
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  if (!ppo || !ppd) return FALSE;
  return static_cast<path_object*>(ppo)->enum_next(ppd);
}

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
  if (!pco) return 0;
  return static_cast<clip_object*>(pco)->enum_start(bAll, iType, iDirection, cLimit);
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  if (!pco) return FALSE;
  return static_cast<clip_object*>(pco)->enum_next(cj, pul);
}

void STROBJ_vEnumStart(STROBJ* pstro) {
  if (pstro) static_cast<string_object*>(pstro)->enum_start();
}

// A null string still clears both outputs.
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  if (!pstro) {
    if (pc) *pc = 0;
    if (ppgpos) *ppgpos = nullptr;
    return FALSE;
  }
  return static_cast<string_object*>(pstro)->enum_next(pc, ppgpos);
}

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) { return pfo ? static_cast<font_object*>(pfo)->metrics() : nullptr; }

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) { return pfo ? static_cast<font_object*>(pfo)->transform() : nullptr; }

// A null transform reports GX_GENERAL and leaves pxform untouched.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  if (!pxo) return GX_GENERAL;
  const xform_object* x = static_cast<xform_object*>(pxo);
  if (pxform) *pxform = x->matrix();
  return x->kind();
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  if (!pxo) return FALSE;
  return static_cast<xform_object*>(pxo)->apply(iMode, cPoints, pvIn, pvOut);
}

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (!pxlo) return iColor;
  return static_cast<xlate_object*>(pxlo)->translate(iColor);
}

// A null brush gives 0xFFFFFFFF, as for a pattern brush.
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) { return pbo ? pbo->iSolidColor : 0xFFFFFFFF; }

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) { return pbo ? pbo->pvRbrush : nullptr; }
