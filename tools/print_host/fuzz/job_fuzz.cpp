// Fuzz target: reads any text as a recorded job; a job that parses has its objects built and
// enumerated as a driver would. Whatever the text, neither may crash, overrun or run away.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "job.h"

using namespace quillon;
using namespace quillon::print_host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  job j;
  std::string error;
  if (!parse_job(std::string(reinterpret_cast<const char*>(data), size), j, error)) return 0;
  for (const std::vector<path_record>& records : j.paths) {
    path_object p(records);
    PATHDATA pd;
    PATHOBJ_vEnumStart(&p);
    while (PATHOBJ_bEnum(&p, &pd)) {
    }
  }
  for (const clip_desc& c : j.clips) {
    std::unique_ptr<clip_object> clip = c.complexity == DC_COMPLEX ? clip_object::region(c.rects)
                                        : c.rects.empty()          ? clip_object::trivial(RECTL{0, 0, 10, 10})
                                                                   : clip_object::rectangle(c.rects[0]);
    ULONG buffer[9];
    CLIPOBJ_cEnumStart(clip.get(), FALSE, CT_RECTANGLES, CD_LEFTUP, 0);
    while (CLIPOBJ_bEnum(clip.get(), sizeof buffer, buffer)) {
    }
  }
  for (const text_desc& t : j.texts) {
    auto s = string_object::make(t.text, t.glyphs, t.positions_visible, t.batch);
    if (!s) __builtin_trap();  // the parser checked the counts
    ULONG n;
    GLYPHPOS* g;
    while (STROBJ_bEnum(s.get(), &n, &g)) {
    }
  }
  for (const font_description& f : j.fonts) {
    font_object font(f);
    POINTL em{0, f.units_per_em};
    POINTFIX out;
    if (XFORMOBJ* x = FONTOBJ_pxoGetXform(&font)) XFORMOBJ_bApplyXform(x, XF_LTOFX, 1, &em, &out);
  }
  for (const bitmap_desc& b : j.bitmaps) {
    auto s = surface_object::bitmap(b.format, b.width, b.height, b.top_down);
    if (!s) continue;
    for (LONG y = 0; y < b.height; ++y) {
      if (s->row_bytes() != b.row_bytes) __builtin_trap();
      std::memcpy(s->row(y), b.pixels.data() + size_t(y) * b.row_bytes, b.row_bytes);
    }
  }
  return 0;
}
