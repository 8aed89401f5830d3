// Font objects written at close: Type 1 fonts (short and full forms, with embedded PFA or
// PFB programs), font descriptors, and CID fonts over predefined CMaps.
#include <cstring>
#include <vector>

#include "fonts/font_table.h"
#include "fonts/type1_program.h"
#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"
#include "security.h"

namespace {

// The 14 names written in the short form, with no widths or descriptor, when the font is not
// embedded.
const char* const standard_names[] = {
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica", "Helvetica-Bold",
    "Helvetica-Oblique", "Helvetica-BoldOblique", "Symbol", "Times-Roman", "Times-Bold", "Times-Italic",
    "Times-BoldItalic", "ZapfDingbats",
};

struct cid_ordering_name {
    const char* name;
    int supplement;
};
// Indexed by row.cid_ordering. write_cid_font picks entries 0 to 3 and uses entry 0 for any other
// value.
const cid_ordering_name cid_orderings[] = {{"GB1", 0}, {"CNS1", 1}, {"Japan1", 2}, {"Korea1", 1}, {"Identity", 0}};

bool is_standard_name(const std::string& name)
{
    for (const char* s : standard_names)
        if (name == s)
            return true;
    return false;
}

// The /Encoding entry; returns the object number the /Differences object must take, or 0.
int write_encoding_entry(pdf_document* doc, const encoding_vector* vector)
{
    // A null vector writes no /Encoding entry at all.
    if (!vector)
        return 0;
    // A named encoding is written inline. Otherwise a new id is reserved and referenced, and the
    // caller must write the Differences object under that id after closing the current object.
    if (!vector->pdf_name.empty()) {
        write_formatted(doc, "/Encoding /%s ", vector->pdf_name.c_str());
        return 0;
    }
    int id = allocate_object_id(doc);
    write_formatted(doc, "/Encoding %ld 0 R ", object_number(doc, id));
    return id;
}

// A CMap font's name is kept as a PDF name already ("#xx" escapes included); bytes that
// cannot stand in a name are still escaped, so that /BaseFont and /FontName agree.
void write_cmap_font_name(pdf_document* doc, const std::string& name)
{
    for (unsigned char c : name) {
        // For example, "Ryumin#20Light" keeps its '#', while a space becomes #20 and a '/' becomes
        // #2F.
        if (c == '#' || (c >= '!' && c <= '~' && !std::strchr("()<>[]{}/%", c)))
            write_char(doc, c);
        else
            write_formatted(doc, "#%02X", c);
    }
}

// The font program of an embedded row, read whole before anything is written.
bool read_program(pdf_document* doc, const font_entry& row, std::vector<uint8_t>& program,
                  font_file_reader& reader)
{
    // An empty path is reported the same way as a file that cannot be opened.
    FILE* file = row.outline_path.empty() ? nullptr : std::fopen(row.outline_path.c_str(), "rb");
    if (!file) {
        report_error(doc, ERROR_IO, "cannot open font file %s", row.outline_path.c_str());
        return false;
    }
    const char* why = "unreadable";
    // The whole program and the reader's three lengths are read before the font object starts, so
    // a failure can still fall back to the unembedded form.
    bool ok = read_font_program(file, program, reader, &why);
    std::fclose(file);
    if (!ok)
        report_error(doc, ERROR_IO, "font file %s: %s; the font is not embedded", row.outline_path.c_str(), why);
    return ok;
}

// A string inside object `id`: as it is, or encrypted (in hex) when the document is encrypted.
void write_font_string(pdf_document* doc, int id, const char* text)
{
    // write_encrypted_hex is given the id of the object the string lies in.
    if (!encryption_on(doc)) {
        write_formatted(doc, "(%s)", text);
        return;
    }
    write_char(doc, '<');
    write_encrypted_hex(doc, id, text, std::strlen(text));
    write_char(doc, '>');
}

// An object holding only a number, so a dictionary can refer to lengths that are known only after
// its stream is written.
void write_length_object(pdf_document* doc, int id, long value)
{
    begin_object(doc, id);
    write_formatted(doc, "%ld ", value);
    write_string(doc, "endobj ");
}

} // namespace

