#include "subset.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Composite glyph flags.
constexpr uint16_t ARG_1_AND_2_ARE_WORDS = 0x0001;
constexpr uint16_t WE_HAVE_A_SCALE = 0x0008;
constexpr uint16_t MORE_COMPONENTS = 0x0020;
constexpr uint16_t WE_HAVE_AN_X_AND_Y_SCALE = 0x0040;
constexpr uint16_t WE_HAVE_A_TWO_BY_TWO = 0x0080;

constexpr size_t MAX_GLYPHS = 0xFFFF;
// A format-6 subtable's length is a 16-bit value: 10 + 2 * entries.
constexpr size_t MAX_CMAP_ENTRIES = (0xFFFF - 10) / 2;

struct out_buffer {
    std::vector<uint8_t> b;
    void u16(uint32_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void raw(const void* p, size_t n) {
        const uint8_t* s = static_cast<const uint8_t*>(p);
        b.insert(b.end(), s, s + n);
    }
    void pad(size_t n) { b.insert(b.end(), (0 - n) & 3, 0); }
};

uint16_t get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Offsets of the component glyph numbers inside a composite glyph, or false
// when the component records run past the end of the glyph.
bool component_refs(const uint8_t* g, uint32_t len, std::vector<uint32_t>& refs) {
    refs.clear();
    uint32_t pos = 10;
    for (;;) {
        if (len < 4 || pos > len - 4)
            return false;
        uint16_t flags = get16(g + pos);
        refs.push_back(pos + 2);
        pos += 4;
        pos += (flags & ARG_1_AND_2_ARE_WORDS) ? 4 : 2;
        if (flags & WE_HAVE_A_SCALE)
            pos += 2;
        else if (flags & WE_HAVE_AN_X_AND_Y_SCALE)
            pos += 4;
        else if (flags & WE_HAVE_A_TWO_BY_TWO)
            pos += 8;
        if (pos > len)
            return false;
        if (!(flags & MORE_COMPONENTS))
            return true;
    }
}

}  // namespace

int lookup_glyph_index(const host_font_data& h, uint32_t character) {
    return host_glyph_index(h, character);
}

