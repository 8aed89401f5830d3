#include "text_job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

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

struct glyph_map {
  cmap_format4 cmap;                 // the face's Windows character map
  std::vector<std::int32_t> glyph;   // glyph index of each BMP character, -1 until it is looked up
  size_t looked_up = 0;
};

HGLYPH monospace_face::glyph_of(char16_t c) const {
  if (!glyphs) return HGLYPH(c);
  glyph_map& m = *glyphs;
  if (c < 0x20) return 0;
  std::int32_t& g = m.glyph[c];
  if (g < 0) {
    g = std::max(0, cmap4_glyph(m.cmap, c, false));
    ++m.looked_up;
  }
  return HGLYPH(g);
}

size_t monospace_face::looked_up() const { return glyphs ? glyphs->looked_up : 0; }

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
      // Characters are looked up as they are drawn: a page uses a few dozen of the 65,536.
      m.glyphs = std::make_shared<glyph_map>();
      m.glyphs->cmap = std::move(r.win_cmap);
      m.glyphs->glyph.assign(0x10000, -1);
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

constexpr char not_text_error[] = "this is not a text file (it holds NUL bytes)";
constexpr size_t read_block = 64 << 10;     // bytes read at a time
constexpr size_t longest_piece = 1 << 20;   // bytes of a piece without a place to cut it

enum class text_encoding { utf8, utf16_le, utf16_be, ansi };

}  // namespace

// A text's bytes into characters a piece at a time. A piece ends where a character ends: after a
// byte below "0", which in UTF-8 and in every ANSI code page is a character of its own (never
// part of a longer one), or for UTF-16 after a whole unit that starts no surrogate pair; so the
// pieces decode to what the whole text would.
class text_decoder {
 public:
  explicit text_decoder(std::istream& in) : in_(in) {}

  // Reads the text through: its encoding, and that it holds no NUL; with `wide_wanted`, whether
  // it holds characters of the wide forms. Then starts it again for next().
  bool scan(bool wide_wanted, std::string& error) {
    char mark[3] = {};
    in_.read(mark, 3);
    const size_t got = size_t(in_.gcount());
    const std::string_view start(mark, got);
    if (start.substr(0, 2) == "\xFF\xFE" || start.substr(0, 2) == "\xFE\xFF") {
      encoding_ = start[0] == '\xFF' ? text_encoding::utf16_le : text_encoding::utf16_be;
      mark_ = 2;
    } else if (start == "\xEF\xBB\xBF") {
      encoding_ = text_encoding::utf8;
      mark_ = 3;
    } else {
      encoding_ = text_encoding::utf8;
      mark_ = 0;
    }
    if (mark_ != 2) {
      // Bytes: no NUL among them; without a mark, UTF-8 when every piece is.
      bool utf8 = true;
      if (!restart(error)) return false;
      std::string bytes;
      while (true) {
        if (!read_piece(bytes, error)) return false;
        if (bytes.empty()) break;
        if (bytes.find('\0') != std::string::npos) return no_text(error);
        utf8 = utf8 && is_utf8(bytes);
      }
      if (!utf8 && mark_ == 0) encoding_ = text_encoding::ansi;
    }
    // The characters: no NUL among them (UTF-16), and the wide ones when asked.
    if (encoding_ == text_encoding::utf16_le || encoding_ == text_encoding::utf16_be || wide_wanted) {
      if (!restart(error)) return false;
      std::u16string piece;
      while (true) {
        if (!next(piece, error)) return false;
        if (piece.empty()) break;
        wide_ = wide_ || std::any_of(piece.begin(), piece.end(), is_wide_char);
      }
    }
    return restart(error);
  }

