/*
 * Tests the driver-facing objects of quillon through the same C-style calls a driver makes: bitmap
 * surfaces, paths from path_builder read with PATHOBJ_*, clip regions read with CLIPOBJ_*, glyph
 * strings with STROBJ_*, fonts, transforms, colour translation, brushes and line styles. Each test
 * drives its object from a table of cases and compares against expected text, counts or raw
 * values. The enumerate and clip_rects helpers turn an enumeration into plain values. They also
 * cap the number of calls, so an enumeration that never reports its end fails the test rather than
 * hanging it.
 */
#include "driver_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using quillon::clip_object;
using quillon::font_description;
using quillon::font_object;
using quillon::path_builder;
using quillon::path_object;
using quillon::path_record;
using quillon::string_object;
using quillon::surface_object;
using quillon::xform_object;
using quillon::xlate_object;

// Whole pixels to 28.4 fixed point by multiplying by 16, e.g. fx(3, 2) gives {48, 32}; enumerate
// divides by 16 to print them back.
POINTFIX fx(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

// Every record an enumeration hands out, as "FLAGS:x,y x,y" with the flags as letters
// B(egin) E(nd) C(lose) Z (Beziers), and the points in whole pixels.
std::vector<std::string> enumerate(PATHOBJ* path) {
  std::vector<std::string> out;
  PATHOBJ_vEnumStart(path);
  PATHDATA pd;
  BOOL more;
  // Caps the loop at 1000 calls, so a path whose enumeration never returns FALSE ends the test
  // instead of spinning.
  int guard = 0;
  do {
    // The record from the call that returns FALSE is still printed: the last record arrives
    // together with FALSE, not after it.
    more = PATHOBJ_bEnum(path, &pd);
    std::string s;
    if (pd.flags & PD_BEGINSUBPATH) s += 'B';
    if (pd.flags & PD_ENDSUBPATH) s += 'E';
    if (pd.flags & PD_CLOSEFIGURE) s += 'C';
    if (pd.flags & PD_BEZIERS) s += 'Z';
    s += ':';
    for (ULONG i = 0; i < pd.count; ++i) {
      if (i) s += ' ';
      s += std::to_string(pd.pptfx[i].x / 16);
      s += ',';
      s += std::to_string(pd.pptfx[i].y / 16);
    }
    out.push_back(s);
  } while (more && ++guard < 1000);
  return out;
}

// Stride is the pixel bytes rounded up to whole 32-bit words, e.g. 1bpp width 9 needs 9 bits, so 2
// bytes, stride 4. 24bpp width 3 needs 9 bytes, so stride 12. Every case has height 3, so cjBits
// is three strides.
TEST(Surface, RowsOfEveryFormatAndOrientation) {
  const struct {
    ULONG format;
    LONG width;
    size_t stride;     // bytes from row to row: whole 32-bit words
    size_t row_bytes;  // bytes of pixels
  } cases[] = {
      {BMF_1BPP, 9, 4, 2},      {BMF_1BPP, 33, 8, 5},   {BMF_4BPP, 3, 4, 2},    {BMF_8BPP, 5, 8, 5},
      {BMF_16BPP, 3, 8, 6},     {BMF_24BPP, 3, 12, 9},  {BMF_24BPP, 1, 4, 3},   {BMF_32BPP, 3, 12, 12},
  };
  for (const auto& c : cases) {
    for (bool top_down : {true, false}) {
      auto s = surface_object::bitmap(c.format, c.width, 3, top_down);
      ASSERT_TRUE(s) << c.format;
      // A bottom-up bitmap has a negative lDelta, so it is negated before comparing with the
      // stride.
      EXPECT_EQ(size_t(top_down ? s->lDelta : -s->lDelta), c.stride) << c.format << " " << c.width;
      EXPECT_EQ(s->row_bytes(), c.row_bytes);
      EXPECT_EQ(s->cjBits, c.stride * 3);
      EXPECT_EQ(s->fjBitmap, top_down ? BMF_TOPDOWN : 0);
      BYTE* bits = static_cast<BYTE*>(s->pvBits);
      // The top row is the first in memory for top-down bitmaps and the last for bottom-up ones;
      // every row lies inside the bits.
      EXPECT_EQ(s->row(0), top_down ? bits : bits + 2 * c.stride);
      for (LONG y = 0; y < 3; ++y) {
        EXPECT_GE(s->row(y), bits);
        EXPECT_LE(s->row(y) + c.row_bytes, bits + s->cjBits);
      }
      // Rows outside 0..height-1 give nullptr, on both sides.
      EXPECT_EQ(s->row(3), nullptr);
      EXPECT_EQ(s->row(-1), nullptr);
    }
  }
}

// Formats 0 and 7 are not bitmap formats, width 0 and height -1 are empty or negative, and
// 0x7FFFFFFF squared at 4 bytes a pixel cannot be allocated. The last call is an ordinary 100x100
// 8bpp bitmap with a fifth argument of 9999, so only that argument makes it fail.
TEST(Surface, RefusesUnknownFormatsEmptySizesAndHugeBitmaps) {
  EXPECT_FALSE(surface_object::bitmap(0, 4, 4, true));
  EXPECT_FALSE(surface_object::bitmap(7, 4, 4, true));
  EXPECT_FALSE(surface_object::bitmap(BMF_8BPP, 0, 4, true));
  EXPECT_FALSE(surface_object::bitmap(BMF_8BPP, 4, -1, true));
  EXPECT_FALSE(surface_object::bitmap(BMF_32BPP, 0x7FFFFFFF, 0x7FFFFFFF, true));
  EXPECT_FALSE(surface_object::bitmap(BMF_8BPP, 100, 100, true, 9999));
}

TEST(PathBuilder, RecordsSplitAsTheEngineSplitsThem) {
  struct step {
    char op;  // M move, L line, C curve (three points), Z close
    std::vector<LONG> xy;
  };
  // record_points caps a record's size, and the table shows where it cuts. With 4, a run of lines
  // gives a first record of the move point plus four line points (5 points) and an E record with
  // the rest. Curves are cut only between whole curves, so the first record holds 0,0 and one
  // curve, and the next holds the second curve.
  const struct {
    const char* name;
    size_t record_points;
    std::vector<step> steps;
    std::vector<std::string> records;
  } cases[] = {
      {"closed triangle", 64, {{'M', {0, 0}}, {'L', {10, 0}}, {'L', {10, 10}}, {'Z', {}}}, {"BEC:0,0 10,0 10,10"}},
      {"open polyline", 64, {{'M', {1, 2}}, {'L', {3, 4}}}, {"BE:1,2 3,4"}},
      {"lines then a curve then a line",
       64,
       {{'M', {0, 0}}, {'L', {5, 0}}, {'C', {6, 1, 7, 2, 8, 3}}, {'L', {9, 9}}},
       {"B:0,0 5,0", "Z:6,1 7,2 8,3", "E:9,9"}},
      {"a figure that begins with curves", 64, {{'M', {0, 0}}, {'C', {1, 1, 2, 2, 3, 3}}, {'Z', {}}},
       {"BECZ:0,0 1,1 2,2 3,3"}},
      {"two figures", 64, {{'M', {0, 0}}, {'L', {1, 0}}, {'M', {5, 5}}, {'L', {6, 5}}, {'Z', {}}},
       {"BE:0,0 1,0", "BEC:5,5 6,5"}},
      {"long line run split into records", 4,
       {{'M', {0, 0}}, {'L', {1, 0}}, {'L', {2, 0}}, {'L', {3, 0}}, {'L', {4, 0}}, {'L', {5, 0}}, {'L', {6, 0}}},
       {"B:0,0 1,0 2,0 3,0 4,0", "E:5,0 6,0"}},
      {"curve run split at whole curves", 4,
       {{'M', {0, 0}}, {'C', {1, 0, 2, 0, 3, 0}}, {'C', {4, 0, 5, 0, 6, 0}}, {'Z', {}}},
       {"BZ:0,0 1,0 2,0 3,0", "ECZ:4,0 5,0 6,0"}},
      {"a line after close starts at the closed figure's start", 64,
       {{'M', {2, 2}}, {'L', {4, 2}}, {'Z', {}}, {'L', {2, 9}}},
       {"BEC:2,2 4,2", "BE:2,2 2,9"}},
      {"a lone move", 64, {{'M', {7, 7}}}, {"BE:7,7"}},
  };
  for (const auto& c : cases) {
    // A fresh builder per case, so no figure carries over from one case to the next.
    path_builder b(c.record_points);
    for (const step& s : c.steps) {
      switch (s.op) {
        case 'M': b.move_to(fx(s.xy[0], s.xy[1])); break;
        case 'L': b.line_to(fx(s.xy[0], s.xy[1])); break;
        case 'C': b.bezier_to(fx(s.xy[0], s.xy[1]), fx(s.xy[2], s.xy[3]), fx(s.xy[4], s.xy[5])); break;
        case 'Z': b.close_figure(); break;
      }
    }
    auto path = b.build();
    EXPECT_EQ(enumerate(path.get()), c.records) << c.name;
  }
}

// cCurves counts the two lines and the one Bezier, giving 3. PO_ALL_INTEGERS is set because every
// point is a multiple of 16.
TEST(PathObject, CountsCurvesAndFlagsIntegerAndBezierPaths) {
  path_builder b;
  b.move_to(fx(0, 0));
  b.line_to(fx(1, 0));
  b.line_to(fx(1, 1));
  b.bezier_to(fx(2, 2), fx(3, 3), fx(4, 4));
  auto p = b.build();
  EXPECT_EQ(p->cCurves, 3u);
  EXPECT_EQ(p->fl, PO_BEZIERS | PO_ALL_INTEGERS);

  // Points of 8 and -8 are half pixels, so PO_ALL_INTEGERS is not set. With no curve the flags are
  // 0, and one line gives cCurves 1.
  path_builder half;
  half.move_to(POINTFIX{8, 8});
  half.line_to(POINTFIX{-8, 16});
  auto q = half.build();
  EXPECT_EQ(q->cCurves, 1u);
  EXPECT_EQ(q->fl, 0u);
  PATHDATA pd;
  PATHOBJ_vEnumStart(q.get());
  PATHOBJ_bEnum(q.get(), &pd);
  ASSERT_EQ(pd.count, 2u);
  // Read straight from pptfx, because enumerate's division by 16 would turn both half-pixel values
  // into 0.
  EXPECT_EQ(pd.pptfx[0].x, 8);
  EXPECT_EQ(pd.pptfx[1].x, -8);
}

// Two records: the first call returns TRUE with 2 points, and the second returns FALSE while still
// handing out the last record's single point. Calls after that keep returning FALSE with count 0
// and a null pointer until PATHOBJ_vEnumStart rewinds.
TEST(PathObject, EnumerationStopsAtTheEndAndRestarts) {
  std::vector<path_record> recs = {{PD_BEGINSUBPATH, {fx(0, 0), fx(1, 1)}}, {PD_ENDSUBPATH, {fx(2, 2)}}};
  path_object p(recs);
  PATHDATA pd;
  PATHOBJ_vEnumStart(&p);
  EXPECT_TRUE(PATHOBJ_bEnum(&p, &pd));
  EXPECT_EQ(pd.count, 2u);
  EXPECT_FALSE(PATHOBJ_bEnum(&p, &pd));
  EXPECT_EQ(pd.count, 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(PATHOBJ_bEnum(&p, &pd));
    EXPECT_EQ(pd.count, 0u);
    EXPECT_EQ(pd.pptfx, nullptr);
  }
  PATHOBJ_vEnumStart(&p);
  EXPECT_TRUE(PATHOBJ_bEnum(&p, &pd));
  EXPECT_EQ(pd.count, 2u);

  // An empty path ends on the first call with count 0. A null path or a null PATHDATA returns
  // FALSE without a crash.
  path_object empty({});
  PATHOBJ_vEnumStart(&empty);
  EXPECT_FALSE(PATHOBJ_bEnum(&empty, &pd));
  EXPECT_EQ(pd.count, 0u);
  EXPECT_FALSE(PATHOBJ_bEnum(nullptr, &pd));
  EXPECT_FALSE(PATHOBJ_bEnum(&p, nullptr));
}

TEST(PathObject, RawRecordsPassAsGiven) {
  // A curve record whose count is not a multiple of three reaches the driver unchanged.
  std::vector<path_record> recs = {
      {PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_BEZIERS, {fx(0, 0), fx(1, 1), fx(2, 2), fx(3, 3), fx(4, 4)}}};
  path_object p(recs);
  EXPECT_EQ(enumerate(&p), std::vector<std::string>{"BEZ:0,0 1,1 2,2 3,3 4,4"});
}

// Writes each rectangle as "(l,t,r,b)" and joins them, so a whole order compares as one string. 64
// bytes hold four ints of at most 11 characters each.
std::string rects_text(const std::vector<RECTL>& rects) {
  std::string s;
  for (const RECTL& r : rects) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", int(r.left), int(r.top), int(r.right), int(r.bottom));
    s += text;
  }
  return s;
}

