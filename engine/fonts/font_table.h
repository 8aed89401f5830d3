// The document's font table: one row per (font name, encoding) pair a document uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "encodings.h"  // beside this header: the core includes it without the engine folder on the path
#include "font_bytes.h"

struct pdf_document;
struct host_font_data;  // parsed tables of an installed TrueType font (installed-font reader)

// font_entry kinds
enum {
    FONT_KIND_TYPE1 = 0,
    FONT_KIND_OPENTYPE_CFF = 1,
    FONT_KIND_TRUETYPE = 2,
    FONT_KIND_MULTIPLE_MASTER = 3,
    FONT_KIND_CMAP = 6,
};

// font_entry encodings besides the slots 0..127 of the encoding table
enum { FONT_ENCODING_BUILTIN = -1, FONT_ENCODING_CMAP = -2 };

// cid_ordering values
enum { CID_GB1 = 0, CID_CNS1 = 1, CID_JAPAN1 = 2, CID_KOREA1 = 3, CID_ANY = 4, CID_NONE = 5 };

// Font names and encoding keywords are held in a 64-byte work buffer: at most 63 bytes.
constexpr size_t FONT_NAME_MAX = 63;

struct afm_ligature {
    std::string successor;
    std::string ligature;
};

// One character metric line of an AFM file.
struct afm_char_metric {
    int code = 0;              // -1 for unencoded glyphs
    int width_x = 0;
    int width_y = 0;
    std::string name;
    float bbox[4] = {};
    std::vector<afm_ligature> ligatures;
};

// A character shown in an embedded CJK font.
struct used_char_entry {
    int32_t index;     // the code it is written as: its subset glyph (position + 1), or its CFF identifier; 0 none
    uint16_t unicode;
};

struct font_entry {
    std::string name;                // as asked for, or as the metrics file names it
    std::string requested_name;      // the name a lookup asked for, when the metrics file renamed the font
    int encoding = FONT_ENCODING_BUILTIN;
    int requested_encoding = -100;   // the encoding a lookup asked for, when the metrics file chose another
    int used_on_page = 0;
    int embed = 0;
    std::string outline_path;        // font program to embed; empty for none
    int object_id = 0;
    int flags = 0;
    int kind = FONT_KIND_TYPE1;
    std::string base_font_name;      // /BaseFont of TrueType and OpenType fonts
    std::string encoding_scheme;     // AFM encoding scheme; the CMap name of a CMap font
    int cid_ordering = CID_NONE;
    float italic_angle = 0;
    int fixed_pitch = 0;
    float font_bbox[4] = {-50, -200, 1000, 900};
    int underline_position = -100;
    int underline_thickness = 50;
    int cap_height = 700;
    int x_height = 0;
    int ascender = 800;
    int descender = -200;
    int stem_v = 0;
    int stem_h = 0;
    int char_metrics_count = 0;      // the TrueType reader sets only this (256)
    std::vector<afm_char_metric> char_metrics;
    int widths[256] = {};
    font_bytes font_file_data;       // whole TrueType/OpenType program, when held in memory
    int32_t cff_offset = 0;
    uint32_t cff_length = 0;
    std::shared_ptr<host_font_data> host_font;
    std::vector<used_char_entry> used_chars;  // capacity grows by 1024 rows
    // Where each character stands in used_chars, so that finding it costs the same however many
    // characters the font has; rebuilt when the two differ in size.
    std::unordered_map<uint16_t, uint32_t> used_char_positions;
    uint8_t charset = 0;
    int is_cjk = 0;
};

struct resource_entry {
    std::string name;
    std::string file;
};

struct resource_category {
    std::string name;
    std::vector<resource_entry> entries;
};

struct font_table {
    std::vector<font_entry> rows;    // size() is the capacity; rows[count] is the row being filled
    int capacity = 0;
    int count = 0;
    encoding_table encodings;
    std::vector<resource_category> resources;  // in the order first used
    std::string resource_file;       // parameter "resourcefile"; empty = none
    bool resource_file_read = false;
};

