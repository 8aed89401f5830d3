#include "text_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi_fonts.h"
#include "fonts/truetype_reader.h"

namespace quillon::print_host {

namespace {

constexpr double body_points = 10;   // the face's size
constexpr double line_points = 12;   // baseline to baseline
constexpr double margin_inches = 0.5;
constexpr int tab_columns = 8;

LONG to_pixels(double points, LONG dpi) { return LONG(std::lround(points * dpi / 72.0)); }

// The installed font program of a face, whole; empty when the face does not resolve.
std::vector<uint8_t> installed_font_program(const char* face) {
  LOGFONTA lf{};
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  lf.lfWeight = FW_NORMAL;
  HFONT font = CreateFontIndirectA(&lf);
  if (!font) return {};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  std::vector<uint8_t> data;
  DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
  if (size != GDI_ERROR && size > 0) {
    data.resize(size);
    if (GetFontData(dc, 0, 0, data.data(), size) != size) data.clear();
  }
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return data;
}

}  // namespace

monospace_face realise_monospace_face(const page_geometry& page, double points) {
  monospace_face m;
  font_description& d = m.font;
  d.family = u"Courier New";
  d.style = u"Regular";
  d.resolution = SIZEL{page.dpi_x, page.dpi_y};
  d.point_size = ULONG(points);
  int advance_units = 1229, ascent_units = 1705, descent_units = 615;

  std::vector<uint8_t> program = installed_font_program("Courier New");
  sfnt_reader r;
  if (!program.empty() && parse_sfnt(program.data(), program.size(), r) && r.head.units_per_em > 0 &&
      r.head.units_per_em <= 16384) {
    d.units_per_em = FWORD(r.head.units_per_em);
    ascent_units = r.os2.us_win_ascent ? r.os2.us_win_ascent : r.hhea.ascender;
    descent_units = r.os2.us_win_descent ? r.os2.us_win_descent : -r.hhea.descender;
    int space = r.has_win_cmap ? win_cmap_glyph(r, ' ') : -1;
    const std::vector<uint16_t>& widths = r.hmtx.advance_width;
    if (!widths.empty()) {
      size_t g = space > 0 ? std::min<size_t>(size_t(space), widths.size() - 1) : 0;
      advance_units = widths[g] ? widths[g] : r.hhea.advance_width_max;
    }
    if (r.os2.us_weight_class) d.weight = r.os2.us_weight_class;
    if (r.has_win_cmap) {
      m.glyph_of_bmp.assign(0x10000, 0);
      for (uint32_t c = 0x20; c < 0x10000; ++c) {
        int g = cmap4_glyph(r.win_cmap, c, false);
        m.glyph_of_bmp[c] = uint16_t(g > 0 ? g : 0);
      }
    }
  } else {
    d.units_per_em = 2048;
  }
  d.ascender = FWORD(std::clamp(ascent_units, 0, 32767));
  d.descender = FWORD(std::clamp(descent_units, 0, 32767));
  d.average_width = d.max_advance = FWORD(std::clamp(advance_units, 1, 32767));

  // The em in device pixels across and down; the transform takes font units to them.
  double em_x = points * page.dpi_x / 72.0, em_y = points * page.dpi_y / 72.0;
  d.xform = XFORML{float(em_x / d.units_per_em), 0, 0, float(em_y / d.units_per_em), 0, 0};
  m.advance = std::max<LONG>(1, LONG(std::lround(d.average_width * em_x / d.units_per_em)));
  m.ascent = LONG(std::lround(d.ascender * em_y / d.units_per_em));
  m.descent = LONG(std::lround(d.descender * em_y / d.units_per_em));
  return m;
}

namespace {

// The characters of one printed line.
struct line_text {
  std::u16string text;
  bool page_break_before = false;
};

// Splits the text into printed lines: tabs expanded, control characters dropped, characters
// outside the basic plane shown as U+FFFD, long lines wrapped at `columns`.
std::vector<line_text> printed_lines(const std::u16string& text, size_t columns) {
  std::vector<line_text> lines(1);
  bool pending_break = false;
  auto new_line = [&]() {
    lines.push_back(line_text{});
    if (pending_break) lines.back().page_break_before = true;
    pending_break = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\n') {
      new_line();
      continue;
    }
    if (c == u'\f') {
      pending_break = true;
      new_line();
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      c = 0xFFFD;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    // A full line wraps first; new_line() may move the lines, so the line is looked up each time.
    auto put = [&](char16_t unit) {
      if (lines.back().text.size() >= columns) new_line();
      lines.back().text.push_back(unit);
    };
    if (c == u'\t') {
      size_t spaces = tab_columns - lines.back().text.size() % tab_columns;
      for (size_t k = 0; k < spaces; ++k) put(u' ');
      continue;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
    put(c);
  }
  // A final line break or form feed ends the last line or page; it does not start an empty one.
  if (lines.size() > 1 && lines.back().text.empty()) lines.pop_back();
  return lines;
}

}  // namespace

bool make_text_job(const std::string& content, const page_geometry& page, job& out, std::string& error) {
  if (content.size() > max_text_file_bytes) {
    error = "the text is larger than " + std::to_string(max_text_file_bytes >> 20) + " MB";
    return false;
  }
  if (content.find('\0') != std::string::npos) {
    error = "this is not a text file (it holds NUL bytes)";
    return false;
  }
  out = job{};
  monospace_face face = realise_monospace_face(page, body_points);
  LONG margin_x = LONG(std::lround(margin_inches * page.dpi_x));
  LONG margin_y = LONG(std::lround(margin_inches * page.dpi_y));
  if (page.width <= 2 * margin_x) margin_x = 0;
  if (page.height <= 2 * margin_y) margin_y = 0;
  LONG line_height = std::max<LONG>(1, to_pixels(line_points, page.dpi_y));
  size_t columns = size_t(std::max<LONG>(1, (page.width - 2 * margin_x) / face.advance));
  size_t rows = size_t(std::max<LONG>(1, (page.height - 2 * margin_y) / line_height));

  out.fonts.push_back(face.font);
  clip_desc page_clip;
  out.clips.push_back(page_clip);
  out.brushes.push_back(solid_brush(0x000000));

  std::vector<line_text> lines = printed_lines(utf16_from_utf8(content), columns);
  size_t row = 0;
  auto step = [](step_kind k) {
    job_step s;
    s.kind = k;
    return s;
  };
  out.steps.push_back(step(step_kind::page));
  for (const line_text& l : lines) {
    if (row >= rows || (l.page_break_before && row > 0)) {
      out.steps.push_back(step(step_kind::end_page));
      out.steps.push_back(step(step_kind::page));
      row = 0;
    }
    size_t end = l.text.find_last_not_of(u' ');
    size_t n = end == std::u16string::npos ? 0 : end + 1;
    LONG baseline = margin_y + face.ascent + LONG(row) * line_height;
    ++row;
    if (n == 0) continue;
    text_desc t;
    t.text = l.text.substr(0, n);
    for (size_t i = 0; i < n; ++i) {
      char16_t c = t.text[i];
      HGLYPH g = face.glyph_of_bmp.empty() ? HGLYPH(c) : face.glyph_of_bmp[c];
      t.glyphs.push_back(GLYPHPOS{g, nullptr, POINTL{margin_x + LONG(i) * face.advance, baseline}});
    }
    t.accel = SO_HORIZONTAL | SO_FLAG_DEFAULT_PLACEMENT;
    t.char_inc = ULONG(face.advance);
    t.background = RECTL{margin_x, baseline - face.ascent, margin_x + LONG(n) * face.advance, baseline + face.descent};
    out.texts.push_back(std::move(t));
    job_step s = step(step_kind::text_out);
    s.text = int(out.texts.size() - 1);
    s.font = 0;
    s.clip = 0;
    s.brush = 0;
    out.steps.push_back(s);
  }
  out.steps.push_back(step(step_kind::end_page));
  return true;
}

}  // namespace quillon::print_host