// Enumerates with a buffer of `cj` bytes; returns every rectangle and the number of calls.
std::vector<RECTL> clip_rects(CLIPOBJ* c, ULONG cj, int& calls) {
  // The buffer is cj bytes rounded down to words, plus 8 guard words filled with 0xA5A5A5A5. Each
  // batch is laid out as a ULONG count followed by that many RECTLs.
  std::vector<ULONG> buffer(cj / sizeof(ULONG) + 8, 0xA5A5A5A5);
  std::vector<RECTL> out;
  calls = 0;
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(c, cj, buffer.data());
    ++calls;
    ULONG n = buffer[0];
    // The count and its rectangles must fit in the cj bytes that were offered.
    EXPECT_LE(sizeof(ULONG) + n * sizeof(RECTL), cj);
    for (ULONG i = 0; i < n; ++i) {
      RECTL r;
      std::memcpy(&r, reinterpret_cast<BYTE*>(buffer.data()) + sizeof(ULONG) + i * sizeof(RECTL), sizeof r);
      out.push_back(r);
    }
    // Nothing is written past the buffer's size.
    for (size_t w = (cj + 3) / 4; w < buffer.size(); ++w) EXPECT_EQ(buffer[w], 0xA5A5A5A5u);
  } while (more && calls < 100);
  return out;
}

