// Rows of the font table: defaults, the standard fonts and the descriptor flags.
#include <cstring>

#include "fonts/core_fonts.h"
#include "fonts/font_table.h"

void init_font_entry(font_entry& row)
{
    // Value-initialises every field, so each reader starts from the same defaults.
    row = font_entry{};
}

int find_core_font(const char* name, int encoding, font_entry& row)
{
    // Linear scan. A match needs both the exact name and the same encoding; with no match the
    // function returns 0 and leaves row untouched.
    for (const core_font_record& f : core_fonts) {
        if (std::strcmp(f.name, name) != 0 || f.encoding != encoding)
            continue;
        // Reset first, so fields the record does not carry keep their defaults.
        init_font_entry(row);
        row.name = f.name;
        row.encoding = f.encoding;
        row.embed = 0;
        row.flags = f.flags;
        row.kind = FONT_KIND_TYPE1;
        row.encoding_scheme = f.encoding_scheme;
        row.cid_ordering = CID_NONE;
        row.italic_angle = f.italic_angle;
        row.fixed_pitch = f.fixed_pitch;
        for (int i = 0; i < 4; ++i)
            row.font_bbox[i] = f.font_bbox[i];
        // The underline values are fixed here; they are not taken from the record.
        row.underline_position = -100;
        row.underline_thickness = 50;
        row.cap_height = f.cap_height;
        row.x_height = f.x_height;
        row.ascender = f.ascender;
        row.descender = f.descender;
        row.stem_v = f.stem_v;
        row.stem_h = f.stem_h;
        for (int code = 0; code < 256; ++code)
            row.widths[code] = f.widths[code];
        return 1;
    }
    return 0;
}

void compute_font_flags(pdf_document*, font_entry& row)
{
    // Only kinds from FONT_KIND_TYPE1 to FONT_KIND_MULTIPLE_MASTER get flags. Bits are ORed in, so
    // flags already present, such as those copied from the core table, stay.
    if (row.kind < FONT_KIND_TYPE1 || row.kind > FONT_KIND_MULTIPLE_MASTER)
        return;
    if (row.fixed_pitch)
        row.flags |= 1;
    row.flags |= row.encoding_scheme == "AdobeStandardEncoding" ? 0x20 : 4;
    if (row.italic_angle < 0)
        row.flags |= 0x40;
    const std::string& n = row.name;
    // For example, "Times-BoldSC" gets 0x20000 for its SC ending and 0x40000 for "Bold". A stem_v
    // above 135 also sets 0x40000; SemiBold's default of exactly 135 does not.
    if (n.find("Caps") != std::string::npos || (n.size() >= 2 && n.compare(n.size() - 2, 2, "SC") == 0))
        row.flags |= 0x20000;
    if (n.find("Bold") != std::string::npos || row.stem_v > 135)
        row.flags |= 0x40000;
}
