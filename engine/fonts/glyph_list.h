// The glyph list: PostScript glyph names and their Unicode values.
#pragma once

#include <cstdint>

struct pdf_document;

struct glyph_list_entry {
    uint16_t unicode;
    const char* name;
};

constexpr int GLYPH_LIST_NAME_COUNT = 1039;
constexpr int GLYPH_LIST_UNICODE_COUNT = 1051;

// One row per name (a name's first value), in strcmp order of the names.
extern const glyph_list_entry glyph_list_by_name[GLYPH_LIST_NAME_COUNT];
// One row per Unicode value, ascending; names with two values appear twice.
extern const glyph_list_entry glyph_list_by_unicode[GLYPH_LIST_UNICODE_COUNT];

// Unicode value of a glyph name; 0 when the name is none or not listed.
uint16_t glyph_name_to_unicode(const pdf_document* doc, const char* name);
// Glyph name of a Unicode value; nullptr when the value is not listed.
const char* unicode_to_glyph_name(const pdf_document* doc, uint16_t value);
