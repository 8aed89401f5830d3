// AFM and PFM metrics readers. The loaders (load_afm_metrics, load_pfm_metrics) are
// declared in font_table.h; these are their parsers, over the whole file in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/font_table.h"

constexpr int AFM_KEYWORD_COUNT = 45;
// Index of `token` among the 45 AFM keywords (byte order); AFM_KEYWORD_COUNT when unknown.
int afm_keyword_index(const char* token);

// Fills `row` from AFM text. true on success; false leaves the row unusable.
bool parse_afm(const char* data, size_t size, font_entry& row);
// Sets the 256 widths of a parsed AFM row for `encoding` (nullptr: the font's built-in codes).
void set_afm_widths(font_entry& row, const encoding_vector* encoding);

// Fills `row` from a PFM file. true on success; false (with `why` set) when refused.
bool parse_pfm(const uint8_t* data, size_t size, font_entry& row, const char** why);
