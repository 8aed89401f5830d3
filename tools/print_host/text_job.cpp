#include "text_job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include <fribidi.h>

#include "codepage.h"
#include "gdi_fonts.h"
#include "fonts/truetype_reader.h"
#include "unicode_text.h"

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

// Why a file holding NUL bytes is not printed (see text_decoder::scan).
constexpr char nul_bytes_error[] =
    "it holds NUL bytes, so it is not plain text (a word processor's document, say, is not printed: "
    "save it as plain text first)";
constexpr char utf16_error[] =
    "it looks like UTF-16 text without a byte-order mark (save it as UTF-8, or as UTF-16 with a "
    "byte-order mark)";

enum class text_encoding { utf8, utf16_le, utf16_be, ansi };

bool is_utf16(text_encoding e) { return e == text_encoding::utf16_le || e == text_encoding::utf16_be; }

// Whether a file that holds NUL looks like UTF-16 text without a mark: an even number of bytes,
// `size`, and among its first bytes, `start`, NUL bytes that all stand at even places or all at
// odd ones.
bool looks_like_utf16(std::string_view start, std::streamoff size) {
  if (size % 2) return false;
  size_t even = 0, odd = 0;
  for (size_t i = 0; i < start.size(); ++i)
    if (start[i] == '\0') (i % 2 ? odd : even) += 1;
  return (even == 0) != (odd == 0);
}

}  // namespace

// A text's bytes into characters a piece at a time. A piece of bytes ends where a character
// ends (an incomplete UTF-8 sequence, double-byte character or surrogate pair waits for the next
// piece), and the characters are composed across pieces (see quillon::text_composer): so the
// pieces give what the whole text would.
class text_decoder {
 public:
  text_decoder(std::istream& in, size_t piece_bytes) : in_(in), piece_bytes_(std::max<size_t>(piece_bytes, 1)) {}