// Direction sorts by rows and columns. RIGHTDOWN goes top to bottom and left to right, LEFTUP goes
// bottom to top and right to left. CD_ANY hands the rectangles out in their stored order.
TEST(ClipObject, DirectionsOrderTheRectangles) {
  // Two rows of two rectangles, stored in a scrambled order.
  std::vector<RECTL> region = {{20, 0, 30, 10}, {0, 20, 10, 30}, {0, 0, 10, 10}, {20, 20, 30, 30}};
  const struct {
    ULONG direction;
    const char* order;
  } cases[] = {
      {CD_RIGHTDOWN, "(0,0,10,10)(20,0,30,10)(0,20,10,30)(20,20,30,30)"},
      {CD_LEFTDOWN, "(20,0,30,10)(0,0,10,10)(20,20,30,30)(0,20,10,30)"},
      {CD_RIGHTUP, "(0,20,10,30)(20,20,30,30)(0,0,10,10)(20,0,30,10)"},
      {CD_LEFTUP, "(20,20,30,30)(0,20,10,30)(20,0,30,10)(0,0,10,10)"},
      {CD_ANY, "(20,0,30,10)(0,20,10,30)(0,0,10,10)(20,20,30,30)"},
  };
  for (const auto& c : cases) {
    auto clip = clip_object::region(region);
    EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
    EXPECT_EQ(rects_text({clip->rclBounds}), "(0,0,30,30)");
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip.get(), TRUE, CT_RECTANGLES, c.direction, 0), 4u);
    int calls;
    // The buffer fits exactly one rectangle (4 + 16 bytes), so the four rectangles take four
    // calls. The last of them returns FALSE along with its rectangle.
    EXPECT_EQ(rects_text(clip_rects(clip.get(), sizeof(ULONG) + sizeof(RECTL), calls)), c.order) << c.direction;
    EXPECT_EQ(calls, 4);
  }
}