std::vector<uint8_t> build_truetype_subset(host_font_data& h, const uint8_t* font, size_t size,
                                           const std::vector<uint16_t>& unicodes) {
    const sfnt_reader& r = h.tables;
    if (r.has_cff || !font)
        return {};

    // Choose the glyphs: the font's glyph 0 (.notdef keeps its place), one
    // per used character, then the components of composite glyphs, each font
    // glyph once.
    std::vector<uint16_t>& glyphs = h.subset_glyphs;
    glyphs.clear();
    glyphs.push_back(0);
    size_t used = std::min(unicodes.size(), MAX_GLYPHS - 1);
    for (size_t i = 0; i < used; ++i)
        glyphs.push_back(uint16_t(lookup_glyph_index(h, unicodes[i])));

    std::unordered_map<uint16_t, uint16_t> new_index;
    for (size_t i = 0; i < glyphs.size(); ++i)
        new_index.emplace(glyphs[i], uint16_t(i));

    std::vector<std::vector<uint8_t>> data(glyphs.size());
    std::vector<uint32_t> refs;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const uint8_t* g = nullptr;
        uint32_t len = 0;
        if (!host_glyph_data(h, font, size, glyphs[i], g, len) || len == 0) {
            data[i].clear();  // missing or damaged: an empty glyph
            continue;
        }
        std::vector<uint8_t> copy(g, g + len);
        if (len >= 10 && int16_t(get16(g)) < 0) {
            if (!component_refs(g, len, refs)) {
                copy.clear();  // a composite that cannot be renumbered is dropped
            } else {
                for (uint32_t at : refs) {
                    uint16_t old = get16(g + at);
                    uint16_t target = 0;
                    if (old < r.maxp.num_glyphs) {
                        auto it = new_index.find(old);
                        if (it != new_index.end()) {
                            target = it->second;
                        } else if (glyphs.size() < MAX_GLYPHS) {
                            target = uint16_t(glyphs.size());
                            glyphs.push_back(old);
                            data.emplace_back();
                            new_index.emplace(old, target);
                        }
                    }
                    put16(copy.data() + at, target);
                }
            }
        }
        data[i] = std::move(copy);
    }

    size_t m = glyphs.size();
    std::vector<uint32_t>& offsets = h.subset_offsets;
    offsets.assign(m + 1, 0);
    for (size_t i = 0; i < m; ++i)
        offsets[i + 1] = offsets[i] + uint32_t(data[i].size());

    size_t cmap_entries = std::min(used + 1, MAX_CMAP_ENTRIES);  // codes 0 to used
    auto round4 = [](size_t n) { return (n + 3) & ~size_t(3); };
    // Each table's true length stands in the directory; the space it takes is
    // padded to 4 bytes, except that the name table is not padded.
    struct table {
        const char* tag;
        size_t length;
        size_t space;
    };
    size_t cmap_length = 12 + 10 + 2 * cmap_entries;
    size_t cvt_length = h.cvt.size() / 2 * 2;
    const table tables[12] = {
        {"head", 54, 56},
        {"hhea", 36, 36},
        {"maxp", 32, 32},
        {"fpgm", h.fpgm.size(), round4(h.fpgm.size())},
        {"cvt ", cvt_length, round4(cvt_length)},
        {"prep", h.prep.size(), round4(h.prep.size())},
        {"post", 32, 32},
        {"loca", (m + 1) * 4, (m + 1) * 4},
        {"hmtx", m * 4, m * 4},
        {"cmap", cmap_length, round4(cmap_length)},
        {"name", h.name_table.size(), h.name_table.size()},
        {"glyf", offsets[m], offsets[m]},
    };

    out_buffer o;
    o.u32(r.sfnt_version);
    o.u16(12);
    o.u16(128);
    o.u16(3);
    o.u16(64);
    size_t offset = 12 + 12 * 16;
    for (const table& t : tables) {
        o.raw(t.tag, 4);
        o.u32(0);
        o.u32(uint32_t(offset));
        o.u32(uint32_t(t.length));
        offset += t.space;
    }
    o.b.reserve(offset);

    // head, with 32-bit glyph offsets
    o.raw(h.head_bytes, 54);
    o.u16(0);
    // hhea: as in the font, one long metric per subset glyph
    o.raw(h.hhea_bytes, 34);
    o.u16(uint32_t(m));
    // maxp
    o.u32(0x00010000);
    o.u16(uint32_t(m));
    for (uint16_t v : r.maxp.limits)
        o.u16(v);
    // fpgm, cvt, prep
    o.raw(h.fpgm.data(), h.fpgm.size());
    o.pad(h.fpgm.size());
    o.raw(h.cvt.data(), h.cvt.size() / 2 * 2);
    o.pad(h.cvt.size() / 2 * 2);
    o.raw(h.prep.data(), h.prep.size());
    o.pad(h.prep.size());
    // post: version 3, no glyph names
    o.u32(0x00030000);
    o.u32(uint32_t(r.post.italic_angle_fixed));
    o.u16(uint16_t(r.post.underline_position));
    o.u16(uint16_t(r.post.underline_thickness));
    o.u32(r.post.is_fixed_pitch);
    o.u32(r.post.min_mem_type42);
    o.u32(r.post.max_mem_type42);
    o.u32(r.post.min_mem_type1);
    o.u32(r.post.max_mem_type1);
    // loca
    for (uint32_t v : offsets)
        o.u32(v);
    // hmtx
    const sfnt_hmtx& mt = r.hmtx;
    for (uint16_t g : glyphs) {
        uint16_t advance = 0;
        int16_t lsb = 0;
        if (!mt.advance_width.empty()) {
            size_t nh = mt.advance_width.size();
            if (g < nh) {
                advance = mt.advance_width[g];
                lsb = mt.left_side_bearing[g];
            } else {
                advance = mt.advance_width[nh - 1];
                if (g - nh < mt.extra_side_bearing.size())
                    lsb = mt.extra_side_bearing[g - nh];
            }
        }
        o.u16(advance);
        o.u16(uint16_t(lsb));
    }
    // cmap: one Macintosh format-6 subtable over the used characters
    o.u16(0);
    o.u16(1);
    o.u16(1);
    o.u16(0);
    o.u32(12);
    o.u16(6);
    o.u16(uint32_t(10 + 2 * cmap_entries));
    o.u16(0);
    o.u16(0);
    o.u16(uint32_t(cmap_entries));
    for (size_t i = 0; i < cmap_entries; ++i)
        o.u16(uint32_t(i & 0xFF));
    o.pad(12 + 10 + 2 * cmap_entries);
    // name: the font's own table, unpadded
    o.raw(h.name_table.data(), h.name_table.size());
    // glyf
    for (const auto& d : data)
        o.raw(d.data(), d.size());
    return std::move(o.b);
}