// A file_id of -1 leaves out the font file entry; otherwise the entry's name follows the row's
// kind.
void write_font_descriptor(pdf_document* doc, const font_entry& row, int descriptor_id, int file_id)
{
    begin_object(doc, descriptor_id);
    write_string(doc, " <<");
    write_string(doc, "/Type /FontDescriptor ");
    write_formatted(doc, "/Ascent %d ", row.ascender);
    write_formatted(doc, "/CapHeight %d ", row.cap_height);
    write_formatted(doc, "/Descent %d ", row.descender);
    write_formatted(doc, "/Flags %ld ", static_cast<long>(row.flags));
    // The bounding box and the italic angle below are truncated to integers, so an angle of -12.5
    // is written as -12.
    write_formatted(doc, "/FontBBox[%d %d %d %d] ", static_cast<int>(row.font_bbox[0]),
                    static_cast<int>(row.font_bbox[1]), static_cast<int>(row.font_bbox[2]),
                    static_cast<int>(row.font_bbox[3]));
    write_string(doc, "/FontName /");
    // CMap names use the same escaping as /BaseFont in write_cid_font, so the two names agree.
    if (row.kind == FONT_KIND_CMAP)
        write_cmap_font_name(doc, row.name);
    else
        write_name_bytes(doc, row.name.data(), row.name.size());
    write_char(doc, ' ');
    write_formatted(doc, "/ItalicAngle %d ", static_cast<int>(row.italic_angle));
    write_formatted(doc, "/StemV %d ", row.stem_v);
    // StemH and XHeight are written only when positive.
    if (row.stem_h > 0)
        write_formatted(doc, "/StemH %d ", row.stem_h);
    if (row.x_height > 0)
        write_formatted(doc, "/XHeight %d ", row.x_height);
    if (file_id != -1) {
        switch (row.kind) {
        case FONT_KIND_TYPE1:
        case FONT_KIND_MULTIPLE_MASTER: write_formatted(doc, "/FontFile %ld 0 R ", object_number(doc, file_id)); break;
        case FONT_KIND_TRUETYPE: write_formatted(doc, "/FontFile2 %ld 0 R ", object_number(doc, file_id)); break;
        case FONT_KIND_OPENTYPE_CFF: write_formatted(doc, "/FontFile3 %ld 0 R ", object_number(doc, file_id)); break;
        // An unknown kind is reported, but the descriptor is still closed.
        default: report_error(doc, ERROR_VALUE, "no font file entry for font kind %d", row.kind); break;
        }
    }
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
}

void write_type1_font(pdf_document* doc, int index)
{
    if (!document_ok(doc) || index < 0 || index >= doc->fonts.count)
        return;
    const font_entry& row = doc->fonts.rows[static_cast<size_t>(index)];
    const encoding_vector* encoding = row_encoding(doc, row);

    // The short form is used only for a non-embedded row with one of the 14 standard names. Its
    // Differences object follows the font object's endobj.
    if (row.embed == 0 && is_standard_name(row.name)) {
        begin_object(doc, row.object_id);
        write_string(doc, " <<");
        write_string(doc, "/Type /Font ");
        write_string(doc, "/Subtype /Type1 ");
        int differences = write_encoding_entry(doc, encoding);
        write_formatted(doc, "/BaseFont /%s ", row.name.c_str());
        write_string(doc, ">> ");
        write_string(doc, "endobj ");
        if (differences)
            write_encoding_differences(doc, encoding, differences);
        return;
    }

    std::vector<uint8_t> program;
    font_file_reader reader;
    // Embeds only when embed is 1 and the program could be read. A failed read falls back to the
    // full unembedded form rather than stopping.
    const bool embed = row.embed == 1 && read_program(doc, row, program, reader);

    begin_object(doc, row.object_id);
    write_string(doc, " <<");
    write_string(doc, "/Type /Font ");
    write_string(doc, row.kind == FONT_KIND_MULTIPLE_MASTER ? "/Subtype /MMType1 " : "/Subtype /Type1 ");
    write_string(doc, "/FirstChar 0 ");
    write_string(doc, "/LastChar 255 ");
    write_string(doc, "/Widths[ ");
    // The 256 widths for codes 0 to 255, written in 16 groups of 16.
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c)
            write_formatted(doc, " %d", row.widths[r * 16 + c]);
        write_char(doc, ' ');
    }
    write_string(doc, "]  ");
    int differences = write_encoding_entry(doc, encoding);
    write_string(doc, "/BaseFont /");
    write_name_bytes(doc, row.name.data(), row.name.size());
    write_char(doc, ' ');
    // Reserved before the font object closes, so it can be referenced here.
    int descriptor = allocate_object_id(doc);
    write_formatted(doc, "/FontDescriptor %ld 0 R ", object_number(doc, descriptor));
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    // -1 tells write_font_descriptor to leave out the font file entry.
    int file = embed ? allocate_object_id(doc) : -1;
    write_font_descriptor(doc, row, descriptor, file);
    if (differences)
        write_encoding_differences(doc, encoding, differences);
    // Without a program, output ends after the descriptor and any Differences object.
    if (!embed) {
        flush_after_content(doc);
        return;
    }

    begin_object(doc, file);
    write_string(doc, " <<");
    const bool hex = doc->switches[static_cast<unsigned char>('a')] != 0;
    if (hex)
        write_string(doc, "/Filter /ASCIIHexDecode ");
    // Four length objects are reserved now and written after the stream, because the sizes are
    // known only then.
    int length = allocate_object_id(doc);
    int length1 = allocate_object_id(doc);
    int length2 = allocate_object_id(doc);
    int length3 = allocate_object_id(doc);
    write_formatted(doc, "/Length %ld 0 R ", object_number(doc, length));
    write_formatted(doc, "/Length1 %ld 0 R ", object_number(doc, length1));
    write_formatted(doc, "/Length2 %ld 0 R ", object_number(doc, length2));
    write_formatted(doc, "/Length3 %ld 0 R ", object_number(doc, length3));
    write_string(doc, ">> ");
    write_string(doc, " stream\r\n");  // CR LF: a lone CR after "stream" is not a valid line end
    // The stream's byte count starts after the "stream" line end.
    long start = output_position(doc);
    if (hex) {
        // The hex text is the stream's data: it is what gets encrypted, like any stream data.
        static const char digits[] = "0123456789ABCDEF";
        std::vector<uint8_t> text;
        // Two digits per byte, a CR after every 32 bytes, and the closing '>'. A 64-byte program
        // gives 128 + 2 + 1 = 131 bytes.
        text.reserve(program.size() * 2 + program.size() / 32 + 2);
        for (size_t i = 0; i < program.size(); ++i) {
            text.push_back(static_cast<uint8_t>(digits[program[i] >> 4]));
            text.push_back(static_cast<uint8_t>(digits[program[i] & 15]));
            if ((i + 1) % 32 == 0)
                text.push_back('\r');
        }
        // '>' marks the end of data for ASCIIHexDecode.
        text.push_back('>');
        program.swap(text);
    }
    data_source source = make_memory_source(program.data(), program.size());
    copy_source_to_output(doc, &source, file, 0);
    // /Length counts the bytes actually written between start and here, so it covers the hex form
    // when that is used.
    long stream_length = output_position(doc) - start;
    write_string(doc, "\rendstream ");
    write_string(doc, "endobj ");
    write_length_object(doc, length, stream_length);
    // Length1 to Length3 come from the reader and describe the program as read, not the hex text.
    write_length_object(doc, length1, reader.length1);
    write_length_object(doc, length2, reader.length2);
    write_length_object(doc, length3, reader.length3);
    flush_after_content(doc);
}

