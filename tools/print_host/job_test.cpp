/*
 * Tests the recorded-job reader, its page and band nesting checks and the UTF-8/UTF-16
 * conversions. The helpers parsed and parse_error wrap parse_job in gtest expectations, so a case
 * that parses when it should fail, or fails when it should parse, reports its text or its error
 * message. The cases check a sample file from the job corpus, objects traced from single lines,
 * exact error messages, the order of pages, bands and calls, and how malformed UTF-8 and a lone
 * surrogate become U+FFFD.
 */
#include "job.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace quillon;
using namespace quillon::print_host;

// Expects the text to parse and prints the error if it does not; the job is still returned, so the
// caller's later checks run and report too.
job parsed(const std::string& text) {
  job j;
  std::string error;
  EXPECT_TRUE(parse_job(text, j, error)) << error;
  return j;
}

// Expects the text to be refused, printing the text if it parses, and returns the message so that
// a case can compare it in full.
std::string parse_error(const std::string& text) {
  job j;
  std::string error;
  EXPECT_FALSE(parse_job(text, j, error)) << text;
  return error;
}

// QUILLON_JOB_CORPUS is a string-literal macro joined to the file name; a missing file leaves the
// text empty, and parse_job then refuses it for lacking the first line.
TEST(RecordedJob, SampleWithEveryCallParses) {
  std::ifstream in(QUILLON_JOB_CORPUS "/every-call.qjob");
  std::stringstream text;
  text << in.rdbuf();
  job j = parsed(text.str());
  EXPECT_EQ(j.document_name, "Every call");
  EXPECT_EQ(j.devmode.paper, 9);
  EXPECT_EQ(j.paths.size(), 3u);
  EXPECT_EQ(j.clips.size(), 3u);
  EXPECT_EQ(j.fonts.size(), 2u);
  EXPECT_EQ(j.texts.size(), 2u);
  EXPECT_EQ(j.bitmaps.size(), 5u);
  EXPECT_EQ(j.xlates.size(), 4u);
  std::vector<step_kind> kinds;
  for (const job_step& s : j.steps) kinds.push_back(s.kind);
  using k = step_kind;
  // The first page is unbanded and holds every drawing call. The second page is banded, each of
  // its two bands followed by one call.
  EXPECT_EQ(kinds, (std::vector<step_kind>{k::page, k::fill_path, k::stroke_path, k::stroke_fill_path, k::text_out,
                                           k::text_out, k::bit_blt, k::bit_blt, k::stretch_blt, k::stretch_blt_rop,
                                           k::copy_bits, k::copy_bits, k::end_page, k::page, k::band, k::fill_path,
                                           k::band, k::copy_bits, k::end_page}));
  // Index 11 is the first page's second copybits, whose source is the device surface itself
  // ("page").
  EXPECT_EQ(j.steps[11].source, PAGE_SURFACE);
  // Index 16 is the second band line of the banded page, which reports its origin at y = 1000.
  EXPECT_EQ(j.steps[16].band.y, 1000);
}

