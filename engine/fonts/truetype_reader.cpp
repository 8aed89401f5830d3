/*
 * Parses an sfnt font held in memory into an sfnt_reader and answers glyph, width and metric
 * queries from the parsed tables. be_cursor reads big-endian integers and, on a short read, clears
 * ok and returns 0, so readers can read a run of fields and test ok once. parse_sfnt reads the
 * table directory and then the cmap, head, hhea, maxp, hmtx, name, post and OS/2 tables in that
 * order, stopping at the first failure with a message in r.error. read_hmtx needs hhea and maxp to
 * be parsed first. The later functions use the parsed state to map codes to glyphs, choose an
 * encoding slot, scale widths to 1000 units per em and build the font's metrics.
 */
#include "truetype_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- cursor

uint8_t be_cursor::u8() {
    // When fewer than one byte is left, ok is cleared and pos does not move, so the caller gets 0
    // and finds the failure by testing ok later.
    if (!has(1)) {
        ok = false;
        return 0;
    }
    return data[pos++];
}

uint16_t be_cursor::u16() {
    if (!has(2)) {
        ok = false;
        return 0;
    }
    // The high byte comes first: bytes 0x01 0x02 give 0x0102, which is 258.
    uint16_t v = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
    pos += 2;
    return v;
}

uint32_t be_cursor::u32() {
    if (!has(4)) {
        ok = false;
        return 0;
    }
    uint32_t v = (uint32_t(data[pos]) << 24) | (uint32_t(data[pos + 1]) << 16) | (uint32_t(data[pos + 2]) << 8) |
                 uint32_t(data[pos + 3]);
    pos += 4;
    return v;
}

// The high half is read first: halves 0x00000001 and 0x00000002 give 0x100000002. If either read
// fails, that half is 0 and ok is cleared.
int64_t be_cursor::s64() {
    uint64_t hi = u32();
    uint64_t lo = u32();
    return static_cast<int64_t>((hi << 32) | lo);
}

void be_cursor::skip(size_t n) {
    if (!has(n)) {
        ok = false;
        return;
    }
    pos += n;
}

// Seeking to exactly size is allowed, because that is the end position. A cursor that has already
// failed refuses to seek, so a later seek cannot hide an earlier failure.
void be_cursor::seek(size_t p) {
    if (!ok || p > size) {
        ok = false;
        return;
    }
    pos = p;
}

// ---------------------------------------------------------------- helpers

