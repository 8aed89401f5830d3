/*
 * Parses an installed font's sfnt tables once into host_font_data, keeping copies of head, hhea
 * and the tables a font writer needs, plus the glyph offsets from loca. The lookups read that
 * parsed state; host_glyph_data takes the font bytes again because the glyf slice and loca offsets
 * are relative to them.
 */
#include "host_font.h"

#include <cstring>

namespace {

// A missing table yields an empty vector rather than a failure.
std::vector<uint8_t> table_bytes(const sfnt_reader& r, const char* tag) {
    uint32_t off = 0, len = 0;
    if (!sfnt_table_slice(r, tag, off, len))
        return {};
    return std::vector<uint8_t>(r.data + off, r.data + off + len);
}

void read_loca(host_font_data& h) {
    const sfnt_reader& r = h.tables;
    uint32_t loca_off = 0, loca_len = 0;
    if (!sfnt_table_slice(r, "loca", loca_off, loca_len) || !sfnt_table_slice(r, "glyf", h.glyf_offset, h.glyf_length))
        return;
    // loca holds one offset more than there are glyphs, so the last glyph's end is known.
    size_t count = size_t(r.maxp.num_glyphs) + 1;
    int format = r.head.index_to_loc_format;
    if (format != 0 && format != 1)
        return;
    be_cursor c(r.data + loca_off, loca_len);
    if (!c.has(count * (format == 1 ? 4 : 2)))
        return;
    h.loca.resize(count);
    for (auto& v : h.loca)
        v = format == 1 ? c.u32() : uint32_t(c.u16()) * 2;
}

}  // namespace

bool parse_host_font_tables(const uint8_t* data, size_t size, host_font_data& h) {
    if (!parse_sfnt(data, size, h.tables, SFNT_CMAP_HOST))
        return false;
    uint32_t off = 0, len = 0;
    // parse_sfnt has read 54 bytes of head and 36 of hhea from these slices.
    sfnt_table_slice(h.tables, "head", off, len);
    std::memcpy(h.head_bytes, data + off, sizeof h.head_bytes);
    // Bytes 50 and 51 hold indexToLocFormat big-endian; writing 0 then 1 sets it to 1.
    h.head_bytes[50] = 0;
    h.head_bytes[51] = 1;
    sfnt_table_slice(h.tables, "hhea", off, len);
    std::memcpy(h.hhea_bytes, data + off, sizeof h.hhea_bytes);
    read_loca(h);
    h.cvt = table_bytes(h.tables, "cvt ");
    h.prep = table_bytes(h.tables, "prep");
    h.fpgm = table_bytes(h.tables, "fpgm");
    h.name_table = table_bytes(h.tables, "name");
    if (h.tables.has_cff)
        h.cff_ok = read_cff_glyph_ids(data + h.tables.cff_offset, h.tables.cff_length, h.cff_ids) &&
                   h.cff_ids.cids.size() == h.tables.maxp.num_glyphs;
    return true;
}

int host_glyph_index(const host_font_data& h, uint32_t character) {
    if (!h.tables.has_win_cmap)
        return 0;
    int g = cmap4_glyph(h.tables.win_cmap, character, false);
    return g < h.tables.maxp.num_glyphs ? g : 0;
}

int host_glyph_width(const host_font_data& h, uint32_t glyph) {
    return glyph_width(h.tables, glyph);
}

int find_host_table(const host_font_data& h, const char* tag) {
    return sfnt_find_table(h.tables, tag);
}

bool host_glyph_data(const host_font_data& h, const uint8_t* font, size_t size, uint32_t glyph, const uint8_t*& data,
                     uint32_t& length) {
    data = nullptr;
    length = 0;
    if (glyph + size_t(1) >= h.loca.size())
        return false;
    uint32_t start = h.loca[glyph], end = h.loca[glyph + 1];
    // The glyf slice is checked against the font size, with the offset tested first so size -
    // glyf_offset cannot underflow; with loca {0, 0, 40}, glyph 0 is empty and glyph 1 is 40
    // bytes.
    if (end < start || end > h.glyf_length || h.glyf_offset > size || h.glyf_length > size - h.glyf_offset)
        return false;
    data = font + h.glyf_offset + start;
    length = end - start;
    return true;
}
