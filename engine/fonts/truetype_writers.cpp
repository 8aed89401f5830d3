// Font objects of TrueType and OpenType fonts at close: a simple font that
// names the installed font, a simple font with its program embedded, a Type0
// font over a code-page CMap, and a Type0 font with Identity-H encoding, a
// CIDFontType2 descendant, a subset program and a ToUnicode CMap.
#include <algorithm>
#include <map>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "fonts/cff_subset.h"
#include "fonts/subset.h"
#include "fonts/truetype_font.h"
#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"
#include "security.h"

namespace {

// Rows of one bfrange block of the ToUnicode CMap.
constexpr size_t TOUNICODE_BLOCK = 100;

font_entry& row_of(pdf_document* doc, int index) { return doc->fonts.rows[size_t(index)]; }

void write_font_name(pdf_document* doc, const font_entry& row) {
    write_name_bytes(doc, row.name.data(), row.name.size());
}

void write_widths(pdf_document* doc, const font_entry& row) {
    write_string(doc, "/FirstChar 0 ");
    write_string(doc, "/LastChar 255 ");
    write_string(doc, "/Widths [ ");
    for (int line = 0; line < 16; ++line) {
        for (int i = 0; i < 16; ++i)
            write_formatted(doc, " %d", row.widths[line * 16 + i]);
        write_char(doc, ' ');
    }
    write_string(doc, "] ");
}

// A CID font's descriptor from /Flags to /Descent; /StdVW (the stem width again) only when asked.
void write_cid_descriptor_metrics(pdf_document* doc, const font_entry& row, bool std_vw) {
    write_formatted(doc, "/Flags %ld ", long(row.flags));
    write_formatted(doc, "/FontBBox [%d %d %d %d] ", int(row.font_bbox[0]), int(row.font_bbox[1]),
                    int(row.font_bbox[2]), int(row.font_bbox[3]));
    write_string(doc, "/MissingWidth 500 ");
    write_formatted(doc, "/ItalicAngle %d ", int(row.italic_angle));
    write_formatted(doc, "/StemV %d ", row.stem_v);
    if (row.stem_h > 0)
        write_formatted(doc, "/StemH %d ", row.stem_h);
    if (std_vw && row.stem_v > 0)
        write_formatted(doc, "/StdVW %d ", row.stem_v);
    if (row.x_height > 0)
        write_formatted(doc, "/XHeight %d ", row.x_height);
    write_formatted(doc, "/CapHeight %d ", row.cap_height);
    write_formatted(doc, "/Ascent %d ", row.ascender);
    write_formatted(doc, "/Descent %d ", row.descender);
}

// The simple font's dictionary up to and including /FontDescriptor; returns
// the /Differences object to write (0 for none) through `differences_id`.
int write_simple_font_dictionary(pdf_document* doc, int index, const char* after_name, int& differences_id) {
    font_entry& row = row_of(doc, index);
    begin_object(doc, row.object_id);
    write_string(doc, " <<");
    write_string(doc, "/Type /Font ");
    write_string(doc, row.kind == FONT_KIND_OPENTYPE_CFF ? "/Subtype /Type1 " : "/Subtype /TrueType ");
    write_formatted(doc, "/Name /F%d ", index);
    write_string(doc, "/BaseFont /");
    write_font_name(doc, row);
    write_string(doc, after_name);
    write_widths(doc, row);
    differences_id = 0;
    if (const encoding_vector* v = row_encoding(doc, row)) {
        if (!v->pdf_name.empty()) {
            write_formatted(doc, "/Encoding /%s ", v->pdf_name.c_str());
        } else {
            differences_id = allocate_object_id(doc);
            write_formatted(doc, "/Encoding %ld 0 R ", object_number(doc, differences_id));
        }
    }
    int descriptor = allocate_object_id(doc);
    write_formatted(doc, "/FontDescriptor %ld 0 R ", object_number(doc, descriptor));
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
    return descriptor;
}

// A font file stream in object `file_id`: /Length (and /Length1 for
// TrueType outlines, whose `subtype` is none) as indirect objects written
// after the stream. The data is compressed when the document compresses, and
// always encrypted in an encrypted document.
void write_font_file_stream(pdf_document* doc, int file_id, const uint8_t* data, size_t length, const char* subtype) {
    begin_object(doc, file_id);
    write_string(doc, " <<");
    int length_id = allocate_object_id(doc);
    write_formatted(doc, "/Length %ld 0 R ", object_number(doc, length_id));
    int length1_id = 0;
    if (subtype) {
        write_formatted(doc, "/Subtype /%s ", subtype);
    } else {
        length1_id = allocate_object_id(doc);
        write_formatted(doc, "/Length1 %ld 0 R ", object_number(doc, length1_id));
    }
    bool filter = doc->compression_level != 0 && length > 0;
    if (filter)
        write_string(doc, "/Filter /FlateDecode ");
    write_string(doc, ">> ");
    write_string(doc, " stream\r\n");  // CR LF: a lone CR after "stream" is not a valid line end
    long start = output_position(doc);
    data_source source = make_memory_source(data, length);
    if (filter)
        copy_source_compressed(doc, &source, file_id, 0);
    else
        copy_source_to_output(doc, &source, file_id, 0);
    long written = output_position(doc) - start;
    write_string(doc, "\rendstream ");
    write_string(doc, "endobj ");
    begin_object(doc, length_id);
    write_formatted(doc, "%ld ", written);
    write_string(doc, "endobj ");
    if (length1_id) {
        begin_object(doc, length1_id);
        write_formatted(doc, "%ld ", long(length));
        write_string(doc, "endobj ");
    }
}

void write_registry_ordering(pdf_document* doc, int object_id, const char* ordering, bool blank) {
    if (encryption_on(doc)) {
        write_string(doc, blank ? "/Registry <" : "/Registry<");
        write_encrypted_hex(doc, object_id, "Adobe", 5);
        write_string(doc, "> ");
        write_string(doc, blank ? "/Ordering <" : "/Ordering<");
        write_encrypted_hex(doc, object_id, ordering, std::strlen(ordering));
        write_string(doc, "> ");
    } else {
        write_string(doc, blank ? "/Registry (Adobe) " : "/Registry(Adobe) ");
        write_formatted(doc, blank ? "/Ordering (%s) " : "/Ordering(%s) ", ordering);
    }
}

void write_hex4(std::string& out, unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    out.push_back('<');
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(digits[(v >> shift) & 15]);
    out.push_back('>');
}

// /W of an embedded CJK font: the width of each code shown whose glyph is not 1000 wide
// (Latin letters in a CJK font), so that text shown in one string stands as the font sets it.
void write_cid_widths(pdf_document* doc, const font_entry& row) {
    if (!row.host_font)
        return;
    std::map<int32_t, int> widths;
    for (const used_char_entry& u : row.used_chars) {
        const int w = embedded_cjk_width(row, uint16_t(u.unicode));
        if (u.index != 0 && w != 1000)
            widths.emplace(u.index, w);
    }
    if (widths.empty())
        return;
    write_string(doc, "/W [");
    for (const auto& [code, w] : widths)
        write_formatted(doc, "%d [%d] ", int(code), w);
    write_string(doc, "] ");
}

// /W of a CJK font that is not embedded: the width of each narrow character of its CMap whose
// glyph in the installed font is not 1000 wide (Latin letters, the euro), so that readers take the
// advance the text was printed with. Consecutive CIDs go in one array, or one range when they are
// all as wide.
void write_cjk_host_widths(pdf_document* doc, const font_entry& row) {
    std::map<int, int> widths;  // CID -> width
    for (const cjk_narrow_codes* r = cjk_host_narrow_codes(row.charset); r->first; ++r)
        for (unsigned ch = r->first; ch <= r->last; ++ch) {
            const int w = cjk_host_width(row, uint16_t(ch));
            if (w != 1000)
                widths.emplace(r->first_cid + int(ch - r->first), w);
        }
    if (widths.empty())
        return;
    write_string(doc, "/W [");
    for (auto run = widths.begin(); run != widths.end();) {
        auto end = std::next(run);
        bool same = true;
        for (; end != widths.end() && end->first == std::prev(end)->first + 1; ++end)
            same = same && end->second == run->second;
        if (same && std::next(run) != end) {
            write_formatted(doc, "%d %d %d ", run->first, std::prev(end)->first, run->second);
        } else {
            write_formatted(doc, "%d [", run->first);
            for (auto w = run; w != end; ++w)
                write_formatted(doc, w == run ? "%d" : " %d", w->second);
            write_string(doc, "] ");
        }
        run = end;
    }
    write_string(doc, "] ");
}

// The CFF program of an embedded CJK font: the outlines of the glyphs shown (the whole CFF
// table when no subset can be made of it).
void write_cff_cid_program(pdf_document* doc, font_entry& row, int file_id) {
    const font_bytes& bytes = row.font_file_data;
    size_t off = size_t(row.cff_offset), len = row.cff_length;
    if (off > bytes.size() || len > bytes.size() - off)
        off = len = 0;
    std::vector<uint16_t> glyphs;
    for (const used_char_entry& u : row.used_chars)
        glyphs.push_back(uint16_t(host_glyph_index(*row.host_font, u.unicode)));
    std::vector<uint8_t> subset = build_cff_subset(bytes.data() + off, len, glyphs);
    const char* subtype = row.host_font->cff_ids.cid_keyed ? "CIDFontType0C" : "Type1C";
    if (subset.empty())
        write_font_file_stream(doc, file_id, bytes.data() + off, len, subtype);
    else
        write_font_file_stream(doc, file_id, subset.data(), subset.size(), subtype);
}

}  // namespace