namespace {

// Returns false so that each reader can write return fail(...) in one step.
bool fail(sfnt_reader& r, const char* what) {
    r.error = what;
    return false;
}

// A cursor over one table's bytes, or an empty failed cursor.
be_cursor table_cursor(const sfnt_reader& r, const char* tag) {
    // A missing table, or one whose range lies outside the file, gives a failed default cursor, so
    // callers only need to test c.ok.
    uint32_t off = 0, len = 0;
    if (!sfnt_table_slice(r, tag, off, len)) {
        be_cursor c;
        c.ok = false;
        return c;
    }
    return be_cursor(r.data + off, len);
}

bool read_directory(sfnt_reader& r) {
    // The offset table is 12 bytes: version, numTables and six more bytes. has(6) checks that
    // those six bytes exist, and seek(12) skips them. Each directory row is 16 bytes, so 10 tables
    // need 160 bytes after offset 12.
    be_cursor c(r.data, r.size);
    r.sfnt_version = c.u32();
    r.num_tables = c.u16();
    if (!c.ok || !c.has(6))
        return fail(r, "font file too short for its offset table");
    c.seek(12);
    if (!c.has(size_t(r.num_tables) * 16))
        return fail(r, "table directory runs past the end of the font");
    r.directory.resize(r.num_tables);
    for (auto& row : r.directory) {
        for (int i = 0; i < 4; ++i)
            row.tag[i] = static_cast<char>(c.u8());
        // The tag is given a terminating zero, although sfnt_find_table compares only the first 4
        // bytes.
        row.tag[4] = 0;
        row.checksum = c.u32();
        row.offset = c.u32();
        row.length = c.u32();
    }
    return c.ok;
}

// Under SFNT_CMAP_HOST, the first platform-3 record with any encoding must be format 4, and the
// function returns there. Under any other rule, one platform-3 subtable with encoding 0 or 1 is
// taken, a second one is an error, and the first Macintosh encoding-0 subtable is taken if its
// format is 0 or 6. Other formats are skipped without error, and finding nothing still returns
// true.
bool read_cmap(sfnt_reader& r, sfnt_cmap_rule rule) {
    uint32_t off = 0, len = 0;
    if (!sfnt_table_slice(r, "cmap", off, len))
        return fail(r, "missing or truncated cmap table");
    be_cursor c(r.data + off, len);
    c.u16();  // version
    uint16_t count = c.u16();
    if (!c.ok)
        return fail(r, "truncated cmap table");
    // Under the host rule, more than 32 encoding records is rejected with the same message used
    // when no platform-3 record exists.
    if (rule == SFNT_CMAP_HOST && count > 32)
        return fail(r, "no platform-3 format-4 cmap subtable");
    for (uint16_t i = 0; i < count; ++i) {
        // Record i starts at 4 + 8·i, so record 2 is at offset 20.
        c.seek(4 + size_t(i) * 8);
        uint16_t platform = c.u16();
        uint16_t encoding = c.u16();
        uint32_t sub = c.u32();
        if (!c.ok)
            return fail(r, "truncated cmap encoding records");
        // sub is relative to the start of the cmap table. The new cursor s spans the whole cmap
        // table, so subtable reads are bounded by the cmap length, and parse_cmap_format4 narrows
        // this further.
        if (sub >= len)
            return fail(r, "cmap subtable offset outside the table");
        be_cursor s(r.data + off, len);
        s.seek(sub);
        if (rule == SFNT_CMAP_HOST) {
            if (platform != 3)
                continue;
            if (!parse_cmap_format4(s, r.win_cmap, r.error))
                return false;
            r.win_cmap.encoding_id = encoding;
            r.has_win_cmap = true;
            return true;
        }
        if (platform == 3 && (encoding == 0 || encoding == 1)) {
            if (r.has_win_cmap)
                return fail(r, "second Microsoft cmap subtable");
            if (!parse_cmap_format4(s, r.win_cmap, r.error))
                return false;
            r.win_cmap.encoding_id = encoding;
            r.has_win_cmap = true;
        } else if (platform == 1 && encoding == 0 && !r.has_mac_cmap) {
            uint16_t format = s.u16();
            if (format == 0) {
                s.u16();  // length
                s.u16();  // language
                for (int k = 0; k < 256; ++k)
                    r.mac_cmap[k] = s.u8();
                if (!s.ok)
                    return fail(r, "truncated format-0 cmap subtable");
                r.has_mac_cmap = true;
            } else if (format == 6) {
                s.u16();  // length
                s.u16();  // language
                uint16_t first = s.u16();
                uint16_t entries = s.u16();
                if (!s.ok)
                    return fail(r, "truncated format-6 cmap subtable");
                // With first 32 and 224 entries, codes 32..255 fit. With 225 entries the sum is
                // 257 and the table is rejected. Codes outside the range stay 0 because of the
                // memset, and each 16-bit glyph id keeps only its low 8 bits.
                if (uint32_t(first) + entries > 256)
                    return fail(r, "format-6 cmap subtable range beyond 256 codes");
                std::memset(r.mac_cmap, 0, sizeof r.mac_cmap);
                for (uint32_t k = 0; k < entries; ++k)
                    r.mac_cmap[first + k] = static_cast<uint8_t>(s.u16() & 0xFF);
                if (!s.ok)
                    return fail(r, "truncated format-6 cmap subtable");
                r.has_mac_cmap = true;
            }
        }
    }
    // This point is reached under the host rule only when no record had platform 3.
    if (rule == SFNT_CMAP_HOST)
        return fail(r, "no platform-3 format-4 cmap subtable");
    return true;
}

bool read_head(sfnt_reader& r) {
    be_cursor c = table_cursor(r, "head");
    if (!c.ok)
        return fail(r, "missing or truncated head table");
    // Fields are read in file order and take 54 bytes, so a shorter table fails the ok test below.
    sfnt_head& h = r.head;
    h.version = c.u32();
    h.font_revision = c.u32();
    h.checksum_adjustment = c.u32();
    h.magic_number = c.u32();
    h.flags = c.u16();
    h.units_per_em = c.u16();
    h.created = c.s64();
    h.modified = c.s64();
    h.x_min = c.s16();
    h.y_min = c.s16();
    h.x_max = c.s16();
    h.y_max = c.s16();
    h.mac_style = c.u16();
    h.lowest_rec_ppem = c.u16();
    h.font_direction_hint = c.s16();
    h.index_to_loc_format = c.s16();
    h.glyph_data_format = c.s16();
    if (!c.ok)
        return fail(r, "truncated head table");
    // A zero units_per_em is rejected because sfnt_scale and glyph_width divide by it.
    if (h.units_per_em == 0)
        return fail(r, "head unitsPerEm is 0");
    return true;
}

bool read_hhea(sfnt_reader& r) {
    be_cursor c = table_cursor(r, "hhea");
    if (!c.ok)
        return fail(r, "missing or truncated hhea table");
    sfnt_hhea& h = r.hhea;
    h.version = c.u32();
    h.ascender = c.s16();
    h.descender = c.s16();
    h.line_gap = c.s16();
    h.advance_width_max = c.u16();
    h.min_left_side_bearing = c.s16();
    h.min_right_side_bearing = c.s16();
    h.x_max_extent = c.s16();
    h.caret_slope_rise = c.s16();
    h.caret_slope_run = c.s16();
    h.caret_offset = c.s16();
    for (auto& v : h.reserved)
        v = c.s16();
    h.metric_data_format = c.s16();
    h.number_of_hmetrics = c.u16();
    if (!c.ok)
        return fail(r, "truncated hhea table");
    return true;
}

bool read_maxp(sfnt_reader& r) {
    be_cursor c = table_cursor(r, "maxp");
    if (!c.ok)
        return fail(r, "missing or truncated maxp table");
    r.maxp.version = c.u32();
    r.maxp.num_glyphs = c.u16();
    if (!c.ok)
        return fail(r, "truncated maxp table");
    // Version 0.5 (CFF outlines) has no limits.
    if (r.maxp.version >= 0x00010000) {
        for (auto& v : r.maxp.limits)
            v = c.u16();
        if (!c.ok)
            return fail(r, "truncated maxp table");
    }
    return true;
}

// This needs hhea and maxp to be read already. n must be in 1..numGlyphs. The table holds n
// four-byte advance/bearing pairs followed by numGlyphs − n two-byte bearings: n=3 with 10 glyphs
// needs 12 + 14 = 26 bytes. All of this is checked before any read.
bool read_hmtx(sfnt_reader& r) {
    uint16_t n = r.hhea.number_of_hmetrics;
    uint16_t glyphs = r.maxp.num_glyphs;
    if (n == 0 || n > glyphs)
        return fail(r, "bad numberOfHMetrics");
    be_cursor c = table_cursor(r, "hmtx");
    if (!c.ok)
        return fail(r, "missing or truncated hmtx table");
    if (!c.has(size_t(n) * 4 + size_t(glyphs - n) * 2))
        return fail(r, "truncated hmtx table");
    r.hmtx.advance_width.resize(n);
    r.hmtx.left_side_bearing.resize(n);
    for (uint16_t i = 0; i < n; ++i) {
        r.hmtx.advance_width[i] = c.u16();
        r.hmtx.left_side_bearing[i] = c.s16();
    }
    r.hmtx.extra_side_bearing.resize(glyphs - n);
    for (auto& v : r.hmtx.extra_side_bearing)
        v = c.s16();
    return c.ok;
}

// The six-byte header is followed by 12-byte records read in sequence. Only name ids 0..6 are
// kept, and the first acceptable record for each id wins. A record is acceptable if it is Windows
// US English (platform 3, language 0x0409) or any platform-1 record.
bool read_name(sfnt_reader& r, bool need_full_name) {
    uint32_t off = 0, len = 0;
    if (!sfnt_table_slice(r, "name", off, len))
        return fail(r, "missing or truncated name table");
    be_cursor c(r.data + off, len);
    sfnt_name& n = r.name;
    n.format = c.u16();
    n.count = c.u16();
    n.string_offset = c.u16();
    if (!c.ok)
        return fail(r, "truncated name table");
    if (n.format != 0)
        return fail(r, "name table format is not 0");
    for (uint16_t i = 0; i < n.count; ++i) {
        uint16_t platform = c.u16();
        c.u16();  // encoding
        uint16_t language = c.u16();
        uint16_t id = c.u16();
        uint16_t length = c.u16();
        uint16_t offset = c.u16();
        if (!c.ok)
            return fail(r, "truncated name records");
        if (id > 6 || n.present[id])
            continue;
        bool windows = platform == 3 && language == 0x0409;
        if (!windows && platform != 1)
            continue;
        // Windows strings are two bytes per unit, so an odd length cannot be split into whole
        // units.
        if (windows && (length & 1))
            return fail(r, "odd length of a Windows name string");
        // The string offset is relative to the name table: stringOffset plus the record offset.
        // The check subtracts from len so the sum cannot overflow.
        size_t start = size_t(n.string_offset) + offset;
        if (start > len || length > len - start)
            return fail(r, "name string outside the name table");
        const uint8_t* p = r.data + off + start;
        std::string s;
        if (windows) {
            // Only the low byte of each big-endian unit is kept: 00 41 00 42 becomes "AB".
            for (size_t k = 0; k + 1 < length; k += 2)
                s.push_back(static_cast<char>(p[k + 1]));
        } else {
            s.assign(reinterpret_cast<const char*>(p), length);
        }
        // Strings are kept as zero-terminated texts.
        size_t nul = s.find('\0');
        if (nul != std::string::npos)
            s.resize(nul);
        n.strings[id] = std::move(s);
        n.present[id] = true;
    }
    // parse_sfnt sets need_full_name only under SFNT_CMAP_FILE.
    if (need_full_name && !n.present[4])
        return fail(r, "name table has no full name");
    return true;
}

bool read_post(sfnt_reader& r) {
    be_cursor c = table_cursor(r, "post");
    if (!c.ok)
        return fail(r, "missing or truncated post table");
    sfnt_post& p = r.post;
    p.version = c.u32();
    p.italic_angle_fixed = c.s32();
    // The angle is 16.16 fixed-point: −786432 / 65536 = −12.0 degrees.
    p.italic_angle = static_cast<float>(p.italic_angle_fixed / 65536.0);
    p.underline_position = c.s16();
    p.underline_thickness = c.s16();
    p.is_fixed_pitch = c.u32();
    p.min_mem_type42 = c.u32();
    p.max_mem_type42 = c.u32();
    p.min_mem_type1 = c.u32();
    p.max_mem_type1 = c.u32();
    if (!c.ok)
        return fail(r, "truncated post table");
    return true;
}

bool read_os2(sfnt_reader& r) {
    be_cursor c = table_cursor(r, "OS/2");
    if (!c.ok)
        return fail(r, "missing or truncated OS/2 table");
    sfnt_os2& o = r.os2;
    o.version = c.u16();
    o.x_avg_char_width = c.s16();
    o.us_weight_class = c.u16();
    o.us_width_class = c.u16();
    o.fs_type = c.u16();
    o.y_subscript_x_size = c.s16();
    o.y_subscript_y_size = c.s16();
    o.y_subscript_x_offset = c.s16();
    o.y_subscript_y_offset = c.s16();
    o.y_superscript_x_size = c.s16();
    o.y_superscript_y_size = c.s16();
    o.y_superscript_x_offset = c.s16();
    o.y_superscript_y_offset = c.s16();
    o.y_strikeout_size = c.s16();
    o.y_strikeout_position = c.s16();
    o.s_family_class = c.s16();
    for (auto& b : o.panose)
        b = c.u8();
    for (auto& v : o.ul_unicode_range)
        v = c.u32();
    for (auto& ch : o.ach_vend_id)
        ch = static_cast<char>(c.u8());
    o.fs_selection = c.u16();
    o.us_first_char_index = c.u16();
    o.us_last_char_index = c.u16();
    o.s_typo_ascender = c.s16();
    o.s_typo_descender = c.s16();
    o.s_typo_line_gap = c.s16();
    o.us_win_ascent = c.u16();
    o.us_win_descent = c.u16();
    // Fields added in later OS/2 versions are read only when the version has them. Otherwise they
    // keep whatever values r.os2 already held.
    if (o.version >= 1) {
        o.ul_code_page_range1 = c.u32();
        o.ul_code_page_range2 = c.u32();
    }
    if (o.version >= 2) {
        o.sx_height = c.s16();
        o.s_cap_height = c.s16();
        o.us_default_char = c.u16();
        o.us_break_char = c.u16();
        o.us_max_context = c.u16();
    }
    if (!c.ok)
        return fail(r, "truncated OS/2 table");
    return true;
}

}  // namespace