  // The next characters; empty at the end.
  bool next(std::u16string& piece, std::string& error) {
    piece.clear();
    std::string bytes;
    if (!read_piece(bytes, error)) return false;
    if (encoding_ == text_encoding::utf16_le || encoding_ == text_encoding::utf16_be) {
      const bool big_endian = encoding_ == text_encoding::utf16_be;
      piece.reserve(bytes.size() / 2 + 1);
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        piece.push_back(char16_t(big_endian ? first << 8 | second : second << 8 | first));
      }
      if (bytes.size() % 2) piece.push_back(u'\uFFFD');  // a unit cut off at the end
      if (piece.find(u'\0') != std::u16string::npos) return no_text(error);
      return true;
    }
    if (bytes.find('\0') != std::string::npos) return no_text(error);
    piece = utf16_from_utf8(encoding_ == text_encoding::ansi ? ansi_to_utf8(bytes) : bytes);
    return true;
  }

  bool wide() const { return wide_; }

  // A character of the wide East Asian forms (ideographs, kana, Hangul, full-width forms): two
  // columns of a monospace line.
  static bool is_wide_char(char16_t c) {
    if (c < 0x1100) return false;  // most text
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
  }

 private:
  bool no_text(std::string& error) {
    error = not_text_error;
    return false;
  }

  // Back to the first byte after the byte-order mark.
  bool restart(std::string& error) {
    in_.clear();
    in_.seekg(std::streamoff(mark_));
    carry_.clear();
    ended_ = false;
    if (!in_) {
      error = "cannot read it";
      return false;
    }
    return true;
  }

  // Where a piece of `bytes` may end (see the class): after its last byte below "0", after its last
  // whole UTF-16 unit that starts no pair; 0 when there is no such place.
  size_t cut(const std::string& bytes) const {
    if (encoding_ == text_encoding::utf16_le || encoding_ == text_encoding::utf16_be) {
      size_t end = bytes.size() & ~size_t(1);
      if (end >= 2) {
        const unsigned char high = static_cast<unsigned char>(bytes[encoding_ == text_encoding::utf16_be ? end - 2 : end - 1]);
        if (high >= 0xD8 && high <= 0xDB) end -= 2;
      }
      return end;
    }
    for (size_t i = bytes.size(); i > 0; --i)
      if (static_cast<unsigned char>(bytes[i - 1]) < 0x30) return i;
    return 0;
  }

  // The next piece of bytes, cut where a character ends; empty at the end of the text.
  bool read_piece(std::string& bytes, std::string& error) {
    bytes.clear();
    char block[read_block];
    while (!ended_) {
      in_.read(block, std::streamsize(sizeof block));
      carry_.append(block, size_t(in_.gcount()));
      if (in_.bad()) {
        error = "cannot read it";
        return false;
      }
      if (!in_) {
        ended_ = true;
        break;
      }
      size_t end = cut(carry_);
      if (end == 0 && carry_.size() < longest_piece) continue;
      if (end == 0) end = carry_.size();  // no place to cut in a megabyte: cut it anyway
      bytes.assign(carry_, 0, end);
      carry_.erase(0, end);
      return true;
    }
    bytes.swap(carry_);
    carry_.clear();
    return true;
  }

  std::istream& in_;
  text_encoding encoding_ = text_encoding::utf8;
  size_t mark_ = 0;        // bytes of the byte-order mark
  std::string carry_;      // bytes read and not yet handed out
  bool ended_ = false;     // the stream has no more bytes
  bool wide_ = false;      // wide characters were seen
};

bool decode_text_file(const std::string& bytes, std::u16string& text, std::string& error) {
  text.clear();
  std::istringstream in(bytes);
  text_decoder decoder(in);
  if (!decoder.scan(false, error)) return false;
  std::u16string piece;
  do {
    if (!decoder.next(piece, error)) {
      text.clear();
      return false;
    }
    text += piece;
  } while (!piece.empty());
  return true;
}

namespace {

size_t columns_of(char16_t c) { return text_decoder::is_wide_char(c) ? 2 : 1; }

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

// The face of a text with or without wide characters (see text_face_for).
std::string face_for_text(bool wide) {
  const char* language = language_of_code_page(GetACP());
  if (!language || !wide) return default_text_face;
  std::string face = face_for_language(language);
  return face.empty() ? default_text_face : face;
}

}  // namespace

std::string text_face_for(const std::u16string& text) {
  return face_for_text(std::any_of(text.begin(), text.end(), text_decoder::is_wide_char));
}

text_file::text_file() = default;
text_file::~text_file() = default;

