// TrueType and OpenType fonts into font table rows: from a font file named by
// a resource, or the whole program of an installed font.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/font_table.h"
#include "fonts/glyph_list.h"
#include "fonts/truetype_font.h"
#include "fonts/truetype_reader.h"
#include "gdi_fonts.h"
#include "pdf_document.h"

namespace {

// Fails when the file cannot be opened, a seek fails, the reported length is not above zero, or
// the read comes up short. An empty file, length 0, is refused. On any failure `out` is left
// empty, and the file is closed on every path after it opens.
bool read_whole_file(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(f) : -1;
    ok = ok && length > 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(length));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    if (!ok)
        out.clear();
    return ok;
}

}  // namespace

// Gives nullptr for a slot outside 0..ENCODING_SLOTS-1 or an empty slot. A slot that already has
// Unicode values returns them at once.
const uint16_t* encoding_unicode_table(pdf_document* doc, int slot) {
    if (slot < 0 || slot >= ENCODING_SLOTS)
        return nullptr;
    encoding_table& t = doc->fonts.encodings;
    if (!t.slots[slot])
        return nullptr;
    if (t.slots[slot]->has_unicode)
        return t.slots[slot]->unicode;
    // A loaded encoding: its Unicode values are built once, by the first font
    // that needs them, and kept with the encoding.
    encoding_vector* v = t.loaded[slot].get();
    // Only the vector held in `loaded` for this same slot is filled in. A slot pointing anywhere
    // else without Unicode values gives nullptr.
    if (!v || v != t.slots[slot])
        return nullptr;
    // Codes with no glyph name get 0. has_unicode then makes every later call return the same
    // array without rebuilding it.
    for (int i = 0; i < 256; ++i) {
        const char* name = v->glyph_name(i);
        v->unicode[i] = name ? glyph_name_to_unicode(doc, name) : 0;
    }
    v->has_unicode = true;
    return v->unicode;
}

void set_truetype_metrics(font_entry& row, const truetype_metrics& m) {
    row.kind = m.kind;
    row.cff_offset = int32_t(m.cff_offset);
    row.cff_length = m.cff_length;
    row.italic_angle = m.italic_angle;
    row.fixed_pitch = m.fixed_pitch;
    for (int i = 0; i < 4; ++i)
        row.font_bbox[i] = float(m.font_bbox[i]);
    row.underline_position = m.underline_position;
    row.underline_thickness = m.underline_thickness;
    row.cap_height = m.cap_height;
    row.x_height = m.x_height;
    row.ascender = m.ascender;
    row.descender = m.descender;
    row.stem_v = m.stem_v;
    row.encoding_scheme = m.encoding_scheme;
    // The widths array of a TrueType row always covers all 256 codes, whatever the font holds.
    row.char_metrics_count = 256;
}

// A null name or one over 31 characters is refused, as the 32-letter face in the tests is. It is
// reported only when font_warning allows, with a null name shown empty.
int read_installed_font_file(pdf_document* doc, const char* face_name, font_entry& row) {
    if (!face_name || std::strlen(face_name) > 31) {
        if (font_warning(doc))
            report_error(doc, ERROR_VALUE, "font name too long: %s", face_name ? face_name : "");
        return 0;
    }
    selected_host_font face(face_name);
    // Returns 0 when no device context could be had. The face and context are released when `face`
    // leaves scope.
    return face.dc ? read_host_font_data(doc, face.dc, face_name, row) : 0;
}

int parse_truetype_font(pdf_document* doc, const char* path, const char* face_name, font_entry& row,
                        int encoding_slot, int embed) {
    // The bytes are moved out first because init_font_entry resets the whole row. They go back
    // only on success, so every failing return drops them.
    font_bytes data = std::move(row.font_file_data);
    init_font_entry(row);
    const char* what = path ? path : face_name;
    sfnt_reader r;
    if (!parse_sfnt(data.data(), data.size(), r, SFNT_CMAP_FILE)) {
        report_error(doc, ERROR_RUNTIME, "font %s: %s", what, r.error.c_str());
        return 0;
    }
    truetype_encoding_choice choice = choose_truetype_encoding(r, encoding_slot);
    if (!choice.ok) {
        report_error(doc, ERROR_RUNTIME, "font %s: no cmap for the requested encoding", what);
        return 0;
    }
    if (choice.note)
        report_error(doc, ERROR_WARNING, "font %s: %s", what, choice.note);
    // The licence is checked only when embedding is asked for, so the same restricted font loads
    // unembedded.
    if (embed && !truetype_embedding_allowed(r)) {
        report_error(doc, ERROR_RUNTIME, "font %s: its licence does not allow embedding", what);
        return 0;
    }
    truetype_metrics m = compute_truetype_metrics(r);
    set_truetype_metrics(row, m);
    // A font file is named by its own full name, an installed font by the face name as given. The
    // base font name falls back to that name when the font has no PostScript name.
    row.name = path ? m.full_name : std::string(face_name);
    row.base_font_name = m.postscript_name.empty() ? row.name : m.postscript_name;
    row.encoding = choice.slot;
    if (choice.symbolic)
        row.flags |= 4;
    const uint16_t* unicode = nullptr;
    // Unicode values are sought only for a real, non-MacRoman, non-symbolic encoding.
    if (choice.slot >= 0 && choice.slot != ENCODING_MACROMAN && !choice.symbolic)
        unicode = encoding_unicode_table(doc, choice.slot);
    // The fourth argument is true for a symbolic font, or for a non-MacRoman encoding that has no
    // Unicode table.
    if (!truetype_widths(r, choice.slot, choice.symbolic || (choice.slot != ENCODING_MACROMAN && !unicode), unicode,
                         row.widths)) {
        report_error(doc, ERROR_RUNTIME, "font %s: damaged format-4 cmap", what);
        return 0;
    }
    row.font_file_data = std::move(data);
    return 1;
}

int load_truetype_font(pdf_document* doc, font_entry& row, const char* name, int encoding, const char* path,
                       int embed) {
    // Returns 0 with the row untouched when the document is not usable or no name is given.
    if (!document_ok(doc) || !name)
        return 0;
    row.font_file_data.clear();
    // A path means a font file. Without one, the name is looked up among installed fonts.
    if (path) {
        if (!read_whole_file(path, row.font_file_data.owned())) {
            if (font_warning(doc))
                report_error(doc, ERROR_IO, "cannot read font file %s", path);
            return 0;
        }
    } else if (!read_installed_font_file(doc, name, row)) {
        return 0;
    }
    if (!parse_truetype_font(doc, path, name, row, encoding, embed)) {
        row.font_file_data.clear();
        // shrink_to_fit also gives back the capacity that clear alone would keep.
        row.font_file_data.shrink_to_fit();
        return 0;
    }
    // Font flags are computed only once the row holds parsed metrics.
    compute_font_flags(doc, row);
    return 1;
}