void write_font_resource(pdf_document* doc, int index) {
    if (!document_ok(doc) || index < 0 || index >= doc->fonts.count)
        return;
    font_entry& row = row_of(doc, index);
    bool cjk = row.is_cjk && row.host_font;
    if (!row.embed)
        cjk ? write_cjk_host_font(doc, index) : write_simple_host_font(doc, index);
    else
        cjk ? write_embedded_cid_font(doc, index) : write_embedded_simple_font(doc, index);
}

void write_truetype_font(pdf_document* doc, int index) { write_font_resource(doc, index); }

void write_simple_host_font(pdf_document* doc, int index) {
    int differences = 0;
    int descriptor = write_simple_font_dictionary(doc, index, "  ", differences);
    font_entry& row = row_of(doc, index);
    write_font_descriptor(doc, row, descriptor, -1);
    if (differences)
        write_encoding_differences(doc, row_encoding(doc, row), differences);
    flush_after_content(doc);
    free_host_font_data(doc, row);
}

void write_embedded_simple_font(pdf_document* doc, int index) {
    int differences = 0;
    int descriptor = write_simple_font_dictionary(doc, index, " ", differences);
    font_entry& row = row_of(doc, index);
    int file_id = allocate_object_id(doc);
    // Symbolic, so that readers take the codes straight to the font's glyphs; but an encoding
    // of glyph names (a code page's) is read only in a font that is not symbolic.
    row.flags = differences ? 0x20 : 4;
    write_font_descriptor(doc, row, descriptor, file_id);
    if (differences)
        write_encoding_differences(doc, row_encoding(doc, row), differences);
    const font_bytes& bytes = row.font_file_data;
    if (row.kind == FONT_KIND_OPENTYPE_CFF) {
        // Only the CFF table: its place was checked against the data at load.
        size_t off = size_t(row.cff_offset), len = row.cff_length;
        if (off > bytes.size() || len > bytes.size() - off)
            off = len = 0;
        write_font_file_stream(doc, file_id, bytes.data() + off, len, "Type1C");
    } else {
        write_font_file_stream(doc, file_id, bytes.data(), bytes.size(), nullptr);
    }
    flush_after_content(doc);
    free_host_font_data(doc, row);
}