bool text_file::open(const std::string& path, std::string& error) {
  not_text_ = false;
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) {
    error = std::string("cannot open it (") + std::strerror(errno) + ")";
    return false;
  }
  in_ = std::move(file);
  decoder_ = std::make_unique<text_decoder>(*in_);
  if (!decoder_->scan(language_of_code_page(GetACP()) != nullptr, error)) {
    not_text_ = error == not_text_error;
    return false;
  }
  face_ = face_for_text(decoder_->wide());
  return true;
}

bool text_file::next(std::u16string& piece, std::string& error) {
  if (!decoder_) {
    piece.clear();
    return true;
  }
  return decoder_->next(piece, error);
}

namespace {

// The characters of one printed line.
struct line_text {
  std::u16string text;
  size_t columns = 0;  // columns the text takes
  bool page_break_before = false;
};

// Splits characters into printed lines as they come: tabs expanded, control characters dropped,
// characters outside the basic plane shown as U+FFFD, long lines wrapped at `columns`.
class line_splitter {
 public:
  explicit line_splitter(size_t columns) : columns_(columns) {}

  void feed(std::u16string_view text) {
    for (char16_t c : text) {
      if (pending_high_) {
        pending_high_ = false;
        if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the pair is one U+FFFD, put already
      }
      if (c == u'\n') {
        new_line();
        continue;
      }
      if (c == u'\f') {
        pending_break_ = true;
        new_line();
        continue;
      }
      if (c >= 0xD800 && c <= 0xDBFF) pending_high_ = true;
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      if (c == u'\t') {
        size_t spaces = tab_columns - current_.columns % tab_columns;
        for (size_t k = 0; k < spaces; ++k) put(u' ');
        continue;
      }
      if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
      put(c);
    }
  }

  // The text has ended: a final line break or form feed ends the last line or page; it does not
  // start an empty one.
  void finish() {
    if (finished_) return;
    finished_ = true;
    if (lines_made_ == 0 || !current_.text.empty()) ready.push_back(std::move(current_));
  }

  bool finished() const { return finished_; }
  std::deque<line_text> ready;  // lines made and not yet laid out

 private:
  // A line too full for the character wraps first (a line takes at least one character).
  void put(char16_t unit) {
    const size_t width = columns_of(unit);
    if (current_.columns + width > columns_ && current_.columns > 0) new_line();
    current_.text.push_back(unit);
    current_.columns += width;
  }
  void new_line() {
    ready.push_back(std::move(current_));
    ++lines_made_;
    current_ = line_text{};
    current_.page_break_before = pending_break_;
    pending_break_ = false;
  }

  size_t columns_;
  line_text current_;
  size_t lines_made_ = 0;      // lines ended so far
  bool pending_break_ = false;  // a form feed starts the next line's page
  bool pending_high_ = false;   // the last character was a high surrogate
  bool finished_ = false;
};

}  // namespace

struct text_pages::layout {
  monospace_face face;
  source characters;
  LONG margin_x = 0, margin_y = 0, line_height = 1;
  size_t rows = 1;
  line_splitter lines;
  bool face_given = false;  // the first page brought the face

  layout(const page_geometry& page, source from, monospace_face f, size_t columns)
      : face(std::move(f)), characters(std::move(from)), lines(columns) {
    margin_x = LONG(std::lround(margin_inches * page.dpi_x));
    margin_y = LONG(std::lround(margin_inches * page.dpi_y));
    if (page.width <= 2 * margin_x) margin_x = 0;
    if (page.height <= 2 * margin_y) margin_y = 0;
    line_height = std::max<LONG>(1, to_pixels(line_points, page.dpi_y));
    rows = size_t(std::max<LONG>(1, (page.height - 2 * margin_y) / line_height));
  }

  // The next line, or none at the end of the text; false with `error` from the source.
  bool peek(line_text*& line, std::string& error) {
    std::u16string piece;
    while (lines.ready.empty() && !lines.finished()) {
      if (!characters(piece, error)) return false;
      if (piece.empty())
        lines.finish();
      else
        lines.feed(piece);
    }
    line = lines.ready.empty() ? nullptr : &lines.ready.front();
    return true;
  }