// ---------------------------------------------------------------- cmap

bool parse_cmap_format4(be_cursor c, cmap_format4& m, std::string& error) {
    // c is a copy, so narrowing its size below does not affect the caller. start marks where the
    // subtable begins.
    size_t start = c.pos;
    m.format = c.u16();
    if (!c.ok || m.format != 4) {
        error = "Microsoft cmap subtable is not of format 4";
        return false;
    }
    m.length = c.u16();
    m.language = c.u16();
    m.seg_count_x2 = c.u16();
    m.search_range = c.u16();
    m.entry_selector = c.u16();
    m.range_shift = c.u16();
    // An odd segCountX2 loses its low bit when halved.
    m.seg_count = m.seg_count_x2 / 2;
    if (!c.ok) {
        error = "truncated format-4 cmap subtable";
        return false;
    }
    if (m.seg_count == 0) {
        error = "format-4 cmap subtable without segments";
        return false;
    }
    // Each segment uses 8 bytes (four 2-byte arrays), and the header plus pad use 16 bytes. The
    // rest is glyph ids: length 64 with 4 segments gives (64 − 32 − 16) / 2 = 8 ids. A negative
    // result means the segment arrays do not fit.
    long glyph_count = (long(m.length) - long(m.seg_count) * 8 - 16) / 2;
    if (glyph_count < 0 || glyph_count >= long(m.length)) {
        error = "bad segment array in format-4 cmap subtable";
        return false;
    }
    // Never read beyond the subtable's own length or the cmap table.
    if (c.size - start > m.length)
        c.size = start + m.length;
    size_t n = m.seg_count;
    // The cursor is 14 bytes past start, so the narrowed span must still hold the four arrays, the
    // pad and the glyph ids.
    if (!c.has(n * 8 + 2 + size_t(glyph_count) * 2)) {
        error = "truncated format-4 cmap subtable";
        return false;
    }
    m.end_code.resize(n);
    m.start_code.resize(n);
    m.id_delta.resize(n);
    m.id_range_offset.resize(n);
    m.glyph_array.resize(size_t(glyph_count));
    for (auto& v : m.end_code)
        v = c.u16();
    // This pad word sits between the endCode and startCode arrays.
    c.u16();  // reserved pad
    for (auto& v : m.start_code)
        v = c.u16();
    for (auto& v : m.id_delta)
        v = c.u16();
    for (auto& v : m.id_range_offset)
        v = c.u16();
    for (auto& v : m.glyph_array)
        v = c.u16();
    if (!c.ok) {
        error = "truncated format-4 cmap subtable";
        return false;
    }
    // cmap4_glyph relies on this check: with a last end of 0xFFFF, any code up to 0xFFFF finds a
    // segment.
    if (m.end_code[n - 1] != 0xFFFF) {
        error = "format-4 cmap subtable does not end with 0xFFFF";
        return false;
    }
    return true;
}