void write_cjk_host_font(pdf_document* doc, int index) {
    font_entry& row = row_of(doc, index);
    const cjk_host_encoding sys = cjk_host_encoding_of(row.charset);
    int descriptor = allocate_object_id(doc);
    int descendant = allocate_object_id(doc);

    begin_object(doc, row.object_id);
    write_string(doc, " <<");
    write_string(doc, "/Type /Font ");
    write_string(doc, "/Subtype /Type0 ");
    write_string(doc, "/BaseFont /");
    write_font_name(doc, row);
    write_char(doc, ' ');
    write_formatted(doc, "/DescendantFonts [%ld 0 R] ", object_number(doc, descendant));
    write_formatted(doc, "/Encoding /%s ", sys.cmap);
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    begin_object(doc, descendant);
    write_string(doc, " <<");
    write_string(doc, "/Type /Font ");
    write_string(doc, row.kind == FONT_KIND_OPENTYPE_CFF ? "/Subtype /CIDFontType0 " : "/Subtype /CIDFontType2 ");
    write_string(doc, "/BaseFont /");
    write_font_name(doc, row);
    write_char(doc, ' ');
    write_formatted(doc, "/WinCharSet %d", int(row.charset));
    write_formatted(doc, "/FontDescriptor %ld 0 R ", object_number(doc, descriptor));
    write_string(doc, "/CIDSystemInfo ");
    write_string(doc, "<< ");
    write_registry_ordering(doc, descendant, sys.ordering, false);
    write_formatted(doc, "/Supplement %d ", sys.supplement);
    write_string(doc, ">> ");
    write_cjk_host_widths(doc, row);
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    begin_object(doc, descriptor);
    write_string(doc, " <<");
    write_string(doc, "/Type /FontDescriptor ");
    write_string(doc, "/FontName /");
    write_font_name(doc, row);
    write_char(doc, ' ');
    write_cid_descriptor_metrics(doc, row, true);
    write_string(doc, "/Leading 141 ");
    write_string(doc, "/MaxWidth 1000 ");
    write_string(doc, "/AvgWidth 500 ");
    write_string(doc, "/Style ");
    write_string(doc, "<< /Panose <000000000000000000000000> >> ");
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
    flush_after_content(doc);
    free_host_font_data(doc, row);
}