  // One DrvTextOut of the line at `row` (its characters are taken); nothing for a blank line.
  void draw(line_text& l, size_t row, job& out) {
    size_t end = l.text.find_last_not_of(u' ');
    size_t n = end == std::u16string::npos ? 0 : end + 1;
    LONG baseline = margin_y + face.ascent + LONG(row) * line_height;
    if (n == 0) return;
    text_desc t;
    t.text = std::move(l.text);
    t.text.resize(n);
    t.glyphs.reserve(n);
    LONG column = 0;
    bool fixed_pitch = true;
    for (size_t i = 0; i < n; ++i) {
      char16_t c = t.text[i];
      t.glyphs.push_back(GLYPHPOS{face.glyph_of(c), nullptr, POINTL{margin_x + column * face.advance, baseline}});
      const size_t width = columns_of(c);
      column += LONG(width);
      fixed_pitch = fixed_pitch && width == 1;
    }
    // Glyphs one advance apart come at a fixed pitch; wide ones break it.
    t.accel = fixed_pitch ? SO_HORIZONTAL | SO_FLAG_DEFAULT_PLACEMENT : SO_HORIZONTAL;
    t.char_inc = fixed_pitch ? ULONG(face.advance) : 0;
    t.background = RECTL{margin_x, baseline - face.ascent, margin_x + column * face.advance, baseline + face.descent};
    out.texts.push_back(std::move(t));
    job_step s;
    s.kind = step_kind::text_out;
    s.text = int(out.texts.size() - 1);
    s.font = 0;
    s.clip = 0;
    s.brush = 0;
    out.steps.push_back(s);
  }
};

namespace {

// Columns of a line on the page in `face`.
size_t columns_on(const page_geometry& page, const monospace_face& face) {
  LONG margin_x = LONG(std::lround(margin_inches * page.dpi_x));
  if (page.width <= 2 * margin_x) margin_x = 0;
  return size_t(std::max<LONG>(1, (page.width - 2 * margin_x) / face.advance));
}

}  // namespace

text_pages::text_pages(const page_geometry& page, const std::string& face, source characters) {
  monospace_face f = realise_monospace_face(page, body_points, face.c_str());
  const size_t columns = columns_on(page, f);
  layout_ = std::make_unique<layout>(page, std::move(characters), std::move(f), columns);
}

text_pages::~text_pages() = default;

bool text_pages::next_page(job& out, bool& more, std::string& error) {
  layout& l = *layout_;
  more = false;
  if (!l.face_given) {
    out.fonts.push_back(l.face.font);
    l.face_given = true;
  }
  if (out.clips.empty()) out.clips.push_back(clip_desc{});
  if (out.brushes.empty()) out.brushes.push_back(solid_brush(0x000000));
  job_step page_step;
  page_step.kind = step_kind::page;
  out.steps.push_back(page_step);
  size_t row = 0;
  while (true) {
    line_text* line = nullptr;
    if (!l.peek(line, error)) return false;
    if (!line) break;
    if (row >= l.rows || (line->page_break_before && row > 0)) {
      more = true;  // the line starts the next page
      break;
    }
    l.draw(*line, row++, out);
    l.lines.ready.pop_front();
  }
  job_step end_step;
  end_step.kind = step_kind::end_page;
  out.steps.push_back(end_step);
  return true;
}

bool make_text_job(const std::string& content, const page_geometry& page, job& out, std::string& error) {
  std::u16string text;
  return decode_text_file(content, text, error) && make_text_job(text, page, out, error);
}

bool make_text_job(const std::u16string& text, const page_geometry& page, job& out, std::string& error) {
  if (text.find(u'\0') != std::u16string::npos) {
    error = not_text_error;
    return false;
  }
  out = job{};
  bool given = false;
  text_pages pages(page, text_face_for(text), [&](std::u16string& piece, std::string&) {
    piece = given ? std::u16string() : text;
    given = true;
    return true;
  });
  bool more = true;
  while (more)
    if (!pages.next_page(out, more, error)) return false;
  return true;
}

}  // namespace quillon::print_host