// Seven separate 5x5 rectangles, so each batch size shows directly in the number of calls.
TEST(ClipObject, BufferSizeBoundsEachBatch) {
  std::vector<RECTL> region;
  for (LONG i = 0; i < 7; ++i) region.push_back(RECTL{i * 10, 0, i * 10 + 5, 5});
  const struct {
    ULONG cj;
    int calls;
    size_t rects;
  } cases[] = {
      {4 + 16, 7, 7},      // one rectangle a call
      {4 + 3 * 16, 3, 7},  // three, three, one
      {4 + 3 * 16 + 15, 3, 7},
      {4 + 100 * 16, 1, 7},
      {4 + 15, 1, 0},      // no room for a rectangle: the enumeration ends at once
      {4, 1, 0},
  };
  for (const auto& c : cases) {
    auto clip = clip_object::region(region);
    CLIPOBJ_cEnumStart(clip.get(), TRUE, CT_RECTANGLES, CD_ANY, 0);
    int calls;
    EXPECT_EQ(clip_rects(clip.get(), c.cj, calls).size(), c.rects) << c.cj;
    EXPECT_EQ(calls, c.calls) << c.cj;
  }
  auto clip = clip_object::region(region);
  ULONG tiny = 0xA5A5A5A5;
  // 3 bytes cannot hold even the count, so the call fails and leaves the buffer untouched. No
  // CLIPOBJ_cEnumStart comes before it.
  EXPECT_FALSE(CLIPOBJ_bEnum(clip.get(), 3, &tiny));
  EXPECT_EQ(tiny, 0xA5A5A5A5u);
}