void write_embedded_cid_font(pdf_document* doc, int index) {
    font_entry& row = row_of(doc, index);
    // CFF outlines make a CIDFontType0 whose codes are the font's own
    // identifiers; TrueType outlines a CIDFontType2 over a subset whose glyph
    // numbers are the codes. A CFF table that cannot be read is not embedded.
    const bool cff = row.kind == FONT_KIND_OPENTYPE_CFF;
    bool with_file = row.host_font && (cff ? row.host_font->cff_ok : row.kind == FONT_KIND_TRUETYPE);
    if (!with_file)
        report_error(doc, ERROR_RUNTIME, "font %s: its program cannot be read; it is not embedded", row.name.c_str());
    int descriptor = allocate_object_id(doc);
    int descendant = allocate_object_id(doc);
    int file_id = with_file ? allocate_object_id(doc) : 0;

    begin_object(doc, row.object_id);
    write_string(doc, " <<");
    write_string(doc, "/Type /Font ");
    write_string(doc, "/Subtype /Type0 ");
    write_formatted(doc, "/Name /F%d ", index);
    write_string(doc, "/BaseFont /ABCDEF+");
    write_font_name(doc, row);
    write_char(doc, ' ');
    write_formatted(doc, "/DescendantFonts [%ld 0 R] ", object_number(doc, descendant));
    write_string(doc, "/Encoding /Identity-H ");
    int tounicode = allocate_object_id(doc);
    write_formatted(doc, "/ToUnicode %ld 0 R ", object_number(doc, tounicode));
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    begin_object(doc, descendant);
    write_string(doc, " <<");
    write_string(doc, "/Type /Font ");
    write_string(doc, cff ? "/Subtype /CIDFontType0 " : "/Subtype /CIDFontType2 ");
    write_string(doc, "/BaseFont /ABCDEF+");
    write_font_name(doc, row);
    write_char(doc, ' ');
    write_formatted(doc, "/FontDescriptor %ld 0 R ", object_number(doc, descriptor));
    write_string(doc, "/CIDSystemInfo ");
    write_string(doc, "<< ");
    write_registry_ordering(doc, descendant, "Identity", true);
    write_string(doc, "/Supplement 0 ");
    write_string(doc, ">> ");
    write_string(doc, "/DW 1000 ");
    write_cid_widths(doc, row);
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    begin_object(doc, descriptor);
    write_string(doc, " <<");
    write_string(doc, "/Type /FontDescriptor ");
    write_string(doc, "/FontName /ABCDEF+");
    write_font_name(doc, row);
    write_char(doc, ' ');
    row.flags = 4;
    write_cid_descriptor_metrics(doc, row, false);
    if (with_file)
        write_formatted(doc, cff ? "/FontFile3 %ld 0 R " : "/FontFile2 %ld 0 R ", object_number(doc, file_id));
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    if (with_file && cff) {
        write_cff_cid_program(doc, row, file_id);
    } else if (with_file) {
        std::vector<uint16_t> unicodes;
        unicodes.reserve(row.used_chars.size());
        for (const used_char_entry& u : row.used_chars)
            unicodes.push_back(u.unicode);
        std::vector<uint8_t> subset =
            build_truetype_subset(*row.host_font, row.font_file_data.data(), row.font_file_data.size(), unicodes);
        write_font_file_stream(doc, file_id, subset.data(), subset.size(), nullptr);
    }
    write_tounicode_cmap(doc, index, tounicode);
    flush_after_content(doc);
    free_host_font_data(doc, row);
}