// With split=4, the five line points after M make two records: the start point and four points,
// then one point with the subpath's end and close. "0.5 -0.5" becomes 8 and -8 in 28.4 (0.5 × 16),
// and the curve's last x is 3 × 16 = 48. The text's second glyph is at (10+7, 20+1). EM 50 over
// 1000 units gives eM22 0.05, and scalex=2 gives eM11 0.1. Three 4-bit pixels pack into two bytes
// a row.
TEST(RecordedJob, ObjectsHoldWhatTheLinesSay) {
  job j = parsed(
      "qjob 1\n"
      "path p split=4 M 0 0 L 1 0 2 0 3 0 4 0 5 0 Z M 0.5 -0.5 C 1 1 2 2 3 3\n"
      "rawpath r [BZ 0 0 1 1] [- 2 2] [EC]\n"
      "text t \"ab\" 10 20 step=7,1 enum=1 glyphs=5,6\n"
      "font f \"Face\" 50 units=1000 scalex=2 sim=italic\n"
      "bitmap b 4 3 2 bottomup 12F0 3400\n"
      "xlate x bitfields 0xF800 0x07E0 0x001F\n"
      "line l geometric alternate width=2.5 style=3,1\n"
      "clip c complex 0 0 1 1 5 5 6 6\n");
  ASSERT_EQ(j.paths.size(), 2u);
  const std::vector<path_record>& p = j.paths[0];
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].flags, PD_BEGINSUBPATH);
  // The fifth line point does not fit and opens the next record.
  EXPECT_EQ(p[0].points.size(), 5u);  // the start point and four lines
  EXPECT_EQ(p[1].flags, PD_ENDSUBPATH | PD_CLOSEFIGURE);
  EXPECT_EQ(p[1].points.size(), 1u);
  EXPECT_EQ(p[2].flags, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_BEZIERS);
  EXPECT_EQ(p[2].points[0].x, 8);
  EXPECT_EQ(p[2].points[0].y, -8);
  EXPECT_EQ(p[2].points[3].x, 48);
  const std::vector<path_record>& r = j.paths[1];
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].flags, PD_BEGINSUBPATH | PD_BEZIERS);
  // "-" stands for no flags, and a record given no points, such as [EC], holds none.
  EXPECT_EQ(r[1].flags, 0u);
  EXPECT_EQ(r[2].flags, PD_ENDSUBPATH | PD_CLOSEFIGURE);
  EXPECT_TRUE(r[2].points.empty());

  const text_desc& t = j.texts[0];
  ASSERT_EQ(t.glyphs.size(), 2u);
  EXPECT_EQ(t.glyphs[1].ptl.x, 17);
  EXPECT_EQ(t.glyphs[1].ptl.y, 21);
  EXPECT_EQ(t.glyphs[1].hg, 6u);
  // enum=1 leaves pgp none, so the positions are handed out through STROBJ_bEnum one at a time.
  EXPECT_FALSE(t.positions_visible);
  EXPECT_EQ(t.batch, 1u);

  const font_description& f = j.fonts[0];
  EXPECT_EQ(f.units_per_em, 1000);
  EXPECT_FLOAT_EQ(f.xform.eM22, 0.05f);
  EXPECT_FLOAT_EQ(f.xform.eM11, 0.1f);
  EXPECT_EQ(f.type, FO_TYPE_TRUETYPE | FO_SIM_ITALIC);

  const bitmap_desc& b = j.bitmaps[0];
  EXPECT_EQ(b.format, BMF_4BPP);
  // bottomup only clears top_down; the rows stay stored in the order written, top row first.
  EXPECT_FALSE(b.top_down);
  EXPECT_EQ(b.row_bytes, 2u);
  EXPECT_EQ(b.pixels, (std::vector<BYTE>{0x12, 0xF0, 0x34, 0x00}));

  EXPECT_EQ(j.xlates[0].kind, xlate_desc::bitfields);
  EXPECT_EQ(j.xlates[0].masks[1], 0x07E0u);
  // A style list adds LA_STYLED to the written flags, and its two entries give cstyle 2.
  EXPECT_EQ(j.lines[0].fl, LA_GEOMETRIC | LA_ALTERNATE | LA_STYLED);
  EXPECT_FLOAT_EQ(j.lines[0].elWidth.e, 2.5f);
  EXPECT_EQ(j.lines[0].cstyle, 2u);
  EXPECT_EQ(j.clips[0].rects.size(), 2u);
}

// "document none" counts as a name given, yet leaves the name empty. The second brush b replaces
// the first for the fillpath after it.
TEST(RecordedJob, DocumentNoneAndLaterDefinitions) {
  job j = parsed(
      "qjob 1\ndocument none\nbrush b solid 0x0000FF\nbrush b solid 0x00FF00\npath p M 0 0 L 1 1\n"
      "page\nfillpath p brush=b\nendpage\n");
  EXPECT_TRUE(j.name_given);
  EXPECT_FALSE(j.document_name);
  ASSERT_EQ(j.steps.size(), 3u);
  EXPECT_EQ(j.brushes[size_t(j.steps[1].brush)].iSolidColor, 0x00FF00u);
}