TEST(ClipObject, EndedEnumerationKeepsAnsweringNothing) {
  auto clip = clip_object::region({{0, 0, 1, 1}});
  CLIPOBJ_cEnumStart(clip.get(), TRUE, CT_RECTANGLES, CD_ANY, 0);
  ULONG buf[5];
  EXPECT_FALSE(CLIPOBJ_bEnum(clip.get(), sizeof buf, buf));
  EXPECT_EQ(buf[0], 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(CLIPOBJ_bEnum(clip.get(), sizeof buf, buf));
    EXPECT_EQ(buf[0], 0u);
  }
}

// The last argument is a limit. Three rectangles against a limit of 2 give 0xFFFFFFFF, and against
// 3 the count itself.
TEST(ClipObject, LimitCutAndSimpleRegions) {
  auto clip = clip_object::region({{0, 0, 10, 10}, {5, 5, 50, 50}, {60, 60, 70, 70}});
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip.get(), TRUE, CT_RECTANGLES, CD_ANY, 2), 0xFFFFFFFFu);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip.get(), TRUE, CT_RECTANGLES, CD_ANY, 3), 3u);

  // Not all: rectangles are cut to the bounds (here narrowed by the caller's object).
  clip->rclBounds = RECTL{0, 0, 20, 20};
  // With FALSE, rectangles are cut to rclBounds {0,0,20,20}. {60,60,70,70} lies wholly outside and
  // is dropped, and {5,5,50,50} shrinks to {5,5,20,20}, so the count is 2.
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip.get(), FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0), 2u);
  int calls;
  EXPECT_EQ(rects_text(clip_rects(clip.get(), 4 + 16 * 8, calls)), "(0,0,10,10)(5,5,20,20)");

  std::vector<std::unique_ptr<clip_object>> simple;
  simple.push_back(clip_object::trivial({0, 0, 100, 200}));
  simple.push_back(clip_object::rectangle({0, 0, 100, 200}));
  for (auto& one : simple) {
    // Trivial and single-rectangle clips both enumerate their one rectangle. A 20-byte buffer
    // holds exactly that one.
    EXPECT_EQ(CLIPOBJ_cEnumStart(one.get(), TRUE, CT_RECTANGLES, CD_ANY, 0), 1u);
    EXPECT_EQ(rects_text(clip_rects(one.get(), 20, calls)), "(0,0,100,200)");
  }
  EXPECT_EQ(clip_object::trivial({0, 0, 1, 1})->iDComplexity, DC_TRIVIAL);
  EXPECT_EQ(clip_object::rectangle({0, 0, 1, 1})->iDComplexity, DC_RECT);
  // A null clip object counts as no rectangles.
  EXPECT_EQ(CLIPOBJ_cEnumStart(nullptr, TRUE, CT_RECTANGLES, CD_ANY, 0), 0u);
}

// Glyph i gets handle 100 + i and position (10 * i, 50), so an enumeration can be checked by x
// advancing in steps of 10.
std::vector<GLYPHPOS> positions(size_t n) {
  std::vector<GLYPHPOS> g;
  for (size_t i = 0; i < n; ++i) g.push_back(GLYPHPOS{HGLYPH(100 + i), nullptr, POINTL{LONG(10 * i), 50}});
  return g;
}

