// Fuzz target: the TrueType/OpenType reader, the installed-font tables and
// the subset builder on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi_fonts.h"
#include "fonts/host_font.h"
#include "fonts/subset.h"
#include "fonts/truetype_reader.h"

namespace {

// Runs one buffer through both readers: parse_sfnt with its metrics, encoding choice, widths and
// embedding check, then the installed-font tables with glyph lookup, widths and the subset
// builder.
void read_font(const uint8_t* data, size_t size) {
    sfnt_reader r;
    if (parse_sfnt(data, size, r)) {
        compute_truetype_metrics(r);
        uint16_t unicode[256];
        for (int i = 0; i < 256; ++i)
            unicode[i] = uint16_t(i < 128 ? i : 0x4E00 + i);
        int widths[256];
        // Each slot is tried in turn, and widths are computed only when the chooser reports ok,
        // with the slot and symbolic flag it returned.
        for (int slot : {-1, 0, 1, 5}) {
            truetype_encoding_choice c = choose_truetype_encoding(r, slot);
            if (c.ok)
                truetype_widths(r, c.slot, c.symbolic, unicode, widths);
        }
        truetype_embedding_allowed(r);
    }
    host_font_data h;
    if (parse_host_font_tables(data, size, h)) {
        std::vector<uint16_t> used;
        for (uint32_t c : {0x20u, 0x41u, 0x42u, 0x43u, 0xE9u, 0x4E2Du, 0xF041u, 0xFFFFu})
            used.push_back(uint16_t(c));
        for (int i = 0; i < 256; ++i)
            host_glyph_width(h, uint32_t(host_glyph_index(h, uint32_t(i))));
        build_truetype_subset(h, data, size, used);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_font(data, size);
    // A collection: its members cut out as installed fonts are.
    std::vector<uint8_t> member;
    // Members 0 and 1 are tried, and each one that is cut out goes through the same readers as a
    // whole font.
    for (uint32_t index : {0u, 1u})
        if (quillon::extract_font_program(data, size, index, member))
            read_font(member.data(), member.size());
    return 0;
}
