/*
 * Builds the three built-in encodings from generated name and Unicode tables, manages the slot
 * table, and reads encoding files. read_physical_line returns at most 1023 bytes per call, and
 * strip_resource_comment cuts comments and trailing blanks. read_resource_line joins continued
 * lines and skips empty ones, and parse_encoding_file reads logical lines through it to fill an
 * encoding_vector. The first line it reads fixes the form for the whole file: a line beginning
 * "0x" and a hex number selects Unicode form, anything else glyph-name form.
 */
#include "fonts/encodings.h"

#include <cstring>

#include "fonts/glyph_list.h"

namespace {

// Copies all 256 Unicode values but only the non-null names, so a code without a glyph keeps an
// empty name, which glyph_name reports as nullptr. A null pdf_name becomes the empty string, as
// for EBCDIC.
encoding_vector make_builtin(const char* keyword, const char* pdf_name, const char* const* names,
                             const uint16_t* unicode)
{
    encoding_vector v;
    v.keyword = keyword;
    v.pdf_name = pdf_name ? pdf_name : "";
    v.has_unicode = true;
    for (int code = 0; code < 256; ++code) {
        v.unicode[code] = unicode[code];
        if (names[code])
            v.names[code] = names[code];
    }
    return v;
}

// Cuts the line at the first "%" not preceded by "\" and drops trailing blanks.
void strip_resource_comment(std::string& line)
{
    for (size_t i = 0; i < line.size(); ++i) {
        // A "%" at index 0 always starts a comment; an escaped one stays in the line together with
        // its backslash.
        if (line[i] == '%' && (i == 0 || line[i - 1] != '\\')) {
            line.resize(i);
            break;
        }
    }
    while (!line.empty()) {
        char c = line.back();
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            break;
        line.pop_back();
    }
}

// One physical line in pieces of at most 1023 bytes, like a 1024-byte buffer.
bool read_physical_line(FILE* file, std::string& line)
{
    char buffer[1024];
    // fgets stops after a newline or after 1023 bytes, so a longer line arrives in several pieces,
    // each treated as a line of its own: 3000 bytes give 1023, 1023 and 954 plus the newline.
    if (!std::fgets(buffer, sizeof buffer, file))
        return false;
    line.assign(buffer);
    return true;
}

} // namespace

const encoding_vector* builtin_encoding(int slot)
{
    // Each is built once on the first call and shared by every table, so the pointers returned
    // stay valid until the program exits.
    static const encoding_vector winansi =
        make_builtin("winansi", "WinAnsiEncoding", winansi_glyph_names, winansi_unicode);
    static const encoding_vector macroman =
        make_builtin("macroman", "MacRomanEncoding", macroman_glyph_names, macroman_unicode);
    static const encoding_vector ebcdic = make_builtin("ebcdic", nullptr, ebcdic_glyph_names, ebcdic_unicode);
    switch (slot) {
    case ENCODING_WINANSI: return &winansi;
    case ENCODING_MACROMAN: return &macroman;
    case ENCODING_EBCDIC: return &ebcdic;
    default: return nullptr;
    }
}

void init_encoding_table(encoding_table& table)
{
    // Freeing first lets a table that is already in use be set up again, dropping its loaded
    // encodings.
    free_encoding_table(table);
    for (int slot = 0; slot < FIRST_LOADED_ENCODING; ++slot)
        table.slots[slot] = builtin_encoding(slot);
}

void free_encoding_table(encoding_table& table)
{
    // Resets all 128 slots, built-in ones included, so slots 0..2 stay null until
    // init_encoding_table runs again.
    for (int slot = 0; slot < ENCODING_SLOTS; ++slot) {
        table.slots[slot] = nullptr;
        table.loaded[slot].reset();
    }
}

bool read_resource_line(FILE* file, std::string& line)
{
    std::string piece;
    for (;;) {
        if (!read_physical_line(file, line))
            return false;
        strip_resource_comment(line);
        if (!line.empty())
            break;
    }
    // A trailing backslash is dropped and the next physical line appended. Joining stops at end of
    // file or at a piece that is empty after stripping; that piece is consumed, so "one\", a blank
    // line, then "two" give "one" and "two".
    while (!line.empty() && line.back() == '\\') {
        line.pop_back();
        if (!read_physical_line(file, piece))
            break;
        strip_resource_comment(piece);
        if (piece.empty())
            break;
        line += piece;
    }
    return true;
}

int parse_encoding_file(FILE* file, encoding_vector& vector, std::vector<uint32_t>* unknown)
{
    std::string line;
    int line_number = 0;
    int form = -1; // 0 glyph names, 1 Unicode values
    while (read_resource_line(file, line)) {
        ++line_number;
        // A logical line is never empty here, so line[0] exists.
        if (line[0] == '\r')
            continue;
        const char* text = line.c_str();
        unsigned value = 0;
        if (form < 0) {
            // Literal characters in the format are not preceded by a blank skip, so a line with
            // leading blanks selects glyph-name form.
            form = std::sscanf(text, "0x%x", &value) == 1 ? 1 : 0;
            if (form == 1)
                vector.has_unicode = true;
        }
        if (form == 0) {
            // Glyph names hold at most 127 bytes; a longer one makes the line malformed.
            size_t start = std::strspn(text, " \t");
            // Measures the first word before %127s can cut it short: a 128-byte name fails on its
            // line, while a 127-byte name is stored whole.
            if (std::strcspn(text + start, " \t") > 127)
                return line_number;
            char name[128];
            unsigned hex = 0;
            int code = -1;
            // Hex is tried first, and a hex value above 255 becomes -1. "A 65" fails the hex
            // pattern at the literal 0x and is read as decimal, so "A 0x100" and "A 256" both fail
            // the range check below.
            if (std::sscanf(text, "%127s 0x%x", name, &hex) == 2)
                code = hex > 255 ? -1 : static_cast<int>(hex);
            else if (std::sscanf(text, "%127s %d", name, &code) != 2)
                return line_number;
            if (code < 0 || code > 255)
                return line_number;
            // A later line for the same code replaces the earlier name.
            vector.names[code] = name;
        } else {
            unsigned hex = 0;
            int code = -1;
            if (std::sscanf(text, "0x%x 0x%x", &value, &hex) == 2)
                code = hex > 255 ? -1 : static_cast<int>(hex);
            else if (std::sscanf(text, "0x%x %d", &value, &code) != 2)
                return line_number;
            if (code < 0 || code > 255)
                return line_number;
            // Value 0 and values above 0xFFFF get no name; the latter are stored as 0 in
            // unicode[]. Any value left without a name, including 0, is appended to unknown.
            const char* name = value <= 0xFFFF && value != 0
                                   ? unicode_to_glyph_name(nullptr, static_cast<uint16_t>(value))
                                   : nullptr;
            vector.unicode[code] = static_cast<uint16_t>(value <= 0xFFFF ? value : 0);
            vector.names[code] = name ? name : "";
            if (!name && unknown)
                unknown->push_back(value);
        }
    }
    // Logical line numbers start at 1, so 0 never names a failing line.
    return 0;
}