// With the visible flag the positions sit at pgp and come out in one batch of all five, whatever
// the batch size. Without it they come in batches of that size. A batch of 0, or one larger than
// the glyph count, gives a single batch of 5.
TEST(StringObject, PositionsInOneArrayOrInBatches) {
  const struct {
    bool visible;
    ULONG batch;
    std::vector<ULONG> counts;  // glyphs of each batch
  } cases[] = {
      {true, 2, {5}},  // with the array at pgp, one batch of all
      {false, 2, {2, 2, 1}},
      {false, 5, {5}},
      {false, 0, {5}},
      {false, 9, {5}},
  };
  for (const auto& c : cases) {
    auto s = string_object::make(u"Hello", positions(5), c.visible, c.batch);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cGlyphs, 5u);
    EXPECT_EQ(s->pgp != nullptr, c.visible);
    EXPECT_EQ(std::u16string(s->pwszOrg, s->cGlyphs), u"Hello");
    STROBJ_vEnumStart(s.get());
    std::vector<ULONG> counts;
    LONG expect_x = 0;
    BOOL more;
    do {
      // 99 is a sentinel, so the test sees that every call writes the count.
      ULONG n = 99;
      GLYPHPOS* g = nullptr;
      more = STROBJ_bEnum(s.get(), &n, &g);
      counts.push_back(n);
      for (ULONG i = 0; i < n; ++i, expect_x += 10) EXPECT_EQ(g[i].ptl.x, expect_x);
    } while (more && counts.size() < 20);
    EXPECT_EQ(counts, c.counts) << c.visible << " " << c.batch;
    ULONG n = 99;
    GLYPHPOS* g = positions(1).data();
    // After the last batch the string stays ended: FALSE, count 0, and the pointer cleared to
    // null.
    EXPECT_FALSE(STROBJ_bEnum(s.get(), &n, &g));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(g, nullptr);
  }
}

TEST(StringObject, RefusesPositionsThatDoNotMatchTheText) {
  // Three characters against two positions fail, in either mode. An empty text with no positions
  // is accepted, and its first enumeration call ends with count 0.
  EXPECT_FALSE(string_object::make(u"abc", positions(2), true));
  EXPECT_FALSE(string_object::make(u"a", positions(2), false, 1));
  auto empty = string_object::make(u"", {}, true);
  ASSERT_TRUE(empty);
  ULONG n = 7;
  GLYPHPOS* g;
  EXPECT_FALSE(STROBJ_bEnum(empty.get(), &n, &g));
  EXPECT_EQ(n, 0u);
}

TEST(FontObject, MetricsNamesAndTransform) {
  font_description d;
  d.family = u"Courier New";
  d.style = u"Bold";
  d.face = u"Courier New Bold";
  d.type = FO_TYPE_TRUETYPE | FO_SIM_ITALIC;
  d.units_per_em = 2048;
  d.xform = XFORML{50.0f / 2048, 0, 0, 50.0f / 2048, 0, 0};
  font_object f(d);
  IFIMETRICS* m = FONTOBJ_pifi(&f);
  ASSERT_TRUE(m);
  // Reads the NUL-terminated UTF-16 name at a byte offset from the start of IFIMETRICS. The offset
  // must fall inside cjThis.
  auto name_at = [m](PTRDIFF offset) {
    EXPECT_LT(size_t(offset), m->cjThis);
    return std::u16string(reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(m) + offset));
  };
  EXPECT_EQ(name_at(m->dpwszFaceName), u"Courier New Bold");
  EXPECT_EQ(name_at(m->dpwszFamilyName), u"Courier New");
  EXPECT_EQ(name_at(m->dpwszStyleName), u"Bold");
  EXPECT_EQ(m->fwdUnitsPerEm, 2048);
  EXPECT_EQ(f.flFontType, FO_TYPE_TRUETYPE | FO_SIM_ITALIC);

  // The em of 2048 font units maps to 50 pixels: 800 in 28.4.
  XFORMOBJ* xo = FONTOBJ_pxoGetXform(&f);
  ASSERT_TRUE(xo);
  XFORML x;
  EXPECT_EQ(XFORMOBJ_iGetXform(xo, &x), GX_SCALE);
  // (0, 2048) is one em up the y axis. Scaled by 50/2048 it gives 50 pixels, which is 800 in 28.4,
  // and x stays 0.
  POINTL em{0, 2048};
  POINTFIX out;
  ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, &em, &out));
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 800);

  // Without metrics or a transform, both getters return null; so does a null font.
  d.has_metrics = false;
  d.has_xform = false;
  font_object bare(d);
  EXPECT_EQ(FONTOBJ_pifi(&bare), nullptr);
  EXPECT_EQ(FONTOBJ_pxoGetXform(&bare), nullptr);
  EXPECT_EQ(FONTOBJ_pifi(nullptr), nullptr);
}