// A linear scan finds the first segment whose end is at or above ch. Reaching the end of the list
// means ch is above every end; strict mode then returns −1, and otherwise the result is 0. A code
// before the segment's start maps to glyph 0.
int cmap4_glyph(const cmap_format4& m, uint32_t ch, bool strict) {
    size_t n = m.end_code.size();
    size_t seg = 0;
    while (seg < n && m.end_code[seg] < ch)
        ++seg;
    if (seg == n)
        return strict ? -1 : 0;
    if (ch < m.start_code[seg])
        return 0;
    if (m.id_range_offset[seg] == 0)
        return static_cast<int>((ch + m.id_delta[seg]) & 0xFFFF);
    // idRangeOffset is a byte offset measured from this segment's id_range_offset word, and the
    // glyph array follows that array directly. The index is therefore offset/2 + seg − n + (ch −
    // start): with n=4, seg=1, offset 8 and ch − start = 2, it is 4 + 1 − 4 + 2 = 3.
    long index = long(m.id_range_offset[seg] / 2) + long(seg) - long(n) + long(ch - m.start_code[seg]);
    if (index < 0 || index >= long(m.glyph_array.size()))
        return strict ? -1 : 0;
    uint16_t g = m.glyph_array[size_t(index)];
    // A glyph id of 0 stays 0, and the delta is not applied to it.
    if (g == 0)
        return 0;
    return static_cast<int>((g + m.id_delta[seg]) & 0xFFFF);
}