  // Reads the text through once: its encoding (decided for the whole file), that it holds no
  // NUL, and the characters beyond ASCII it holds. Then starts it again for next().
  bool scan(std::string& error) {
    in_.seekg(0, std::ios::end);
    size_ = in_.tellg();
    in_.seekg(0);
    char mark[3] = {};
    in_.read(mark, 3);
    const size_t got = size_t(in_.gcount());
    const std::string_view start(mark, got);
    encoding_ = text_encoding::utf8;
    mark_ = 0;
    if (start.substr(0, 2) == "\xFF\xFE" || start.substr(0, 2) == "\xFE\xFF") {
      encoding_ = start[0] == '\xFF' ? text_encoding::utf16_le : text_encoding::utf16_be;
      mark_ = 2;
    } else if (start == "\xEF\xBB\xBF") {
      mark_ = 3;
    }
    bool ascii = false;
    if (!is_utf16(encoding_)) {
      // Bytes: no NUL among them; without a mark, UTF-8 when the whole file is.
      if (!restart(error)) return false;
      bool utf8 = true;
      ascii = true;
      std::string bytes;
      while (true) {
        if (!read_piece(bytes, error)) return false;
        if (bytes.empty()) break;
        if (bytes.find('\0') != std::string::npos) return no_text(error);
        ascii = ascii && std::all_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) == 0; });
        utf8 = utf8 && is_utf8(bytes);
      }
      if (!utf8 && mark_ == 0) encoding_ = text_encoding::ansi;
    }
    // The characters: no NUL among them (UTF-16), and those beyond ASCII.
    seen_.assign(0x10000, false);
    characters_.clear();
    if (!ascii) {
      if (!restart(error)) return false;
      std::u16string piece;
      while (true) {
        if (!next(piece, error)) return false;
        if (piece.empty()) break;
        for (char16_t c : piece) {
          if (c >= 0xD800 && c <= 0xDFFF) c = u'\uFFFD';  // shown so (see line_splitter)
          if (c < 0x80 || seen_[c]) continue;
          seen_[c] = true;
          characters_.push_back(c);
        }
      }
    }
    return restart(error);
  }

  // The next characters, composed; empty at the end.
  bool next(std::u16string& piece, std::string& error) {
    piece.clear();
    while (piece.empty() && !finished_) {
      std::string bytes;
      if (!read_piece(bytes, error)) return false;
      if (bytes.empty()) {
        composer_.finish(piece);
        finished_ = true;
        break;
      }
      std::u16string characters;
      if (!decode(bytes, characters, error)) return false;
      composer_.add(characters, piece);
    }
    return true;
  }

  bool not_text() const { return not_text_; }
  // The characters beyond ASCII that scan() met, each once, in the order met.
  const std::u16string& characters() const { return characters_; }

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
  // The text holds NUL: no text, said as what its first block looks like.
  bool no_text(std::string& error) {
    std::string start(default_piece_bytes, '\0');
    in_.clear();
    in_.seekg(0);
    in_.read(start.data(), std::streamsize(start.size()));
    start.resize(size_t(std::max<std::streamsize>(in_.gcount(), 0)));
    error = !is_utf16(encoding_) && looks_like_utf16(start, size_) ? utf16_error : nul_bytes_error;
    not_text_ = true;
    return false;
  }

  bool read_error(std::string& error) {
    error = std::string("cannot read it (") + std::strerror(errno ? errno : EIO) + ")";
    return false;
  }

  // Back to the first byte after the byte-order mark.
  bool restart(std::string& error) {
    in_.clear();
    in_.seekg(std::streamoff(mark_));
    carry_.clear();
    ended_ = false;
    finished_ = false;
    composer_ = quillon::text_composer{};
    if (!in_) return read_error(error);
    return true;
  }

  // Where the last whole character of `bytes` (which start with a character) ends.
  size_t cut(const std::string& bytes) const {
    const size_t n = bytes.size();
    switch (encoding_) {
      case text_encoding::utf16_le:
      case text_encoding::utf16_be: {
        size_t end = n & ~size_t(1);
        if (end >= 2) {
          const unsigned char high = static_cast<unsigned char>(bytes[encoding_ == text_encoding::utf16_be ? end - 2 : end - 1]);
          if (high >= 0xD8 && high <= 0xDB) end -= 2;  // the first half of a pair
        }
        return end;
      }
      case text_encoding::utf8:
        // The last lead byte among the last four, unless its sequence runs past the end.
        for (size_t back = 1; back <= std::min<size_t>(4, n); ++back) {
          const unsigned char c = static_cast<unsigned char>(bytes[n - back]);
          if ((c & 0xC0) == 0x80) continue;
          const size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
          return length > back ? n - back : n;
        }
        return n;
      case text_encoding::ansi:
        // A double-byte code page: characters counted from the start, a lead byte without its
        // trail byte waits.
        for (size_t i = 0; i < n; ++i)
          if (IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(bytes[i])) && ++i == n) return n - 1;
        return n;
    }
    return n;
  }

  // The next piece of bytes, cut where a character ends; empty at the end of the text.
  bool read_piece(std::string& bytes, std::string& error) {
    bytes.clear();
    std::vector<char> block(piece_bytes_);
    while (!ended_) {
      errno = 0;
      in_.read(block.data(), std::streamsize(block.size()));
      carry_.append(block.data(), size_t(in_.gcount()));
      if (in_.bad()) return read_error(error);
      if (!in_) {
        ended_ = true;
        break;
      }
      const size_t end = cut(carry_);
      if (end == 0) continue;  // not one whole character yet
      bytes.assign(carry_, 0, end);
      carry_.erase(0, end);
      return true;
    }
    bytes.swap(carry_);
    carry_.clear();
    return true;
  }

  // The characters of a piece of bytes; false when they hold a NUL.
  bool decode(const std::string& bytes, std::u16string& characters, std::string& error) {
    if (is_utf16(encoding_)) {
      const bool big_endian = encoding_ == text_encoding::utf16_be;
      characters.reserve(bytes.size() / 2 + 1);
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        characters.push_back(char16_t(big_endian ? first << 8 | second : second << 8 | first));
      }
      if (bytes.size() % 2) characters.push_back(u'\uFFFD');  // a unit cut off at the end
      if (characters.find(u'\0') != std::u16string::npos) return no_text(error);
      return true;
    }
    if (bytes.find('\0') != std::string::npos) return no_text(error);
    if (encoding_ != text_encoding::ansi) {
      characters = utf16_from_utf8(bytes);
      return true;
    }
    if (std::optional<std::string> exact = ansi_to_utf8_exact(bytes)) {
      characters = utf16_from_utf8(*exact);
      return true;
    }
    if (!dbcs_) {
      characters = utf16_from_utf8(ansi_to_utf8(bytes));  // each undefined byte a U+FFFD
      return true;
    }
    // A double-byte code page: characters as cut() counts them, a lead byte and the byte after
    // it one character, each undefined one a U+FFFD, however the text is cut into pieces.
    for (size_t i = 0; i < bytes.size();) {
      const size_t n = IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
      const std::optional<std::string> one = ansi_to_utf8_exact(std::string_view(bytes).substr(i, n));
      characters += one ? utf16_from_utf8(*one) : u"\uFFFD";
      i += n;
    }
    return true;
  }

  std::istream& in_;
  const size_t piece_bytes_;  // bytes read at a time
  const UINT code_page_ = GetACP();
  const bool dbcs_ = IsDBCSLeadByteEx(code_page_, 0x81);  // a double-byte code page
  text_encoding encoding_ = text_encoding::utf8;
  std::streamoff size_ = 0;  // bytes of the text
  size_t mark_ = 0;          // bytes of the byte-order mark
  std::string carry_;        // bytes read and not yet handed out
  bool ended_ = false;       // the stream has no more bytes
  bool finished_ = false;    // the last characters were handed out
  bool not_text_ = false;    // the text holds NUL
  quillon::text_composer composer_;
  std::vector<bool> seen_;   // the characters of the basic plane met, by value
  std::u16string characters_;
};