TEST(RecordedJob, MalformedLinesNameTheLineAndTheFault) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "line 1: a recorded job starts with the line 'qjob 1'"},
      {"qjob 2\n", "line 1: a recorded job starts with the line 'qjob 1'"},
      {"qjob 1\nfrobnicate\n", "line 2: unknown line 'frobnicate'"},
      {"qjob 1\nmix=1\n", "line 2: a line starts with what it is (page, path, fillpath, ...)"},
      {"qjob 1\nbrush b solid 0x1000000\n", "line 2: colour '0x1000000' is not a 0x00BBGGRR word"},
      {"qjob 1\nbrush b solid red\n", "line 2: bad colour 'red'"},
      {"qjob 1\npath p M 0 0 L\n", "line 2: L takes at least one point"},
      {"qjob 1\npath p M 0 0 C 1 1 2 2\n", "line 2: C takes three points a curve"},
      {"qjob 1\npath p M 0 0 L 200000000 0\n", "line 2: coordinate '200000000' is out of range"},
      {"qjob 1\npath p M 0 0 Q 1 1\n", "line 2: unknown path segment 'Q' (M, L, C or Z)"},
      {"qjob 1\nrawpath p [BX 0 0]\n", "line 2: bad record flags 'BX' (letters B E C Z, or -)"},
      {"qjob 1\nrawpath p [B 0 0\n", "line 2: a raw record is not closed with ']'"},
      {"qjob 1\ntext t \"abc\" 0 0 1 1\n", "line 2: the string has 3 units but 2 positions"},
      {"qjob 1\ntext t \"a\\q\" 0 0\n", "line 2: unknown escape \\q"},
      {"qjob 1\ntext t \"abc 0 0\n", "line 2: a quoted string is not closed"},
      {"qjob 1\nbitmap b 8 2 2 0001\n", "line 2: the bitmap has 2 rows but 1 are given"},
      {"qjob 1\nbitmap b 8 2 1 000\n", "line 2: row 1 has 3 digits, not 4"},
      {"qjob 1\nbitmap b 8 2 1 00GG\n", "line 2: row 1 is not hexadecimal"},
      {"qjob 1\nbitmap b 2 2 1 00\n", "line 2: bits per pixel '2' (1, 4, 8, 16, 24 or 32)"},
      {"qjob 1\nbitmap b 32 100000 100000 00\n", "line 2: the bitmap is too large"},
      {"qjob 1\nclip c rect 0 0 1\n", "line 2: a clip rectangle takes four numbers L T R B"},
      {"qjob 1\npage\nfillpath p\nendpage\n", "line 3: no path named 'p'"},
      {"qjob 1\nbrush p pattern\npage\nfillpath p\nendpage\n", "line 4: 'p' is a brush, not a path"},
      {"qjob 1\npath p M 0 0\npage\nfillpath p colour=1\nendpage\n", "line 4: unknown option 'colour' for 'fillpath'"},
      {"qjob 1\npath p M 0 0\npage\nfillpath p mix=1 mix=2\nendpage\n", "line 4: option 'mix' given twice"},
      {"qjob 1\npage\nendpage\ndocument \"x\"\n", "line 4: 'document' must come before the first page"},
      {"qjob 1\ndevmode paper=40000\n", "line 2: paper '40000' is out of range"},
      {"qjob 1\nfont f \"F\" 0\n", "line 2: em height '0' is out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// Nesting faults come from parse_job itself, so a job it accepts already has pages and bands in
// order. The last call shows what is accepted: a banded page whose calls follow its first band,
// then a page without bands.
TEST(RecordedJob, PagesBandsAndCallsMustNest) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"qjob 1\npage\n", "line 2: the page has no endpage"},
      {"qjob 1\nendpage\n", "line 2: endpage without a page"},
      {"qjob 1\npage\npage\n", "line 3: a page begins before the last one ended (endpage)"},
      {"qjob 1\nband 0 0\n", "line 2: a band outside a page"},
      {"qjob 1\npath p M 0 0\nfillpath p\n", "line 3: a drawing call outside a page"},
      {"qjob 1\npath p M 0 0\npage\nfillpath p\nband 0 0\nendpage\n",
       "line 4: a drawing call before the first band of a banded page"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
  parsed("qjob 1\npath p M 0 0\npage\nband 0 0\nfillpath p\nband 0 100\nendpage\npage\nendpage\n");
}

// Each byte of a cut-short or overlong sequence and each byte of an encoded surrogate becomes one
// U+FFFD, and so does an embedded NUL byte. A lone UTF-16 surrogate becomes the three UTF-8 bytes
// of U+FFFD.
TEST(Utf, ConversionsAndMalformedSequences) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\uFFFD"},                  // cut short
      {"\xE2\x82", u"\uFFFD\uFFFD"},        // cut short: each byte replaced
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {std::string("a\0b", 3), u"a\uFFFDb"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.utf8;
  EXPECT_EQ(utf8_from_utf16(u"\u00E9\U0001F600x"), "\xC3\xA9\xF0\x9F\x98\x80x");
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