// ---------------------------------------------------------------- reader

int sfnt_find_table(const sfnt_reader& r, const char* tag) {
    // Returns the first matching row. The tag must have four characters, so "CFF " includes its
    // trailing space.
    for (size_t i = 0; i < r.directory.size(); ++i)
        if (std::memcmp(r.directory[i].tag, tag, 4) == 0)
            return static_cast<int>(i);
    return -1;
}

bool sfnt_table_slice(const sfnt_reader& r, const char* tag, uint32_t& offset, uint32_t& length) {
    int i = sfnt_find_table(r, tag);
    if (i < 0)
        return false;
    const sfnt_table_entry& e = r.directory[size_t(i)];
    // The check subtracts from size so offset + length cannot overflow. Checksums are not
    // verified.
    if (e.offset > r.size || e.length > r.size - e.offset)
        return false;
    offset = e.offset;
    length = e.length;
    return true;
}

// Accepts the TrueType version 0x00010000 or "OTTO", and requires more than 9 bytes.
bool sfnt_signature_ok(const uint8_t* data, size_t size) {
    if (!data || size <= 9)
        return false;
    static const uint8_t truetype[4] = {0, 1, 0, 0};
    return std::memcmp(data, truetype, 4) == 0 || std::memcmp(data, "OTTO", 4) == 0;
}