TEST(XformObject, KindsOfTransform) {
  const struct {
    XFORML m;
    ULONG kind;
  } cases[] = {
      {{1, 0, 0, 1, 0, 0}, GX_IDENTITY},
      {{1, 0, 0, 1, 5, 0}, GX_OFFSET},
      {{2, 0, 0, 3, 0, 0}, GX_SCALE},
      {{2, 0, 0, 3, 1, 1}, GX_SCALE},
      {{0, 1, -1, 0, 0, 0}, GX_GENERAL},
  };
  // Only a translation gives GX_OFFSET. A diagonal other than 1 gives GX_SCALE even with a
  // translation. A 90-degree rotation gives GX_GENERAL. The matrix comes back byte for byte.
  for (const auto& c : cases) {
    xform_object x(c.m);
    XFORML got{};
    EXPECT_EQ(XFORMOBJ_iGetXform(&x, &got), c.kind);
    EXPECT_EQ(std::memcmp(&got, &c.m, sizeof got), 0);
  }
}

// With the matrix {2,1,-1,3,10,-4}, the point (1,2) gives x' = 2 - 2 + 10 = 10 and y' = 1 + 6 - 4
// = 3. LTOFX multiplies that by 16 to give (160, 48), and the inverse modes lead back to (1,2).
TEST(XformObject, ApplyInEveryMode) {
  // x' = 2x - y + 10, y' = x + 3y - 4 (invertible).
  xform_object x(XFORML{2, 1, -1, 3, 10, -4});
  const struct {
    ULONG mode;
    LONG in[2];
    LONG out[2];
  } cases[] = {
      {XF_LTOL, {1, 2}, {10, 3}},
      {XF_LTOFX, {1, 2}, {160, 48}},
      {XF_INV_LTOL, {10, 3}, {1, 2}},
      {XF_INV_FXTOL, {160, 48}, {1, 2}},
  };
  for (const auto& c : cases) {
    LONG out[2] = {-99, -99};
    ASSERT_TRUE(XFORMOBJ_bApplyXform(&x, c.mode, 1, const_cast<LONG*>(c.in), out)) << c.mode;
    EXPECT_EQ(out[0], c.out[0]) << c.mode;
    EXPECT_EQ(out[1], c.out[1]) << c.mode;
  }
  // In place, several points.
  LONG pts[4] = {0, 0, 1, 2};
  // Input and output may be the same array. (0,0) becomes the offset (10,-4), and (1,2) becomes
  // (10,3).
  ASSERT_TRUE(XFORMOBJ_bApplyXform(&x, XF_LTOL, 2, pts, pts));
  EXPECT_EQ(pts[0], 10);
  EXPECT_EQ(pts[1], -4);
  EXPECT_EQ(pts[2], 10);
  EXPECT_EQ(pts[3], 3);
}

// The singular matrix has determinant 1*4 - 2*2 = 0, so it cannot be inverted. Under the huge
// matrix, the point (1,1) maps to 1e9, which still fits in a LONG, but (1000,1000) overflows. So a
// failure on the second point must leave the first unwritten too.
TEST(XformObject, FailuresWriteNothing) {
  xform_object singular(XFORML{1, 2, 2, 4, 0, 0});
  xform_object huge(XFORML{1e9f, 0, 0, 1e9f, 0, 0});
  LONG in[4] = {1, 1, 1000, 1000};
  const struct {
    xform_object* x;
    ULONG mode;
  } cases[] = {
      {&singular, XF_INV_LTOL}, {&singular, XF_INV_FXTOL}, {&huge, XF_LTOL}, {&huge, XF_LTOFX}, {&huge, 4},
  };
  for (const auto& c : cases) {
    LONG out[4] = {7, 7, 7, 7};
    EXPECT_FALSE(XFORMOBJ_bApplyXform(c.x, c.mode, 2, in, out)) << c.mode;
    for (LONG v : out) EXPECT_EQ(v, 7);
  }
  EXPECT_FALSE(XFORMOBJ_bApplyXform(nullptr, XF_LTOL, 1, in, in));
}

