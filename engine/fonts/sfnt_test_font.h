// Test helper: assembles small TrueType font programs table by table, so that
// tests can build a sound font and then break exactly one thing in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sfnt_test {

using bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v big-endian, as every sfnt field is stored; higher bits are dropped.
inline void put16(bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
// High half first, so 0x00010000 appends the bytes 00 01 00 00.
inline void put32(bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
// Overwrites two bytes already in b, used to fill cmap records reserved before their offsets are
// known; at() throws std::out_of_range past the end.
inline void set16(bytes& b, size_t at, uint32_t v) {
    b.at(at) = uint8_t(v >> 8);
    b.at(at + 1) = uint8_t(v);
}

// One glyph outline: a simple glyph (a box) or a composite of other glyphs.
struct glyph {
    std::vector<uint16_t> components;  // empty: a simple glyph
    uint16_t advance = 500;
    int16_t lsb = 10;
};

struct font_spec {
    uint16_t units_per_em = 1000;
    uint16_t num_hmetrics = 0;  // 0: one per glyph
    int16_t x_min = -10, y_min = -200, x_max = 900, y_max = 800;
    uint16_t os2_version = 2;
    uint16_t fs_type = 0;
    uint16_t weight = 400;
    int16_t cap_height = 700, x_height = 500;
    uint16_t first_char = 0x20;
    // 1 writes 32-bit loca offsets; any other value writes 16-bit offsets halved, and the value
    // also goes into head.
    int16_t loca_format = 1;
    std::vector<glyph> glyphs;
    // Unicode -> glyph mappings of the platform-3 subtable.
    std::map<uint16_t, uint16_t> unicode;
    int ms_encoding = 1;          // -1: no Microsoft subtable
    bool mac_table = true;        // a platform-1 format-0 subtable (codes = low byte of Unicode)
    bool cff = false;             // "CFF " table in place of glyf/loca
    std::string full_name = "Test Sans";
    std::string ps_name = "TestSans";
};

// Table bytes by tag; `assemble` writes them into one font program.
using table_set = std::map<std::string, bytes>;

// Four on-curve points whose x and y are 16-bit deltas trace a box w = seed + 100 wide and 100
// high: (0,0), (w,0), (w,100), (0,100); seed is the glyph index, so glyphs differ.
inline bytes simple_glyph_data(int seed) {
    bytes g;
    put16(g, 1);                      // one contour
    put16(g, 0); put16(g, 0); put16(g, 100 + seed); put16(g, 100);  // bbox
    put16(g, 3);                      // endPtsOfContours: 4 points
    put16(g, 0);                      // no instructions
    for (int i = 0; i < 4; ++i) g.push_back(0x01);  // on-curve, 16-bit coordinates
    int xs[4] = {0, 100 + seed, 0, -(100 + seed)};
    int ys[4] = {0, 0, 100, 0};
    for (int x : xs) put16(g, uint16_t(int16_t(x)));
    for (int y : ys) put16(g, uint16_t(int16_t(y)));
    // The glyph comes to 34 bytes, already even; even lengths keep offsets divisible by 2 for the
    // 16-bit loca form.
    if (g.size() & 1) g.push_back(0);
    return g;
}

// Each component record is flags, glyph index and two word offsets with x = index * 100; the
// second adds a 2.14 scale of 0x4000, that is 1.0. For {1, 2}: 10 + 8 + 10 = 28 bytes.
inline bytes composite_glyph_data(const std::vector<uint16_t>& parts) {
    bytes g;
    put16(g, 0xFFFF);                 // numberOfContours -1
    put16(g, 0); put16(g, 0); put16(g, 200); put16(g, 100);
    for (size_t i = 0; i < parts.size(); ++i) {
        uint16_t flags = 0x0001 | 0x0002;  // word args, args are xy values
        if (i + 1 < parts.size()) flags |= 0x0020;  // more components
        if (i == 1) flags |= 0x0008;                 // a scale, to vary the layout
        put16(g, flags);
        put16(g, parts[i]);
        put16(g, uint16_t(i * 100));
        put16(g, 0);
        if (flags & 0x0008) put16(g, 0x4000);
    }
    return g;
}

inline table_set build_tables(const font_spec& s) {
    table_set t;
    uint16_t n = uint16_t(s.glyphs.size());
    // Glyphs from nh on get no advance of their own in hmtx.
    uint16_t nh = s.num_hmetrics ? s.num_hmetrics : n;

    bytes& head = t["head"];
    // head: version, revision, zero checksum adjustment and the head magic number; the table comes
    // to 54 bytes.
    put32(head, 0x00010000); put32(head, 0x00010000); put32(head, 0); put32(head, 0x5F0F3CF5);
    put16(head, 0); put16(head, s.units_per_em);
    put32(head, 0); put32(head, 0); put32(head, 0); put32(head, 0);
    put16(head, uint16_t(s.x_min)); put16(head, uint16_t(s.y_min));
    put16(head, uint16_t(s.x_max)); put16(head, uint16_t(s.y_max));
    // macStyle, lowest PPEM, direction hint, indexToLocFormat, glyph data format.
    put16(head, 0); put16(head, 8); put16(head, 2); put16(head, uint16_t(s.loca_format)); put16(head, 0);

    bytes& hhea = t["hhea"];
    put32(hhea, 0x00010000);
    put16(hhea, 800); put16(hhea, uint16_t(-200)); put16(hhea, 0); put16(hhea, 1000);
    for (int i = 0; i < 11; ++i) put16(hhea, i == 4 ? 1 : 0);
    // numberOfHMetrics closes the 36-byte table.
    put16(hhea, nh);

    bytes& maxp = t["maxp"];
    if (s.cff) {
        // Version 0.5 holds only the glyph count; version 1.0 adds 13 limits, 32 bytes in all, the
        // last (component depth) being 2.
        put32(maxp, 0x00005000); put16(maxp, n);
    } else {
        put32(maxp, 0x00010000); put16(maxp, n);
        for (int i = 0; i < 13; ++i) put16(maxp, i == 12 ? 2 : 8);
    }

    bytes& hmtx = t["hmtx"];
    for (uint16_t i = 0; i < n; ++i) {
        // A full metric below nh, then only a side bearing: 5 glyphs with nh 2 give 2 * 4 + 3 * 2
        // = 14 bytes.
        if (i < nh) put16(hmtx, s.glyphs[i].advance);
        put16(hmtx, uint16_t(s.glyphs[i].lsb));
    }

    // cmap
    bytes& cmap = t["cmap"];
    int subtables = (s.ms_encoding >= 0 ? 1 : 0) + (s.mac_table ? 1 : 0);
    put16(cmap, 0); put16(cmap, uint16_t(subtables));
    size_t records = cmap.size();
    // Eight bytes per encoding record are reserved now and filled by set16 once each subtable's
    // offset from the start of cmap is known.
    cmap.resize(cmap.size() + size_t(subtables) * 8);
    size_t rec = records;
    if (s.mac_table) {
        bytes sub;
        // Format 0, length 6 + 256 = 262, language 0, then one glyph byte per code; only Unicode
        // values below 256 can map, and unmapped codes go to glyph 0.
        put16(sub, 0); put16(sub, 262); put16(sub, 0);
        for (int c = 0; c < 256; ++c) {
            auto it = s.unicode.find(uint16_t(c));
            sub.push_back(it == s.unicode.end() ? 0 : uint8_t(it->second));
        }
        set16(cmap, rec, 1); set16(cmap, rec + 2, 0);
        uint32_t off = uint32_t(cmap.size());
        set16(cmap, rec + 4, off >> 16); set16(cmap, rec + 6, off & 0xFFFF);
        rec += 8;
        cmap.insert(cmap.end(), sub.begin(), sub.end());
    }
    if (s.ms_encoding >= 0) {
        // One segment per mapped character (idDelta), then the 0xFFFF segment.
        std::vector<std::pair<uint16_t, uint16_t>> m(s.unicode.begin(), s.unicode.end());
        uint16_t segs = uint16_t(m.size() + 1);
        bytes sub;
        // Format 4; the length is 14 header bytes, a 2-byte pad and four arrays of segs entries:
        // 16 + 8 * segs.
        put16(sub, 4); put16(sub, uint16_t(16 + segs * 8)); put16(sub, 0); put16(sub, uint16_t(segs * 2));
        put16(sub, 2); put16(sub, 0); put16(sub, 0);
        for (auto& p : m) put16(sub, p.first);
        put16(sub, 0xFFFF);
        put16(sub, 0);
        // Start equals end, so each segment covers one code.
        for (auto& p : m) put16(sub, p.first);
        put16(sub, 0xFFFF);
        // Deltas wrap modulo 65536: 'A' (0x41) to glyph 1 gives 0xFFC0, and 0x41 + 0xFFC0 wraps to
        // 1.
        for (auto& p : m) put16(sub, uint16_t(p.second - p.first));
        // The final segment's delta 1 maps 0xFFFF to 0.
        put16(sub, 1);
        // Zero range offsets make the deltas apply directly.
        for (size_t i = 0; i < segs; ++i) put16(sub, 0);
        set16(cmap, rec, 3); set16(cmap, rec + 2, uint16_t(s.ms_encoding));
        uint32_t off = uint32_t(cmap.size());
        set16(cmap, rec + 4, off >> 16); set16(cmap, rec + 6, off & 0xFFFF);
        cmap.insert(cmap.end(), sub.begin(), sub.end());
    }

    // name: ids 4 and 6 on platform 3 (UTF-16BE), id 1 on platform 1.
    bytes& name = t["name"];
    bytes strings;
    struct rec_t { uint16_t platform, enc, lang, id; bytes text; };
    std::vector<rec_t> recs;
    auto utf16 = [](const std::string& x) { bytes b; for (char c : x) { b.push_back(0); b.push_back(uint8_t(c)); } return b; };
    // The platform-1 family name is written even when full_name is empty; ids 4 and 6 are left out
    // when their strings are empty.
    recs.push_back({1, 0, 0, 1, bytes(s.full_name.begin(), s.full_name.end())});
    if (!s.full_name.empty()) recs.push_back({3, 1, 0x0409, 4, utf16(s.full_name)});
    if (!s.ps_name.empty()) recs.push_back({3, 1, 0x0409, 6, utf16(s.ps_name)});
    // Format 0, record count, and string storage after the 6-byte header and 12-byte records.
    put16(name, 0); put16(name, uint16_t(recs.size())); put16(name, uint16_t(6 + recs.size() * 12));
    for (auto& r : recs) {
        put16(name, r.platform); put16(name, r.enc); put16(name, r.lang); put16(name, r.id);
        // The offset is relative to the string storage, appended after all records.
        put16(name, uint16_t(r.text.size())); put16(name, uint16_t(strings.size()));
        strings.insert(strings.end(), r.text.begin(), r.text.end());
    }
    name.insert(name.end(), strings.begin(), strings.end());

    bytes& os2 = t["OS/2"];
    // Version, average width, weight, width class 5, fsType.
    put16(os2, s.os2_version); put16(os2, 500); put16(os2, s.weight); put16(os2, 5); put16(os2, s.fs_type);
    for (int i = 0; i < 11; ++i) put16(os2, 0);
    for (int i = 0; i < 10; ++i) os2.push_back(0);
    for (int i = 0; i < 4; ++i) put32(os2, 1);
    os2.push_back('T'); os2.push_back('E'); os2.push_back('S'); os2.push_back('T');
    // fsSelection, first and last character index.
    put16(os2, 0x40); put16(os2, s.first_char); put16(os2, 0xFFFF);
    put16(os2, 800); put16(os2, uint16_t(-200)); put16(os2, 90); put16(os2, 900); put16(os2, 250);
    // Version 0 makes 78 bytes; version 1 adds the code page ranges (86) and version 2 five more
    // fields (96).
    if (s.os2_version >= 1) { put32(os2, 1); put32(os2, 0); }
    if (s.os2_version >= 2) {
        put16(os2, uint16_t(s.x_height)); put16(os2, uint16_t(s.cap_height)); put16(os2, 0); put16(os2, 32); put16(os2, 1);
    }

    bytes& post = t["post"];
    // Version 3 carries no glyph names; italic angle -12 in 16.16 fixed point, underline position
    // and thickness, then five 32-bit zeros: 32 bytes.
    put32(post, 0x00030000); put32(post, uint32_t(-12 * 65536)); put16(post, uint16_t(-100)); put16(post, 50);
    put32(post, 0); put32(post, 0); put32(post, 0); put32(post, 0); put32(post, 0);

    if (s.cff) {
        bytes& cff = t["CFF "];
        cff = {1, 0, 4, 1, 0, 0, 0, 0};
    } else {
        bytes& glyf = t["glyf"];
        std::vector<uint32_t> offsets;
        // loca gets one offset per glyph plus the end offset, n + 1 entries.
        for (uint16_t i = 0; i < n; ++i) {
            offsets.push_back(uint32_t(glyf.size()));
            bytes g = s.glyphs[i].components.empty() ? simple_glyph_data(i) : composite_glyph_data(s.glyphs[i].components);
            glyf.insert(glyf.end(), g.begin(), g.end());
        }
        offsets.push_back(uint32_t(glyf.size()));
        bytes& loca = t["loca"];
        for (uint32_t o : offsets) {
            // Format 1 stores offsets as they are; otherwise offset / 2, which relies on glyph
            // lengths being even.
            if (s.loca_format == 1) put32(loca, o); else put16(loca, o / 2);
        }
        // cvt, prep and fpgm are present only with glyf outlines.
        t["cvt "] = {0, 1, 0, 2};
        t["prep"] = {0xB0, 0x01};
        t["fpgm"] = {0xB0, 0x00, 0x2C};
    }
    return t;
}

// Writes the tables into a font program: offset table, directory sorted by
// tag, tables 4-byte aligned.
inline bytes assemble(const table_set& t, uint32_t version = 0x00010000) {
    bytes out;
    // version defaults to 0x00010000, the TrueType-outline value.
    put32(out, version);
    // numTables, then searchRange, entrySelector and rangeShift left 0.
    put16(out, uint16_t(t.size())); put16(out, 0); put16(out, 0); put16(out, 0);
    size_t dir = out.size();
    // Reserves 16 bytes per directory row; each row is filled as its table is appended, with the
    // checksum left 0.
    out.resize(out.size() + t.size() * 16);
    size_t row = dir;
    // Map order is the byte order of the tags, so uppercase tags such as "CFF " and "OS/2" come
    // before lowercase ones.
    for (auto& [tag, data] : t) {
        while (out.size() & 3) out.push_back(0);
        // Tags shorter than four characters are padded with spaces.
        for (int i = 0; i < 4; ++i) out[row + size_t(i)] = uint8_t(i < int(tag.size()) ? tag[size_t(i)] : ' ');
        uint32_t off = uint32_t(out.size());
        out[row + 8] = uint8_t(off >> 24); out[row + 9] = uint8_t(off >> 16); out[row + 10] = uint8_t(off >> 8); out[row + 11] = uint8_t(off);
        // The directory length is the table's own size, without padding.
        uint32_t len = uint32_t(data.size());
        out[row + 12] = uint8_t(len >> 24); out[row + 13] = uint8_t(len >> 16); out[row + 14] = uint8_t(len >> 8); out[row + 15] = uint8_t(len);
        out.insert(out.end(), data.begin(), data.end());
        row += 16;
    }
    while (out.size() & 3) out.push_back(0);
    return out;
}

// A small sound font: .notdef, A, B, C (C composite of A and B), space.
inline font_spec default_spec() {
    font_spec s;
    // Glyph 3 (C) is a composite of glyphs 1 and 2; glyph 4 is the space with advance 250.
    s.glyphs = {{{}, 500, 0}, {{}, 600, 10}, {{}, 700, 20}, {{1, 2}, 800, 30}, {{}, 250, 0}};
    s.unicode = {{0x20, 4}, {'A', 1}, {'B', 2}, {'C', 3}};
    return s;
}

// Uses the default version, so the result is a TrueType-outline font.
inline bytes default_font() { return assemble(build_tables(default_spec())); }

}  // namespace sfnt_test