// Parameter "fontwarning" (switch 'F'): missing fonts, resources and encodings are also reported.
bool font_warning(const pdf_document* doc);

// Hooks the core calls.
void reset_font_tables(pdf_document* doc);  // frees the table and sets it up anew
void write_all_fonts(pdf_document* doc);    // at close
void write_page_fonts(pdf_document* doc);   // the page's /Font resource

// Font lookup.
int find_font(pdf_document* doc, const char* font_name, const char* encoding, int embed);
int find_host_font(pdf_document* doc, const char* face_name, int embed);
void init_font_table(pdf_document* doc);
void free_font_table(pdf_document* doc);
void grow_font_table(pdf_document* doc);
void init_font_entry(font_entry& row);
void free_font_entry(pdf_document* doc, font_entry& row);
void compute_font_flags(pdf_document* doc, font_entry& row);
int find_core_font(const char* name, int encoding, font_entry& row);
int find_cmap_font(pdf_document* doc, const char* font_name, const char* cmap_name);
int lookup_cmap_font(pdf_document* doc, font_entry& row, const char* font_name, const char* cmap_name);

// Resources and encodings.
void add_resource(pdf_document* doc, const char* category, const char* name, const char* file,
                  const char* prefix);
const char* find_resource(pdf_document* doc, const char* category, const char* name, int read);
void read_resource_file(pdf_document* doc);
void free_resources(pdf_document* doc);
int load_encoding_file(pdf_document* doc, const char* path, const char* keyword);
void write_encoding_differences(pdf_document* doc, const encoding_vector* vector, int object_id);
// The encoding of a single-byte code page (keyword "cp" and its number): each byte's character
// and glyph name, written as a /Differences; made once per document. Its slot, or -1 when no
// slot is free.
int code_page_encoding(pdf_document* doc, unsigned code_page);

// TrueType and installed fonts (filled by their own group; until then they answer "not found").
// load_truetype_font: `path` none for the installed font of that name; 1 filled, 0 not found.
int load_truetype_font(pdf_document* doc, font_entry& row, const char* name, int encoding, const char* path,
                       int embed);
int load_host_font(pdf_document* doc, font_entry& row, const char* face_name);
void write_truetype_font(pdf_document* doc, int index);

// Metrics files.
int load_afm_metrics(pdf_document* doc, font_entry& row, const char* font_name, int encoding,
                     const char* path);
int load_pfm_metrics(pdf_document* doc, font_entry& row, const char* font_name, int encoding,
                     const char* path);

// Font objects at close.
void write_type1_font(pdf_document* doc, int index);
void write_font_descriptor(pdf_document* doc, const font_entry& row, int descriptor_id, int file_id);
void write_cid_font(pdf_document* doc, int index);
// The encoding of a row, or nullptr for the font's built-in one.
const encoding_vector* row_encoding(pdf_document* doc, const font_entry& row);
// Hands the output on after a font's objects when flush bit 2 asks for it.
void flush_after_content(pdf_document* doc);