// Results put red in the low byte and blue in the high byte. A table index past the end, 2 or
// 0xFFFFFFFF, gives 0xFFFFFFFF. bgr swaps the outer bytes, so 0x112233 becomes 0x332211. For
// bitfields, 0x4210 has 16 in each 5-bit field and comes out as 0x84 in each byte, while a full
// field of 31 comes out as 0xFF.
TEST(XlateObject, TranslationsToDeviceColours) {
  auto table = xlate_object::table({0x0000FF, 0x00FF00});
  auto bgr = xlate_object::bgr();
  auto rgb555 = xlate_object::bitfields(0x7C00, 0x03E0, 0x001F);
  auto rgb565 = xlate_object::bitfields(0xF800, 0x07E0, 0x001F);
  auto trivial = xlate_object::trivial();
  const struct {
    XLATEOBJ* x;
    ULONG in;
    ULONG out;
  } cases[] = {
      {table.get(), 0, 0x0000FF},     {table.get(), 1, 0x00FF00},  {table.get(), 2, 0xFFFFFFFF},
      {table.get(), 0xFFFFFFFF, 0xFFFFFFFF},
      {bgr.get(), 0x112233, 0x332211}, {bgr.get(), 0xFF0000, 0x0000FF},
      {rgb555.get(), 0x7C00, 0x0000FF}, {rgb555.get(), 0x001F, 0xFF0000}, {rgb555.get(), 0x7FFF, 0xFFFFFF},
      {rgb555.get(), 0x4210, 0x848484},
      {rgb565.get(), 0x07E0, 0x00FF00}, {rgb565.get(), 0xF800, 0x0000FF},
      {trivial.get(), 0x123456, 0x123456},
  };
  for (const auto& c : cases) EXPECT_EQ(XLATEOBJ_iXlate(c.x, c.in), c.out) << std::hex << c.in;
  EXPECT_EQ(table->cEntries, 2u);
  EXPECT_EQ(table->pulXlate[1], 0x00FF00u);
  EXPECT_EQ(table->iSrcType, PAL_INDEXED);
}

TEST(BrushObject, SolidPatternAndNone) {
  // A solid brush answers its colour. A pattern brush, or a null one, answers 0xFFFFFFFF, and a
  // pattern brush has no realized brush yet.
  BRUSHOBJ solid = quillon::solid_brush(0x0000FF);
  BRUSHOBJ pattern = quillon::pattern_brush();
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(&solid), 0x0000FFu);
  EXPECT_EQ(solid.iSolidColor, 0x0000FFu);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(&pattern), 0xFFFFFFFFu);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(&pattern), nullptr);
}

TEST(LineAttributes, CopiesKeepTheirOwnStyle) {
  quillon::line_attributes a;
  a.fl = LA_GEOMETRIC;
  a.set_style({3.5f, 1.0f});
  // The copy keeps its own two entries after the source's style is cleared. set_style adds
  // LA_STYLED to fl, and an empty style leaves a count of 0 and a null pointer.
  quillon::line_attributes b = a;
  a.set_style({});
  ASSERT_EQ(b.cstyle, 2u);
  EXPECT_NE(b.pstyle, nullptr);
  EXPECT_EQ(b.pstyle[0].e, 3.5f);
  EXPECT_EQ(b.fl, LA_GEOMETRIC | LA_STYLED);
  EXPECT_EQ(a.cstyle, 0u);
  EXPECT_EQ(a.pstyle, nullptr);

  quillon::line_attributes cosmetic;
  // Without LA_GEOMETRIC the entries are stored as LONG in .l. 2.6 rounds to 3, and the
  // out-of-range values clamp to the LONG maximum and minimum.
  cosmetic.set_style({2.6f, 1e30f, -1e30f});
  ASSERT_EQ(cosmetic.cstyle, 3u);
  EXPECT_EQ(cosmetic.pstyle[0].l, 3);
  EXPECT_EQ(cosmetic.pstyle[1].l, 0x7FFFFFFF);
  EXPECT_EQ(cosmetic.pstyle[2].l, LONG(-0x7FFFFFFF - 1));
}

}  // namespace
