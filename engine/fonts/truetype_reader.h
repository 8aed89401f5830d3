// Bounds-checked reader of TrueType and OpenType font programs.
//
// Every read goes through a cursor that knows the end of its range; a read
// past the end fails the cursor instead of touching memory outside the font.
// Tables are parsed into owned records; the font bytes themselves are only
// borrowed and must outlive the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Big-endian cursor over [data, data + size). After any read or seek past the
// end `ok` is false and every further read yields 0.
struct be_cursor {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool ok = true;

    be_cursor() = default;
    be_cursor(const uint8_t* d, size_t n) : data(d), size(n) {}

    bool has(size_t n) const { return ok && pos <= size && n <= size - pos; }
    uint8_t u8();
    uint16_t u16();
    int16_t s16() { return static_cast<int16_t>(u16()); }
    uint32_t u32();
    int32_t s32() { return static_cast<int32_t>(u32()); }
    int64_t s64();
    void skip(size_t n);
    void seek(size_t p);
};

struct sfnt_table_entry {
    char tag[5] = {0, 0, 0, 0, 0};
    uint32_t checksum = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct sfnt_head {
    uint32_t version = 0, font_revision = 0, checksum_adjustment = 0, magic_number = 0;
    uint16_t flags = 0, units_per_em = 0;
    int64_t created = 0, modified = 0;
    int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    uint16_t mac_style = 0, lowest_rec_ppem = 0;
    int16_t font_direction_hint = 0, index_to_loc_format = 0, glyph_data_format = 0;
};

struct sfnt_hhea {
    uint32_t version = 0;
    int16_t ascender = 0, descender = 0, line_gap = 0;
    uint16_t advance_width_max = 0;
    int16_t min_left_side_bearing = 0, min_right_side_bearing = 0, x_max_extent = 0;
    int16_t caret_slope_rise = 0, caret_slope_run = 0, caret_offset = 0;
    int16_t reserved[4] = {0, 0, 0, 0};
    int16_t metric_data_format = 0;
    uint16_t number_of_hmetrics = 0;
};

struct sfnt_maxp {
    uint32_t version = 0;
    uint16_t num_glyphs = 0;
    uint16_t limits[13] = {};  // maxPoints .. maxComponentDepth (version 1.0 only)
};

struct sfnt_hmtx {
    std::vector<uint16_t> advance_width;       // numberOfHMetrics entries
    std::vector<int16_t> left_side_bearing;    // numberOfHMetrics entries
    std::vector<int16_t> extra_side_bearing;   // numGlyphs - numberOfHMetrics entries
};

struct sfnt_name {
    uint16_t format = 0, count = 0, string_offset = 0;
    std::string strings[7];  // name identifiers 0..6, single bytes
    bool present[7] = {};
};

struct sfnt_os2 {
    uint16_t version = 0;
    int16_t x_avg_char_width = 0;
    uint16_t us_weight_class = 0, us_width_class = 0, fs_type = 0;
    int16_t y_subscript_x_size = 0, y_subscript_y_size = 0, y_subscript_x_offset = 0, y_subscript_y_offset = 0;
    int16_t y_superscript_x_size = 0, y_superscript_y_size = 0, y_superscript_x_offset = 0,
            y_superscript_y_offset = 0;
    int16_t y_strikeout_size = 0, y_strikeout_position = 0, s_family_class = 0;
    uint8_t panose[10] = {};
    uint32_t ul_unicode_range[4] = {};
    char ach_vend_id[4] = {};
    uint16_t fs_selection = 0, us_first_char_index = 0, us_last_char_index = 0;
    int16_t s_typo_ascender = 0, s_typo_descender = 0, s_typo_line_gap = 0;
    uint16_t us_win_ascent = 0, us_win_descent = 0;
    uint32_t ul_code_page_range1 = 0, ul_code_page_range2 = 0;  // version >= 1
    int16_t sx_height = 0, s_cap_height = 0;                    // version >= 2
    uint16_t us_default_char = 0, us_break_char = 0, us_max_context = 0;
};

struct sfnt_post {
    uint32_t version = 0;
    int32_t italic_angle_fixed = 0;  // 16.16 as stored
    float italic_angle = 0;          // italic_angle_fixed / 65536
    int16_t underline_position = 0, underline_thickness = 0;
    uint32_t is_fixed_pitch = 0;
    uint32_t min_mem_type42 = 0, max_mem_type42 = 0, min_mem_type1 = 0, max_mem_type1 = 0;
};

// A format-4 cmap subtable, arrays in host byte order.
struct cmap_format4 {
    uint16_t format = 0, length = 0, language = 0, seg_count_x2 = 0;
    uint16_t search_range = 0, entry_selector = 0, range_shift = 0;
    uint16_t seg_count = 0;
    std::vector<uint16_t> end_code, start_code, id_range_offset, glyph_array;
    std::vector<uint16_t> id_delta;
    uint16_t encoding_id = 0;  // platform-3 encoding of the subtable
};

// Glyph of `character` in a format-4 subtable. Returns -1 for a structural
// fault (no segment covers the character, or the index falls outside the
// glyph array) when `strict`; otherwise such a character maps to glyph 0.
int cmap4_glyph(const cmap_format4& cmap, uint32_t character, bool strict);

// Parses a format-4 subtable from `c` (positioned at its format word, bounded
// by the end of the enclosing cmap table). False on any structural fault.
bool parse_cmap_format4(be_cursor c, cmap_format4& out, std::string& error);

// Which cmap subtables a parse keeps:
//  - SFNT_CMAP_FILE: the platform-3 encoding 0 or 1 subtable (format 4, at most
//    one) and the first platform-1 encoding-0 subtable of format 0 or 6;
//  - SFNT_CMAP_HOST: the first platform-3 subtable, which must be format 4.
enum sfnt_cmap_rule { SFNT_CMAP_FILE, SFNT_CMAP_HOST };

struct sfnt_reader {
    const uint8_t* data = nullptr;  // borrowed font bytes
    size_t size = 0;
    std::string path;               // file the bytes came from, if any

