// TrueType subset builder: a small font program holding the font's glyph 0
// (.notdef) and one glyph for each distinct character a document showed, in
// the order first shown, so that glyph n + 1 of the subset is the glyph of
// used character n. Glyphs that
// composite glyphs are built from follow after them, and the composites'
// references are renumbered to point at them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_font.h"

// Glyph of a character through the font's cmap, parsed once at load (0 when
// the font has none).
int lookup_glyph_index(const host_font_data& h, uint32_t character);

// The whole subset font program. `font` and `size` are the font program the
// tables of `h` were parsed from. Returns an empty vector for a font with CFF
// outlines (those are never written as a TrueType font program). Fills the
// subset state of `h` (chosen glyphs and their offsets).
std::vector<uint8_t> build_truetype_subset(host_font_data& h, const uint8_t* font, size_t size,
                                           const std::vector<uint16_t>& unicodes);