void write_cid_font(pdf_document* doc, int index)
{
    if (!document_ok(doc) || index < 0 || index >= doc->fonts.count)
        return;
    const font_entry& row = doc->fonts.rows[static_cast<size_t>(index)];
    begin_object(doc, row.object_id);
    write_string(doc, " <<");
    write_string(doc, "/Type /Font ");
    write_string(doc, "/Subtype /Type0 ");
    write_string(doc, "/BaseFont /");
    write_cmap_font_name(doc, row.name);
    // /BaseFont is the font name, a hyphen and the encoding scheme, and the same scheme is written
    // as the /Encoding. For example, name X with scheme UniJIS-UCS2-H gives /X-UniJIS-UCS2-H.
    write_formatted(doc, "-%s ", row.encoding_scheme.c_str());
    write_formatted(doc, "/Encoding /%s ", row.encoding_scheme.c_str());
    int cid_font = allocate_object_id(doc);
    write_formatted(doc, "/DescendantFonts[%ld 0 R] ", object_number(doc, cid_font));
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    begin_object(doc, cid_font);
    write_string(doc, " <<");
    write_string(doc, "/Type /Font ");
    write_string(doc, "/Subtype /CIDFontType0 ");
    write_string(doc, "/BaseFont /");
    write_cmap_font_name(doc, row.name);
    write_char(doc, ' ');
    int descriptor = allocate_object_id(doc);
    write_formatted(doc, "/FontDescriptor %ld 0 R ", object_number(doc, descriptor));
    const cid_ordering_name& ordering = cid_orderings[row.cid_ordering >= 0 && row.cid_ordering <= 3 ? row.cid_ordering : 0];
    write_string(doc, "/CIDSystemInfo<</Registry");
    // Both strings lie inside the descendant font object, so they are written with its id.
    write_font_string(doc, cid_font, "Adobe");
    write_string(doc, "/Ordering");
    write_font_string(doc, cid_font, ordering.name);
    write_formatted(doc, "/Supplement %d>> ", ordering.supplement);
    write_string(doc, ">> ");
    write_string(doc, "endobj ");
    // CID fonts get a descriptor with no font file entry.
    write_font_descriptor(doc, row, descriptor, -1);
}

void write_all_fonts(pdf_document* doc)
{
    if (!document_ok(doc))
        return;
    // Fonts are written only in the new and update write modes.
    if (doc->write_mode != WRITE_MODE_NEW && doc->write_mode != WRITE_MODE_UPDATE)
        return;
    for (int i = 0; i < doc->fonts.count; ++i) {
        // Dispatches on the row's kind. An unknown kind is reported, and the loop goes on with the
        // next row.
        switch (doc->fonts.rows[static_cast<size_t>(i)].kind) {
        case FONT_KIND_TYPE1:
        case FONT_KIND_MULTIPLE_MASTER: write_type1_font(doc, i); break;
        case FONT_KIND_OPENTYPE_CFF:
        case FONT_KIND_TRUETYPE: write_truetype_font(doc, i); break;
        case FONT_KIND_CMAP: write_cid_font(doc, i); break;
        default: report_error(doc, ERROR_VALUE, "font %d of unknown kind", i); break;
        }
    }
}
