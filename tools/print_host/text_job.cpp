#include "text_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codepage.h"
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

monospace_face realise_monospace_face(const page_geometry& page, double points, const char* face) {
  monospace_face m;
  font_description& d = m.font;
  const int face_length = int(strnlen(face, LF_FACESIZE));
  d.family.resize(size_t(std::max(0, MultiByteToWideChar(GetACP(), 0, face, face_length, nullptr, 0))));
  MultiByteToWideChar(GetACP(), 0, face, face_length, d.family.data(), int(d.family.size()));
  d.style = u"Regular";
  d.resolution = SIZEL{page.dpi_x, page.dpi_y};
  d.point_size = ULONG(points);
  int advance_units = 1229, ascent_units = 1705, descent_units = 615;

  std::vector<uint8_t> program = installed_font_program(face);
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

bool decode_text_file(const std::string& bytes, std::u16string& text, std::string& error) {
  text.clear();
  auto starts_with = [&bytes](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
  const bool utf16 = starts_with("\xFF\xFE") || starts_with("\xFE\xFF");
  if (!utf16 && bytes.find('\0') != std::string::npos) {
    error = "this is not a text file (it holds NUL bytes)";
    return false;
  }
  if (utf16) {
    const bool big_endian = bytes[0] == '\xFE';
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const unsigned first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
      text.push_back(char16_t(big_endian ? first << 8 | second : second << 8 | first));
    }
    if (bytes.size() % 2) text.push_back(u'\uFFFD');  // a unit cut off at the end
  } else if (starts_with("\xEF\xBB\xBF")) {
    text = utf16_from_utf8(std::string_view(bytes).substr(3));
  } else if (is_utf8(bytes)) {
    text = utf16_from_utf8(bytes);
  } else {
    text = utf16_from_utf8(ansi_to_utf8(bytes));
  }
  if (text.find(u'\0') != std::u16string::npos) {
    text.clear();
    error = "this is not a text file (it holds NUL bytes)";
    return false;
  }
  return true;
}

namespace {

// A character of the wide East Asian forms (ideographs, kana, Hangul, full-width forms): two
// columns of a monospace line.
bool is_wide(char16_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

size_t columns_of(char16_t c) { return is_wide(c) ? 2 : 1; }

// Fontconfig's language of a Chinese, Japanese or Korean code page; none for any other.
const char* language_of_code_page(UINT code_page) {
  switch (code_page) {
    case 932: return "ja";
    case 936: return "zh-cn";
    case 949: return "ko";
    case 950: return "zh-tw";
    default: return nullptr;
  }
}

}  // namespace

std::string text_face_for(const std::u16string& text) {
  const char* language = language_of_code_page(GetACP());
  if (!language || std::none_of(text.begin(), text.end(), is_wide)) return default_text_face;
  std::string face = face_for_language(language);
  return face.empty() ? default_text_face : face;
}

namespace {

// The characters of one printed line.
struct line_text {
  std::u16string text;
  size_t columns = 0;  // columns the text takes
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
    // A line too full for the character wraps first (a line takes at least one character);
    // new_line() may move the lines, so the line is looked up each time.
    auto put = [&](char16_t unit) {
      const size_t width = columns_of(unit);
      if (lines.back().columns + width > columns && lines.back().columns > 0) new_line();
      lines.back().text.push_back(unit);
      lines.back().columns += width;
    };
    if (c == u'\t') {
      size_t spaces = tab_columns - lines.back().columns % tab_columns;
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
  std::u16string text;
  return decode_text_file(content, text, error) && make_text_job(text, page, out, error);
}

bool make_text_job(const std::u16string& text, const page_geometry& page, job& out, std::string& error) {
  if (text.find(u'\0') != std::u16string::npos) {
    error = "this is not a text file (it holds NUL bytes)";
    return false;
  }
  out = job{};
  monospace_face face = realise_monospace_face(page, body_points, text_face_for(text).c_str());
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

  std::vector<line_text> lines = printed_lines(text, columns);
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
    LONG column = 0;
    bool fixed_pitch = true;
    for (size_t i = 0; i < n; ++i) {
      char16_t c = t.text[i];
      HGLYPH g = face.glyph_of_bmp.empty() ? HGLYPH(c) : face.glyph_of_bmp[c];
      t.glyphs.push_back(GLYPHPOS{g, nullptr, POINTL{margin_x + column * face.advance, baseline}});
      column += LONG(columns_of(c));
      fixed_pitch = fixed_pitch && columns_of(c) == 1;
    }
    // Glyphs one advance apart come at a fixed pitch; wide ones break it.
    t.accel = fixed_pitch ? SO_HORIZONTAL | SO_FLAG_DEFAULT_PLACEMENT : SO_HORIZONTAL;
    t.char_inc = fixed_pitch ? ULONG(face.advance) : 0;
    t.background = RECTL{margin_x, baseline - face.ascent, margin_x + column * face.advance, baseline + face.descent};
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
