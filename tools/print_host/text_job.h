// Plain-text files printed as a text editor prints them: pages of lines in a monospace face
// (10 points on 12, half-inch margins), one DrvTextOut a line with every glyph's position. A
// character of the wide East Asian forms takes two columns.
#pragma once

#include <string>

#include "job.h"
#include "print_host.h"

namespace quillon::print_host {

// Largest text file printed (bytes).
constexpr size_t max_text_file_bytes = size_t(8) << 20;

// The face asked for and its metrics as the graphics engine realises it at a resolution.
struct monospace_face {
  font_description font;   // family, metrics and the notional-to-device transform
  LONG advance = 0;        // device pixels from one glyph to the next
  LONG ascent = 0;         // device pixels above the baseline
  LONG descent = 0;        // device pixels below it
  std::vector<std::uint16_t> glyph_of_bmp;  // glyph index of each BMP character (0: none)
};

// The face text files are set in unless their characters need another.
constexpr char default_text_face[] = "Courier New";

// `face` (ANSI) at `points` for the page's resolution, resolved through the installed fonts; an
// unresolvable face gets the usual proportions of a monospace font and glyph handles that are the
// characters themselves.
monospace_face realise_monospace_face(const page_geometry& page, double points,
                                      const char* face = default_text_face);

// The characters of a text file as an application reads them: after a byte-order mark, UTF-8 or
// UTF-16 (either byte order); otherwise UTF-8 when the bytes are valid UTF-8, else text in the
// ANSI code page (a byte it does not define becomes U+FFFD). False with `error` when it is no text
// (it holds NUL characters).
bool decode_text_file(const std::string& bytes, std::u16string& text, std::string& error);

// The face `text` is set in: under a Chinese, Japanese or Korean ANSI code page, text that holds
// wide characters gets an installed face that covers the code page's language (through
// fontconfig); any other text, or when none is installed, default_text_face.
std::string text_face_for(const std::u16string& text);

// Lays a text file's bytes (see decode_text_file; tabs every 8 columns, form feeds start a page,
// long lines wrap) out on pages. False with `error` when the text is no text (it holds NUL
// characters) or too large.
bool make_text_job(const std::string& content, const page_geometry& page, job& out, std::string& error);
// The same for the file's characters.
bool make_text_job(const std::u16string& text, const page_geometry& page, job& out, std::string& error);

}  // namespace quillon::print_host
