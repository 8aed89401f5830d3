// Plain-text files printed as a text editor prints them: pages of lines in a monospace face
// (10 points on 12, half-inch margins), one DrvTextOut a line with every glyph's position, each
// line in visual order (right-to-left text as it reads). A character of the wide East Asian forms
// takes two columns. A file is read and laid out a page at a time, so that its size does not
// matter.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "job.h"
#include "print_host.h"

namespace quillon::print_host {

// A face's character map, looked up as characters are drawn (see monospace_face::glyph_of).
struct glyph_map;

// The face asked for and its metrics as the graphics engine realises it at a resolution.
struct monospace_face {
  font_description font;   // family, metrics and the notional-to-device transform
  LONG advance = 0;        // device pixels from one glyph to the next
  LONG ascent = 0;         // device pixels above the baseline
  LONG descent = 0;        // device pixels below it
  std::shared_ptr<glyph_map> glyphs;  // the face's character map; none when the face did not resolve

  // The glyph handle of a character: its glyph index in the face (0: none), each character looked
  // up once; the character itself when the face did not resolve.
  HGLYPH glyph_of(char16_t c) const;
  // Characters looked up in the face's character map so far.
  size_t looked_up() const;
};

// The face text files are set in unless their characters need another.
constexpr char default_text_face[] = "Courier New";

// `face` (ANSI) at `points` for the page's resolution, resolved through the installed fonts; an
// unresolvable face gets the usual proportions of a monospace font and glyph handles that are the
// characters themselves.
monospace_face realise_monospace_face(const page_geometry& page, double points,
                                      const char* face = default_text_face);

// Bytes of a text file read at a time.
constexpr size_t default_piece_bytes = 64 << 10;

// The characters of a text file as an application reads them, composed (letters and their
// combining accents as one character where there is one): after a byte-order mark, UTF-8 or
// UTF-16 (either byte order); otherwise UTF-8 when the whole file is valid UTF-8, else text in the
// ANSI code page (a byte it does not define becomes U+FFFD). False with `error` (saying why in a
// user's words) when it is no text: it holds NUL characters.
// `piece_bytes`: bytes decoded at a time (tests and the fuzz target decode a few, to cut inside
// characters).
bool decode_text_file(const std::string& bytes, std::u16string& text, std::string& error,
                      size_t piece_bytes = default_piece_bytes);

// The face `text` is set in: default_text_face, or the face fontconfig gives for the script of
// the ANSI code page when default_text_face lacks that script and some character of the text
// (see quillon::face_for_characters).
std::string text_face_for(const std::u16string& text);

// Lays a text file's bytes (see decode_text_file; CR, LF and CR LF end lines, tabs every 8
// columns, form feeds start a page, long lines wrap) out on pages, all in one job. False with
// `error` when the text is no text (it holds NUL characters).
bool make_text_job(const std::string& content, const page_geometry& page, job& out, std::string& error);
// The same for the file's characters.
bool make_text_job(const std::u16string& text, const page_geometry& page, job& out, std::string& error);

class text_decoder;

// A text file's characters a piece at a time, decoded as decode_text_file decodes them: a file of
// any size is printed without being held whole.
class text_file {
 public:
  // `piece_bytes`: bytes read at a time (tests read a few, to cut inside characters).
  explicit text_file(size_t piece_bytes = default_piece_bytes);
  ~text_file();
  // Reads the file through once: its encoding (for the whole file), that it holds no NUL, the
  // face it is set in. False with `error` (and not_text() when it holds NUL characters: `error`
  // says why in a user's words).
  bool open(const std::string& path, std::string& error);
  // The next characters (a piece of some tens of kilobytes); empty at the end. False with `error`
  // when the file can no longer be read or has changed into no text.
  bool next(std::u16string& piece, std::string& error);
  bool not_text() const { return not_text_; }
  const std::string& face() const { return face_; }  // ANSI (see text_face_for)

 private:
  size_t piece_bytes_;
  std::unique_ptr<std::istream> in_;
  std::unique_ptr<text_decoder> decoder_;
  std::string face_;
  bool not_text_ = false;
};

// A text laid out a page at a time, its characters taken from `characters` as the pages need
// them (false with an error when they cannot be had; an empty piece at their end).
class text_pages {
 public:
  using source = std::function<bool(std::u16string& piece, std::string& error)>;
  text_pages(const page_geometry& page, const std::string& face, source characters);
  ~text_pages();
  // Appends the next page to `out`: the first page brings the face, a job without a clip and a
  // brush gets them. `more` says whether a page follows. False with `error` from the source.
  bool next_page(job& out, bool& more, std::string& error);

 private:
  struct layout;
  std::unique_ptr<layout> layout_;
};

}  // namespace quillon::print_host
