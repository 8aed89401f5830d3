// Characters into the content stream in the code the font asks for: glyph numbers of an
// embedded CJK font, single bytes of symbol fonts, WinAnsi bytes, or the ANSI code page.
#include <algorithm>
#include <cstring>

#include "codepage.h"
#include "fonts/font_table.h"
#include "output_stream.h"
#include "pdf_document.h"
#include "text_strings.h"

namespace {

// Values that count as WinAnsi characters although they are not below 256 or lie in
// 0x80..0x9F; sorted for a binary search.
const uint16_t winansi_extra[] = {
    0x0080, 0x0081, 0x008D, 0x008E, 0x008F, 0x0090, 0x009D, 0x009E, 0x0152, 0x0153, 0x0160, 0x0161,
    0x0178, 0x017D, 0x017E, 0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C,
    0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122,
};

const char hex_digits[] = "0123456789ABCDEF";

// At most 8 bytes (a character's code), written in one piece.
void write_hex_bytes(pdf_document* doc, const unsigned char* bytes, size_t n)
{
    char text[2 * 8 + 2];
    size_t length = 0;
    text[length++] = '<';
    for (size_t i = 0; i < n && i < 8; ++i) {
        text[length++] = hex_digits[bytes[i] >> 4];
        text[length++] = hex_digits[bytes[i] & 15];
    }
    text[length++] = '>';
    write_bytes(doc, text, length);
}

void write_byte_string(pdf_document* doc, unsigned char b)
{
    write_char(doc, '(');
    if (b == 10)
        write_string(doc, "\\n");
    else if (b == 13)
        write_string(doc, "\\r");
    else {
        if (b == '(' || b == ')' || b == '\\')
            write_char(doc, '\\');
        write_char(doc, b);
    }
    write_char(doc, ')');
}

} // namespace

int is_winansi_unicode(uint16_t ch)
{
    if (ch < 256 && (ch < 0x80 || ch > 0x9F))
        return 1;
    return std::binary_search(std::begin(winansi_extra), std::end(winansi_extra), ch) ? 1 : 0;
}

int unicode_to_winansi(uint16_t ch)
{
    if (ch < 32)
        return ch;  // control characters keep their code (a line feed is written as \n)
    for (int code = 0; code < 256; ++code)
        if (winansi_unicode[code] == ch)
            return code;
    return 32;
}

void grow_used_chars(font_entry& row)
{
    row.used_chars.reserve(row.used_chars.capacity() + 1024);
}

void write_name_bytes(pdf_document* doc, const void* bytes, size_t length)
{
    write_name_escaped(doc, bytes, length);
}

void swap16_in_place(uint16_t& field)
{
    field = static_cast<uint16_t>((field >> 8) | (field << 8));
}

void swap32_in_place(uint32_t& field)
{
    field = (field >> 24) | ((field >> 8) & 0xFF00u) | ((field << 8) & 0xFF0000u) | (field << 24);
}

namespace {

// The position of `ch` in the font's used characters: its first entry, or the end when it has none.
size_t used_char_position(font_entry& row, uint16_t ch)
{
    std::unordered_map<uint16_t, uint32_t>& positions = row.used_char_positions;
    if (positions.size() != row.used_chars.size()) {
        // The list was set or cleared without the index (a new row, a reset): index it again.
        positions.clear();
        for (size_t i = 0; i < row.used_chars.size(); ++i)
            positions.emplace(row.used_chars[i].unicode, static_cast<uint32_t>(i));
    }
    const auto found = positions.find(ch);
    return found == positions.end() ? row.used_chars.size() : found->second;
}

} // namespace

void write_font_text_char(pdf_document* doc, int font, uint16_t ch)
{
    if (!document_ok(doc) || font < 0 || font >= doc->fonts.count)
        return;
    font_entry& row = doc->fonts.rows[static_cast<size_t>(font)];
    if (row.embed == 1 && row.is_cjk == 1) {
        const size_t position = used_char_position(row, ch);
        unsigned char glyph[2] = {static_cast<unsigned char>(position >> 8), static_cast<unsigned char>(position)};
        write_hex_bytes(doc, glyph, 2);
        if (position == row.used_chars.size()) {
            if (row.used_chars.size() == row.used_chars.capacity())
                grow_used_chars(row);
            row.used_chars.push_back(used_char_entry{static_cast<int32_t>(position), ch});
            row.used_char_positions.emplace(ch, static_cast<uint32_t>(position));
        }
        return;
    }
    if (row.flags & 4) {
        write_byte_string(doc, static_cast<unsigned char>(ch & 0xFF));
        return;
    }
    if (!is_winansi_unicode(ch)) {
        // Exactly the bytes the conversion gives: one for a single-byte character, two for a
        // double-byte one; no pad byte.
        char bytes[8] = {};
        WCHAR wide = ch;
        int n = WideCharToMultiByte(GetACP(), 0, &wide, 1, bytes, sizeof bytes, nullptr, nullptr);
        if (n <= 0) {
            bytes[0] = '?';
            n = 1;
        }
        write_hex_bytes(doc, reinterpret_cast<const unsigned char*>(bytes), static_cast<size_t>(n));
        return;
    }
    write_byte_string(doc, static_cast<unsigned char>(unicode_to_winansi(ch)));
}
