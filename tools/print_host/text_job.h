// Plain-text files printed as a text editor prints them: pages of lines in a monospace face
// (10 points on 12, half-inch margins), one DrvTextOut a line with every glyph's position.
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

// "Courier New" at `points` for the page's resolution, resolved through the installed fonts;
// an unresolvable face gets the usual proportions of a monospace font and glyph handles that
// are the characters themselves.
monospace_face realise_monospace_face(const page_geometry& page, double points);

// Lays `content` (UTF-8; tabs every 8 columns, form feeds start a page, long lines wrap) out on
// pages. False with `error` when the text is no text (it holds NUL bytes) or too large.
bool make_text_job(const std::string& content, const page_geometry& page, job& out, std::string& error);

}  // namespace quillon::print_host