// The call order matters: hmtx reads counts from hhea and maxp. After the tables, the font needs
// either a CFF table inside the file or both glyf and loca.
bool parse_sfnt(const uint8_t* data, size_t size, sfnt_reader& r, sfnt_cmap_rule rule) {
    r.data = data;
    r.size = data ? size : 0;
    r.error.clear();
    if (!read_directory(r))
        return false;
    if (!read_cmap(r, rule) || !read_head(r) || !read_hhea(r) || !read_maxp(r) || !read_hmtx(r) ||
        !read_name(r, rule == SFNT_CMAP_FILE) || !read_post(r) || !read_os2(r))
        return false;
    uint32_t off = 0, len = 0;
    if (sfnt_find_table(r, "CFF ") >= 0) {
        if (!sfnt_table_slice(r, "CFF ", off, len))
            return fail(r, "truncated CFF table");
        r.has_cff = true;
        r.cff_offset = off;
        r.cff_length = len;
    } else if (!sfnt_table_slice(r, "glyf", off, len) || !sfnt_table_slice(r, "loca", off, len)) {
        return fail(r, "missing or truncated glyf or loca table");
    }
    return true;
}

// The result is rounded to nearest with halves away from zero: −205 at 2048 units per em is
// −100.1, which gives −100.
int sfnt_scale(const sfnt_reader& r, int value) {
    if (r.head.units_per_em == 0)
        return 0;
    return static_cast<int>(std::lround(double(value) * 1000.0 / r.head.units_per_em));
}

int glyph_width(const sfnt_reader& r, uint32_t glyph) {
    const auto& aw = r.hmtx.advance_width;
    if (aw.empty() || r.head.units_per_em == 0)
        return 0;
    // Glyph ids past the last long metric reuse the last advance. The division truncates: 1229 ×
    // 1000 / 2048 = 600.09, which gives 600.
    size_t i = std::min<size_t>(glyph, aw.size() - 1);
    return static_cast<int>(long(aw[i]) * 1000 / r.head.units_per_em);
}

int win_cmap_glyph(const sfnt_reader& r, uint32_t character) {
    // Returns −1 when there is no Microsoft cmap or when the strict lookup fails.
    if (!r.has_win_cmap)
        return -1;
    return cmap4_glyph(r.win_cmap, character, true);
}

int mac_cmap_glyph(const sfnt_reader& r, uint32_t code) {
    return code < 256 ? r.mac_cmap[code] : 0;
}

