// CFF font programs (the "CFF " table of an OpenType font): the character
// identifier of each glyph, and a subset that keeps every glyph number and
// every structure of the font but empties the outlines, and the subroutines,
// that the glyphs shown do not use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct cff_glyph_ids {
    bool cid_keyed = false;         // a CIDFont: glyphs are named by character identifiers
    std::vector<uint16_t> cids;     // identifier of each glyph (the glyph number for a name-keyed font)
};

// Reads the glyph count and, for a CID-keyed font, its charset. False when
// the table is damaged.
bool read_cff_glyph_ids(const uint8_t* cff, size_t size, cff_glyph_ids& out);

// The CFF table with the outlines of every glyph not in `keep` (glyph 0 is
// always kept) replaced by an empty outline, and every subroutine those
// outlines do not call replaced by an empty one; glyph numbers, identifiers
// and subroutine numbers stay as they are. Empty when the table is damaged.
std::vector<uint8_t> build_cff_subset(const uint8_t* cff, size_t size, const std::vector<uint16_t>& keep);