    uint32_t sfnt_version = 0;
    uint16_t num_tables = 0;
    std::vector<sfnt_table_entry> directory;

    bool has_win_cmap = false;      // platform 3 format 4
    cmap_format4 win_cmap;
    bool has_mac_cmap = false;      // platform 1 encoding 0, format 0 or 6
    uint8_t mac_cmap[256] = {};

    sfnt_head head;
    sfnt_hhea hhea;
    sfnt_maxp maxp;
    sfnt_hmtx hmtx;
    sfnt_name name;
    sfnt_os2 os2;
    sfnt_post post;

    bool has_cff = false;
    uint32_t cff_offset = 0, cff_length = 0;

    std::string error;  // why the last parse failed
};

// Row index of the first directory entry with exactly this 4-character tag, or -1.
int sfnt_find_table(const sfnt_reader& r, const char* tag);

// Offset and length of a table whose bytes lie wholly inside the font; false
// when the table is missing or runs past the end of the data.
bool sfnt_table_slice(const sfnt_reader& r, const char* tag, uint32_t& offset, uint32_t& length);

// Reads the offset table, the directory and the tables cmap, head, hhea, maxp,
// hmtx, name, post and OS/2, and looks for "CFF " (or checks glyf and loca).
// False with `r.error` set on any structural fault: a missing required table,
// a read past the end of a table, unitsPerEm 0, numberOfHMetrics 0 or above
// numGlyphs, a bad cmap, a name table without a full name, ...
bool parse_sfnt(const uint8_t* data, size_t size, sfnt_reader& r, sfnt_cmap_rule rule = SFNT_CMAP_FILE);

// True when the font program starts like a TrueType or OpenType font
// (00 01 00 00 or "OTTO") and is longer than 9 bytes.
bool sfnt_signature_ok(const uint8_t* data, size_t size);

// value * 1000 / unitsPerEm, rounded to the nearest integer, halves away from zero.
int sfnt_scale(const sfnt_reader& r, int value);

// Advance width of a glyph in 1/1000 em, truncated; glyphs past
// numberOfHMetrics take the last advance width.
int glyph_width(const sfnt_reader& r, uint32_t glyph);

// Format-4 lookup used for widths: -1 on a structural fault.
int win_cmap_glyph(const sfnt_reader& r, uint32_t character);
// Byte `code` of the Macintosh table.
int mac_cmap_glyph(const sfnt_reader& r, uint32_t code);

// The encoding rule: which encoding slot a font is loaded with.
struct truetype_encoding_choice {
    bool ok = false;          // false: the font has no usable cmap for the request
    int slot = -1;            // -1 built-in, 0 winansi, 1 macroman, others as asked
    bool symbolic = false;    // descriptor flag 4
    const char* note = nullptr;  // message for the error hook, when the slot was changed
};
truetype_encoding_choice choose_truetype_encoding(const sfnt_reader& r, int requested_slot);

// Embedding is refused when the licence is "restricted" (usage bits of fsType == 2).
bool truetype_embedding_allowed(const sfnt_reader& r);

// The 256 widths of a loaded font. `unicode` holds the encoding's 256 Unicode
// values (needed for slots other than -1 and 1). False on a lookup fault.
bool truetype_widths(const sfnt_reader& r, int slot, bool symbolic, const uint16_t* unicode, int widths[256]);

// Descriptor metrics of a font, in 1/1000 em.
struct truetype_metrics {
    int kind = 2;  // 1 CFF outlines, 2 TrueType outlines
    uint32_t cff_offset = 0, cff_length = 0;  // the CFF table inside the font bytes (kind 1)
    std::string full_name, postscript_name;
    float italic_angle = 0;
    int fixed_pitch = 0;
    int font_bbox[4] = {0, 0, 0, 0};
    int underline_position = 0, underline_thickness = 0;
    int cap_height = 0, x_height = 0, ascender = 0, descender = 0;
    int stem_v = 0;
    const char* encoding_scheme = "FontSpecific";
};
truetype_metrics compute_truetype_metrics(const sfnt_reader& r);