// Text helpers.
// The code of `ch` in font row `font` into the open text object (the text operators pass
// the current font of the text state). A character the font's encoding has no code for is
// written as "?" and reported.
void write_font_text_char(pdf_document* doc, int font, uint16_t ch);
// The same for a character the font shows as one byte: its literal string into `out` (room for 4
// bytes), returning the end. Null, with nothing written or reported, where the font writes its
// characters otherwise (hex codes of a CJK font or a CMap): write_font_text_char writes those.
char* put_font_byte_char(pdf_document* doc, int font, uint16_t ch, char* out);
// A character as write_font_text_char writes it in font `font`: the bytes of its code, and its
// advance as readers take it from the written font, in 1/1000 of the size (-1 where the engine
// does not know it: a font over a CMap of its own). A character first shown in an embedded subset
// is added to it, and one without a code is reported, as by write_font_text_char. False for a
// font not in the table.
struct font_code {
    unsigned char bytes[8] = {};
    uint8_t length = 0;
    int width = -1;
};
bool font_char_code(pdf_document* doc, int font, uint16_t ch, font_code& code);
// The quick case of both: printable ASCII is its own code in a font of WinAnsi or of a symbol
// font's bytes (no CJK font, no CMap font). False where it is not that case.
inline bool ascii_char_code(const font_entry& row, uint16_t ch, font_code& code) {
    if (ch < 0x20 || ch >= 0x7F || row.is_cjk == 1 || row.encoding == FONT_ENCODING_CMAP ||
        !((row.flags & 4) || row.encoding <= ENCODING_WINANSI))
        return false;
    code.bytes[0] = static_cast<unsigned char>(ch);
    code.length = 1;
    code.width = row.widths[ch];
    return true;
}
// Whether the codes of font `font` are written in hexadecimal strings (a CJK font's or a CMap
// font's of one or two bytes) rather than in literal ones.
bool font_shows_hex(pdf_document* doc, int font);
// Text shown in a CJK font: the characters of `text` (UTF-16BE after FE FF, else 8-bit text in the
// ANSI code page) as one string of the font's codes (the subset's codes of a font embedded as an
// Identity-H subset, the bytes its CMap reads for an installed font that is not embedded). False,
// with nothing written, for any other font: its bytes are shown as they are.
bool write_font_text(pdf_document* doc, int font, const char* text, size_t length);
// The advance of the same text as a reader takes it from the written font: `units` the sum of
// its characters' widths in 1/1000 of the size, `count` its characters (each gets the character
// spacing; none is a one-byte space, so word spacing never applies). False for any other font.
bool font_text_width(pdf_document* doc, int font, const char* text, size_t length, long& units, size_t& count);
// The advance an embedded CJK font (an Identity-H subset) gives character `ch`, in 1/1000 em:
// its glyph's width, which the font's /W holds for its code, or the default 1000 of code 0 (a
// CFF font's character without a glyph).
int embedded_cjk_width(const font_entry& row, uint16_t ch);
// How an installed CJK font that is not embedded is written: a Type0 font over the predefined
// CMap of its Windows character set, which reads the bytes of a code page, and a CID font of that
// CMap's character collection.
struct cjk_host_encoding {
    const char* ordering;  // the character collection: "GB1", "Japan1", "Korea1" or "CNS1"
    int supplement;        // of the collection, as the CMap needs it
    const char* cmap;      // the predefined CMap
    unsigned code_page;    // whose bytes the CMap reads
    unsigned characters;   // the code page whose characters it shows (the set's own)
};
cjk_host_encoding cjk_host_encoding_of(int charset);
// Characters `first` to `last` that such a CMap shows as CIDs `first_cid` on: glyphs of the
// collection that are not full-width (Latin letters, half-width kana, the euro).
struct cjk_narrow_codes {
    uint16_t first, last;
    int first_cid;
};
// The narrow characters of a character set's CMap, ended by a row whose `first` is 0.
const cjk_narrow_codes* cjk_host_narrow_codes(int charset);
// The advance such a font gives `ch`, in 1/1000 em: for a narrow character the width of its glyph
// in the installed font, which the font's /W holds for its CID; else the default 1000.
int cjk_host_width(const font_entry& row, uint16_t ch);
// The same in the current font of the text state.
void write_text_char(pdf_document* doc, uint16_t ch);
int is_winansi_unicode(uint16_t ch);
int unicode_to_winansi(uint16_t ch);
void grow_used_chars(font_entry& row);
void write_name_bytes(pdf_document* doc, const void* bytes, size_t length);
void swap16_in_place(uint16_t& field);
void swap32_in_place(uint32_t& field);
