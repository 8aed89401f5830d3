// TrueType and OpenType fonts in the font table: loading from font files and
// installed fonts, and the font objects written at close.
// (load_truetype_font, load_host_font and write_truetype_font are declared in
// font_table.h, where the font lookup calls them.)
#pragma once

#include <cstdint>

#include "fonts/font_table.h"
#include "fonts/host_font.h"
#include "fonts/truetype_reader.h"
#include "gdi_fonts.h"

struct pdf_document;

// Font files and installed font programs.
int read_installed_font_file(pdf_document* doc, const char* face_name, font_entry& row);
// Parses the font program held in row.font_file_data into the row.
int parse_truetype_font(pdf_document* doc, const char* path, const char* face_name, font_entry& row,
                        int encoding_slot, int embed);
// The 256 Unicode values of an encoding slot, built once for a loaded encoding; nullptr when none.
const uint16_t* encoding_unicode_table(pdf_document* doc, int slot);
void set_truetype_metrics(font_entry& row, const truetype_metrics& m);

// Installed fonts.
// An installed face selected into a screen device context; both are released when it goes.
// `dc` is null when the face or the context could not be had.
struct selected_host_font {
    explicit selected_host_font(const char* face_name);
    ~selected_host_font();
    selected_host_font(const selected_host_font&) = delete;
    selected_host_font& operator=(const selected_host_font&) = delete;
    HFONT font = nullptr;
    HDC dc = nullptr;
};
int read_host_font(pdf_document* doc, const char* face_name, font_entry& row);
int read_host_font_data(pdf_document* doc, HDC dc, const char* face_name, font_entry& row);
int read_host_font_tables(pdf_document* doc, HDC dc, host_font_data& h, const font_entry& row);
void free_host_font_data(pdf_document* doc, font_entry& row);

// Font objects.
void write_font_resource(pdf_document* doc, int index);
void write_simple_host_font(pdf_document* doc, int index);
void write_embedded_simple_font(pdf_document* doc, int index);
void write_cjk_host_font(pdf_document* doc, int index);
void write_embedded_cid_font(pdf_document* doc, int index);
void write_tounicode_cmap(pdf_document* doc, int index, int object_id);
// The subset program of an embedded CID font, written at the output position.
void write_truetype_subset(pdf_document* doc, font_entry& row);