// s is the requested slot. With −1, a symbol cmap keeps −1 and sets symbolic, a Unicode cmap
// switches to 0, and a Macintosh-only font switches to 1. With 0, a Microsoft cmap is required,
// and a symbol cmap switches to −1. With 1, a Macintosh cmap is required. Any other value requires
// a Microsoft cmap. ok is set only at the end, so every early return leaves it unset.
truetype_encoding_choice choose_truetype_encoding(const sfnt_reader& r, int s) {
    truetype_encoding_choice out;
    out.slot = s;
    bool ms = r.has_win_cmap;
    bool ms_symbol = ms && r.win_cmap.encoding_id == 0;
    if (s == -1) {
        if (ms_symbol) {
            out.symbolic = true;
        } else if (ms) {
            out.slot = 0;
            out.note = "font has a Unicode cmap; using winansi in place of builtin";
        } else if (r.has_mac_cmap) {
            out.slot = 1;
            out.note = "font has only a Macintosh cmap; using macroman in place of builtin";
        } else {
            return out;
        }
    } else if (s == 0) {
        if (!ms)
            return out;
        if (ms_symbol) {
            out.symbolic = true;
            out.slot = -1;
            out.note = "symbolic font; using its builtin encoding in place of winansi";
        }
    } else if (s == 1) {
        if (!r.has_mac_cmap)
            return out;
    } else if (!ms) {
        return out;
    }
    out.ok = true;
    return out;
}

bool truetype_embedding_allowed(const sfnt_reader& r) {
    // Only a low nibble of exactly 2 blocks embedding. Other values, such as 0 or 8, allow it.
    return (r.os2.fs_type & 0x000F) != 2;
}

// Slot 1 uses the Macintosh table, which never fails and gives glyph 0 to unmapped codes.
// Otherwise, when symbolic or without a unicode table, code i is offset by the high byte of
// usFirstCharIndex: 0xF020 makes code 0x41 look up 0xF041. A failed lookup returns false and
// leaves widths partly filled.
bool truetype_widths(const sfnt_reader& r, int slot, bool symbolic, const uint16_t* unicode, int widths[256]) {
    for (int i = 0; i < 256; ++i) {
        int glyph;
        if (slot == 1) {
            glyph = mac_cmap_glyph(r, uint32_t(i));
        } else {
            uint32_t ch;
            if (symbolic || !unicode)
                ch = uint32_t(i) + (r.os2.us_first_char_index & 0xFF00u);
            else
                ch = unicode[i];
            glyph = win_cmap_glyph(r, ch);
            if (glyph < 0)
                return false;
        }
        widths[i] = glyph_width(r, uint32_t(glyph));
    }
    return true;
}

truetype_metrics compute_truetype_metrics(const sfnt_reader& r) {
    truetype_metrics m;
    // kind is 1 for CFF outlines and 2 for glyf outlines. The PostScript name falls back to the
    // full name.
    m.kind = r.has_cff ? 1 : 2;
    if (r.has_cff) {
        m.cff_offset = r.cff_offset;
        m.cff_length = r.cff_length;
    }
    m.full_name = r.name.strings[4];
    m.postscript_name = r.name.present[6] ? r.name.strings[6] : r.name.strings[4];
    m.italic_angle = r.post.italic_angle;
    m.fixed_pitch = r.post.is_fixed_pitch ? 1 : 0;
    m.font_bbox[0] = sfnt_scale(r, r.head.x_min);
    m.font_bbox[1] = sfnt_scale(r, r.head.y_min);
    m.font_bbox[2] = sfnt_scale(r, r.head.x_max);
    m.font_bbox[3] = sfnt_scale(r, r.head.y_max);
    m.underline_position = sfnt_scale(r, r.post.underline_position);
    m.underline_thickness = sfnt_scale(r, r.post.underline_thickness);
    // A zero cap height is replaced by 666; every other metric is scaled.
    m.cap_height = r.os2.s_cap_height == 0 ? 666 : sfnt_scale(r, r.os2.s_cap_height);
    m.x_height = sfnt_scale(r, r.os2.sx_height);
    m.ascender = sfnt_scale(r, r.os2.s_typo_ascender);
    m.descender = sfnt_scale(r, r.os2.s_typo_descender);
    double w = r.os2.us_weight_class / 65.0;
    // With weight 400: 400 / 65 = 6.154, squared is 37.87, plus 50 is 87.87, which truncates to
    // 87.
    m.stem_v = static_cast<int>(w * w + 50.0);
    m.encoding_scheme =
        (r.has_win_cmap && r.win_cmap.encoding_id == 1) ? "AdobeStandardEncoding" : "FontSpecific";
    return m;
}
