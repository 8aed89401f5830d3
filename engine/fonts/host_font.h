// Installed TrueType fonts: the tables the metrics, the font writers and the
// subset builder need, parsed once when the font is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cff_subset.h"
#include "truetype_reader.h"

struct host_font_data {
    char face_name[32] = {};

    // Offset table, directory, cmap record (the first platform-3 subtable,
    // format 4), head, hhea, maxp, hmtx, name, post and OS/2.
    sfnt_reader tables;

    // The head table as stored (54 bytes), with indexToLocFormat set to 1:
    // whatever is written from it describes 32-bit glyph offsets.
    uint8_t head_bytes[54] = {};
    uint8_t hhea_bytes[36] = {};

    // numGlyphs + 1 glyph offsets in bytes from the start of glyf; empty when
    // the font has no usable loca (every glyph is then empty).
    std::vector<uint32_t> loca;
    uint32_t glyf_offset = 0, glyf_length = 0;  // slice of the font bytes

    std::vector<uint8_t> cvt, prep, fpgm, name_table;

    // CFF outlines: the identifier of each glyph, read once the CFF table is
    // found sound (`cff_ok`); an embedded CJK font shows these identifiers.
    bool cff_ok = false;
    cff_glyph_ids cff_ids;

    // Subset state, filled while the subset is written.
    std::vector<uint16_t> subset_glyphs;    // font glyph of each subset glyph
    std::vector<uint32_t> subset_offsets;   // glyph offsets of the subset
};

// Parses the tables of a whole installed font program (not a collection).
// False when the font lacks a platform-3 format-4 cmap or any table the
// metrics need is missing or damaged.
bool parse_host_font_tables(const uint8_t* data, size_t size, host_font_data& h);

// Glyph of a Unicode character through the parsed cmap (0 when none).
int host_glyph_index(const host_font_data& h, uint32_t character);

// Width of a glyph in 1/1000 em.
int host_glyph_width(const host_font_data& h, uint32_t glyph);

// Directory row of a table, or -1.
int find_host_table(const host_font_data& h, const char* tag);

// Bytes of one glyph inside `font` (the font program the tables were parsed
// from); false when the glyph number or its loca entries do not describe
// bytes inside glyf. An empty glyph is a success with length 0.
bool host_glyph_data(const host_font_data& h, const uint8_t* font, size_t size, uint32_t glyph, const uint8_t*& data,
                     uint32_t& length);