void write_truetype_subset(pdf_document* doc, font_entry& row) {
    if (!document_ok(doc) || !row.host_font)
        return;
    std::vector<uint16_t> unicodes;
    for (const used_char_entry& u : row.used_chars)
        unicodes.push_back(u.unicode);
    std::vector<uint8_t> subset =
        build_truetype_subset(*row.host_font, row.font_file_data.data(), row.font_file_data.size(), unicodes);
    write_bytes(doc, subset.data(), subset.size());
}

void write_tounicode_cmap(pdf_document* doc, int index, int object_id) {
    font_entry& row = row_of(doc, index);
    begin_object(doc, object_id);
    write_string(doc, " <<");
    int length_id = allocate_object_id(doc);
    write_formatted(doc, "/Length %ld 0 R ", object_number(doc, length_id));
    write_string(doc, ">> ");
    write_string(doc, " stream\r\n");  // CR LF: a lone CR after "stream" is not a valid line end

    std::string text = "/CIDInit /ProcSet findresource begin  12 dict begin begincmap /CIDSystemInfo << /Registry /ABCDEF+";
    // The font name as a PDF name, through the document's own escaping.
    std::string name;
    for (unsigned char c : row.name) {
        if (c >= '!' && c <= '~' && !std::strchr("()<>[]{}/%#", c)) {
            name.push_back(char(c));
        } else {
            static const char digits[] = "0123456789ABCDEF";
            name.push_back('#');
            name.push_back(digits[c >> 4]);
            name.push_back(digits[c & 15]);
        }
    }
    text += name;
    text += "/Ordering (Ovrin1) /Supplement 0 >> def /CMapName /ABCDEF+";
    text += name;
    text += " def /CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange ";
    // One row per code: .notdef (code 0) maps to nothing, and of characters that share a
    // glyph the first shown speaks for it.
    std::vector<used_char_entry> used;
    std::unordered_set<int32_t> codes;
    for (const used_char_entry& u : row.used_chars)
        if (u.index != 0 && codes.insert(u.index).second)
            used.push_back(u);
    for (size_t first = 0; first < used.size(); first += TOUNICODE_BLOCK) {
        size_t n = std::min(TOUNICODE_BLOCK, used.size() - first);
        // One range a line: some readers take only the first range of a line.
        text += std::to_string(n);
        text += " beginbfrange\n";
        for (size_t i = first; i < first + n; ++i) {
            write_hex4(text, unsigned(used[i].index));
            text.push_back(' ');
            write_hex4(text, unsigned(used[i].index));
            text.push_back(' ');
            write_hex4(text, used[i].unicode);
            text.push_back('\n');
        }
        text += "endbfrange\n";
    }
    text += "endcmap CMapName currentdict /CMap defineresource pop end end ";

    long start = output_position(doc);
    data_source source = make_memory_source(text.data(), text.size());
    copy_source_to_output(doc, &source, object_id, 0);  // encrypted in an encrypted document
    long written = output_position(doc) - start;
    write_string(doc, "\rendstream ");
    write_string(doc, "endobj ");
    begin_object(doc, length_id);
    write_formatted(doc, "%ld ", written);
    write_string(doc, "endobj ");
}