bool decode_text_file(const std::string& bytes, std::u16string& text, std::string& error, size_t piece_bytes) {
  text.clear();
  std::istringstream in(bytes);
  text_decoder decoder(in, piece_bytes);
  if (!decoder.scan(error)) return false;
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

// Format characters of bidirectional text and zero-width ones: no column of their own, and
// nothing to print once the line is in visual order.
bool is_format_char(char16_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
         c == 0xFEFF;
}

size_t columns_of(char16_t c) {
  if (c >= 0x200B && is_format_char(c)) return 0;
  return text_decoder::is_wide_char(c) ? 2 : 1;
}

}  // namespace

std::string text_face_for(const std::u16string& text) { return face_for_characters(default_text_face, text); }

text_file::text_file(size_t piece_bytes) : piece_bytes_(piece_bytes) {}
text_file::~text_file() = default;

bool text_file::open(const std::string& path, std::string& error) {
  not_text_ = false;
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) {
    error = std::string("cannot open it (") + std::strerror(errno) + ")";
    return false;
  }
  in_ = std::move(file);
  decoder_ = std::make_unique<text_decoder>(*in_, piece_bytes_);
  if (!decoder_->scan(error)) {
    not_text_ = decoder_->not_text();
    return false;
  }
  face_ = face_for_characters(default_text_face, decoder_->characters());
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

// Puts the characters of a printed line in the order they are seen, by the Unicode bidirectional
// algorithm, in a paragraph whose direction `direction` holds: that of the paragraph's first strong
// character (FRIBIDI_PAR_ON until one has come); format characters dropped. A line in a
// left-to-right paragraph without right-to-left characters stays as it is.
void to_visual_order(std::u16string& text, FriBidiParType& direction) {
  bool right_to_left = false, formats = false;
  for (char16_t c : text) {
    if (c < 0x590) continue;
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    right_to_left = right_to_left || FRIBIDI_IS_RTL(type) || FRIBIDI_IS_ARABIC(type);
    formats = formats || is_format_char(c);
  }
  if (!right_to_left && direction != FRIBIDI_PAR_RTL) {
    if (direction == FRIBIDI_PAR_ON &&
        std::any_of(text.begin(), text.end(), [](char16_t c) { return FRIBIDI_IS_LETTER(fribidi_get_bidi_type(c)); }))
      direction = FRIBIDI_PAR_LTR;
    if (formats) std::erase_if(text, is_format_char);
    return;
  }
  const FriBidiStrIndex n = FriBidiStrIndex(text.size());
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size());
  std::vector<FriBidiLevel> levels(chars.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  if (direction == FRIBIDI_PAR_ON) direction = fribidi_get_par_direction(types.data(), n);
  FriBidiParType base = direction == FRIBIDI_PAR_RTL ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data())) return;
  fribidi_shape_mirroring(levels.data(), n, chars.data());  // "(" of right-to-left text shows as ")"
  if (!fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), n, 0, base, levels.data(), chars.data(), nullptr))
    return;
  text.clear();
  for (FriBidiChar c : chars)
    if (!is_format_char(char16_t(c))) text.push_back(char16_t(c));
}

// Splits characters into printed lines as they come: CR, LF and CR LF each end a line, tabs
// expanded, control characters dropped, characters outside the basic plane shown as U+FFFD, long
// lines wrapped at `columns`; each line in visual order (see to_visual_order).
class line_splitter {
 public:
  explicit line_splitter(size_t columns) : columns_(columns) {}

  void feed(std::u16string_view text) {
    for (char16_t c : text) {
      if (pending_high_) {
        pending_high_ = false;
        if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the pair is one U+FFFD, put already
      }
      const bool after_cr = after_cr_;
      after_cr_ = c == u'\r';
      if (c == u'\n' && after_cr) continue;  // CR LF is one line end, in one piece or two
      if (c == u'\n' || c == u'\r') {
        new_line(true);
        continue;
      }
      if (c == u'\f') {
        pending_break_ = true;
        new_line(true);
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
    if (lines_made_ == 0 || !current_.text.empty()) {
      to_visual_order(current_.text, direction_);
      ready.push_back(std::move(current_));
    }
  }

  bool finished() const { return finished_; }
  std::deque<line_text> ready;  // lines made and not yet laid out

 private:
  // A line too full for the character wraps first (a line takes at least one character).
  void put(char16_t unit) {
    const size_t width = columns_of(unit);
    if (current_.columns + width > columns_ && current_.columns > 0) new_line(false);
    current_.text.push_back(unit);
    current_.columns += width;
  }
  // Ends the current line; `paragraph_end` when the text ends it (not a wrap).
  void new_line(bool paragraph_end) {
    to_visual_order(current_.text, direction_);
    if (paragraph_end) direction_ = FRIBIDI_PAR_ON;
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
  bool after_cr_ = false;       // the last character was a CR
  FriBidiParType direction_ = FRIBIDI_PAR_ON;  // of the current paragraph, once known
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
    error = nul_bytes_error;
    return false;
  }
  out = job{};
  const std::u16string composed = compose_text(text);
  bool given = false;
  text_pages pages(page, text_face_for(composed), [&](std::u16string& piece, std::string&) {
    piece = given ? std::u16string() : composed;
    given = true;
    return true;
  });
  bool more = true;
  while (more)
    if (!pages.next_page(out, more, error)) return false;
  return true;
}

}  // namespace quillon::print_host
