// Characters into the content stream in the code the font asks for: glyph numbers of an
// embedded CJK font, single bytes of symbol fonts, WinAnsi bytes, or the ANSI code page.
#include <algorithm>
#include <array>
#include <cstring>

#include "codepage.h"
#include "fonts/font_table.h"
#include "fonts/truetype_font.h"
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

// One byte as a literal string into `out` (room for 4 bytes); returns the end.
char* put_byte_string(char* out, unsigned char b)
{
    char* p = out;
    *p++ = '(';
    if (b == 10 || b == 13) {
        *p++ = '\\';
        *p++ = b == 10 ? 'n' : 'r';
    } else {
        if (b == '(' || b == ')' || b == '\\')
            *p++ = '\\';
        *p++ = static_cast<char>(b);
    }
    *p++ = ')';
    return p;
}

// One byte as a literal string, written in one piece.
void write_byte_string(pdf_document* doc, unsigned char b)
{
    char text[4];
    write_bytes(doc, text, static_cast<size_t>(put_byte_string(text, b) - text));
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
    // Each character's first code, made once from the encoding's table: one look a character.
    static const std::array<uint8_t, 0x10000> code_of = [] {
        std::array<uint8_t, 0x10000> codes;
        codes.fill(32);
        for (int code = 255; code >= 0; --code)  // downwards, so that the first code stays
            codes[winansi_unicode[code]] = static_cast<uint8_t>(code);
        return codes;
    }();
    return code_of[ch];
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

// Highest code of an Identity-H font (four hex digits).
constexpr size_t MAX_CID = 0xFFFF;

// The code of `ch` in an embedded CJK font. With TrueType outlines: the number of its glyph in
// the subset, which is its place among the characters shown from 1 on (glyph 0 stays the
// font's .notdef); 0 (.notdef) when every code is taken. With CFF outlines: the font's own
// identifier of its glyph. A character first shown here is added.
unsigned embedded_cjk_code(pdf_document* doc, font_entry& row, uint16_t ch)
{
    const size_t position = used_char_position(row, ch);
    if (position < row.used_chars.size())
        return static_cast<unsigned>(row.used_chars[position].index);
    unsigned code = 0;
    if (row.kind == FONT_KIND_OPENTYPE_CFF && row.host_font && row.host_font->cff_ok) {
        const std::vector<uint16_t>& cids = row.host_font->cff_ids.cids;
        const size_t glyph = static_cast<size_t>(host_glyph_index(*row.host_font, ch));
        code = glyph < cids.size() ? cids[glyph] : 0;
    } else if (position + 1 > MAX_CID) {
        report_error(doc, ERROR_VALUE, "font %s: no code left for U+%04X", row.name.c_str(), static_cast<unsigned>(ch));
        return 0;
    } else {
        code = static_cast<unsigned>(position + 1);
    }
    if (row.used_chars.size() == row.used_chars.capacity())
        grow_used_chars(row);
    row.used_chars.push_back(used_char_entry{static_cast<int32_t>(code), ch});
    row.used_char_positions.emplace(ch, static_cast<uint32_t>(position));
    return code;
}

void write_code4(pdf_document* doc, unsigned code)
{
    for (int shift = 12; shift >= 0; shift -= 4)
        write_char(doc, hex_digits[(code >> shift) & 15]);
}

void report_no_code(pdf_document* doc, const font_entry& row, uint16_t ch)
{
    report_error(doc, ERROR_VALUE, "character U+%04X has no code in font %s", static_cast<unsigned>(ch),
                 row.name.c_str());
}

// The one-byte code of `ch` in the row's encoding, or -1 when it has none.
int simple_font_code(pdf_document* doc, const font_entry& row, uint16_t ch)
{
    const uint16_t* table = row.encoding > ENCODING_WINANSI ? encoding_unicode_table(doc, row.encoding) : nullptr;
    if (!table)
        return is_winansi_unicode(ch) ? unicode_to_winansi(ch) : -1;
    if (ch < 32)
        return ch;
    for (int code = 0; code < 256; ++code)
        if (table[code] == ch)
            return code;
    return -1;
}

// How a predefined CMap reads its codes: the code page whose bytes it takes (0: UCS-2, -1: codes
// that say nothing of characters), and whether its two-byte codes are JIS rows and cells (the
// EUC bytes less 0x80 each).
struct cmap_codes {
    int code_page;
    bool jis_rows;
};

cmap_codes cmap_code_page(const std::string& cmap)
{
    const auto starts = [&](const char* prefix) { return cmap.rfind(prefix, 0) == 0; };
    if (cmap.find("UCS2") != std::string::npos)
        return {0, false};
    if (starts("GBK2K"))
        return {54936, false};
    if (starts("GB"))
        return {936, false};
    if (starts("B5pc") || starts("ETen") || starts("HKscs"))
        return {950, false};
    if (cmap.find("RKSJ") != std::string::npos)
        return {932, false};
    if (starts("KSC"))
        return {949, false};
    if (starts("EUC-"))
        return {20932, false};
    if (cmap == "H" || cmap == "V")
        return {20932, true};
    return {-1, false};
}

// A character in a font over a predefined CMap: the code that CMap reads for it into `bytes`, its
// length returned. A character without one is reported and given a code of glyph 0 (two-byte-only
// CMaps) or the question mark.
size_t cmap_font_code(pdf_document* doc, const font_entry& row, uint16_t ch, unsigned char (&bytes)[8])
{
    const cmap_codes codes = cmap_code_page(row.encoding_scheme);
    if (codes.code_page == 0) {
        bytes[0] = static_cast<unsigned char>(ch >> 8);
        bytes[1] = static_cast<unsigned char>(ch);
        return 2;
    }
    int n = 0;
    if (codes.code_page > 0) {
        WCHAR wide = ch;
        BOOL missing = FALSE;
        n = WideCharToMultiByte(static_cast<UINT>(codes.code_page), 0, &wide, 1, reinterpret_cast<char*>(bytes),
                                sizeof bytes, nullptr, &missing);
        if (missing || (codes.jis_rows && (n != 2 || bytes[0] < 0xA1 || bytes[1] < 0xA1)))
            n = 0;
    }
    if (n <= 0) {
        report_no_code(doc, row, ch);
        if (codes.code_page < 0 || codes.jis_rows) {
            bytes[0] = bytes[1] = 0;
            return 2;
        }
        bytes[0] = '?';
        return 1;
    }
    if (codes.jis_rows) {
        bytes[0] = static_cast<unsigned char>(bytes[0] - 0x80);
        bytes[1] = static_cast<unsigned char>(bytes[1] - 0x80);
    }
    return static_cast<size_t>(n);
}

// The one byte a font that shows characters as single bytes gives `ch` (a character it has no code
// for is reported and given '?'); -1, with nothing reported, where the font writes it otherwise.
int byte_char_code(pdf_document* doc, const font_entry& row, uint16_t ch)
{
    if ((row.embed == 1 && row.is_cjk == 1) || row.encoding == FONT_ENCODING_CMAP)
        return -1;
    // Printable ASCII is its own code in WinAnsi and in a symbol font's bytes.
    if (ch >= 0x20 && ch < 0x7F && ((row.flags & 4) || row.encoding <= ENCODING_WINANSI))
        return ch;
    if (row.flags & 4)
        return ch & 0xFF;
    if (row.is_cjk == 1 && ch >= 0x80)
        return -1;
    int code = simple_font_code(doc, row, ch);
    if (code < 0) {
        report_no_code(doc, row, ch);
        code = '?';
    }
    return code;
}

// The bytes of `ch` that the CMap of a CJK font that is not embedded reads into `bytes` (room for
// 8); their number, 0 when the character set has no such character.
int cjk_host_code(const font_entry& row, uint16_t ch, char* bytes)
{
    const cjk_host_encoding e = cjk_host_encoding_of(row.charset);
    WCHAR wide = ch;
    BOOL missing = FALSE;
    if (e.characters != e.code_page &&
        (WideCharToMultiByte(e.characters, 0, &wide, 1, bytes, 8, nullptr, &missing) <= 0 || missing))
        return 0;
    const int n = WideCharToMultiByte(e.code_page, 0, &wide, 1, bytes, 8, nullptr, &missing);
    return n > 0 && !missing ? n : 0;
}

// The code of `ch` in the font of `row`, as the show operators write it: its bytes, and whether
// they go in a literal string (one byte) or a hexadecimal one.
struct char_code {
    unsigned char bytes[8] = {};
    size_t length = 0;
    bool literal = false;
};

char_code code_of(pdf_document* doc, font_entry& row, uint16_t ch)
{
    char_code c;
    const int byte = byte_char_code(doc, row, ch);
    if (byte >= 0) {
        c.bytes[0] = static_cast<unsigned char>(byte);
        c.length = 1;
        c.literal = true;
    } else if (row.embed == 1 && row.is_cjk == 1) {
        const unsigned code = embedded_cjk_code(doc, row, ch);
        c.bytes[0] = static_cast<unsigned char>(code >> 8);
        c.bytes[1] = static_cast<unsigned char>(code);
        c.length = 2;
    } else if (row.encoding == FONT_ENCODING_CMAP) {
        c.length = cmap_font_code(doc, row, ch, c.bytes);
    } else {
        // A CJK font's character from 0x80 on: written over the CMap of its character set, as the
        // bytes of that code page, Latin letters included (one WinAnsi byte would be a lead byte there).
        const int n = cjk_host_code(row, ch, reinterpret_cast<char*>(c.bytes));
        if (n > 0) {
            c.length = static_cast<size_t>(n);
        } else {
            report_no_code(doc, row, ch);
            c.bytes[0] = '?';
            c.length = 1;
            c.literal = true;
        }
    }
    return c;
}

// The advance readers take for code `c` of `ch` from the written font, in 1/1000 of the size;
// -1 where the engine does not know it.
int reader_width(const font_entry& row, uint16_t ch, const char_code& c)
{
    if (row.encoding == FONT_ENCODING_CMAP)
        return -1;  // the CMap's font has widths of its own
    if (row.is_cjk == 1) {
        // Without the host font's data the font is written as a simple one, whose widths do not
        // describe codes of two bytes; a symbol font's bytes are no characters of its CMap.
        if (!row.host_font || (row.embed != 1 && (row.flags & 4)))
            return -1;
        // Over its character set's CMap: the width of the character shown (a '?' for one the
        // character set lacks) in /W, else the default 1000. Embedded: the code's width in /W, the
        // default 1000 for code 0 and for every code of 1000.
        if (row.embed != 1)
            return cjk_host_width(row, c.literal ? c.bytes[0] : ch);
        return c.bytes[0] == 0 && c.bytes[1] == 0 ? 1000 : embedded_cjk_width(row, ch);
    }
    return c.length == 1 ? row.widths[c.bytes[0]] : -1;
}

} // namespace

cjk_host_encoding cjk_host_encoding_of(int charset)
{
    switch (charset) {
    case SHIFTJIS_CHARSET: return {"Japan1", 2, "90ms-RKSJ-H", 932, 932};
    case HANGUL_CHARSET: return {"Korea1", 1, "KSCms-UHC-H", 949, 949};
    case CHINESEBIG5_CHARSET: return {"CNS1", 0, "ETen-B5-H", 950, 950};
    // The characters of code page 936 over GB 18030's CMap: the same bytes but for the euro, which
    // that CMap holds (GBK's does not).
    default: return {"GB1", 4, "GBK2K-H", 54936, 936};
    }
}

const cjk_narrow_codes* cjk_host_narrow_codes(int charset)
{
    static const cjk_narrow_codes gb[] = {{0x20, 0x7E, 1}, {0x20AC, 0x20AC, 22353}, {0, 0, 0}};
    static const cjk_narrow_codes japan[] = {{0x20, 0x7D, 231}, {0x7E, 0x7E, 631}, {0xFF61, 0xFF9F, 327}, {0, 0, 0}};
    static const cjk_narrow_codes korea[] = {{0x20, 0x7E, 1}, {0, 0, 0}};
    static const cjk_narrow_codes cns[] = {{0x20, 0x7E, 13648}, {0, 0, 0}};
    switch (charset) {
    case SHIFTJIS_CHARSET: return japan;
    case HANGUL_CHARSET: return korea;
    case CHINESEBIG5_CHARSET: return cns;
    default: return gb;
    }
}

int cjk_host_width(const font_entry& row, uint16_t ch)
{
    if (!row.host_font)
        return 1000;
    for (const cjk_narrow_codes* r = cjk_host_narrow_codes(row.charset); r->first; ++r) {
        if (ch < r->first || ch > r->last)
            continue;
        const int glyph = host_glyph_index(*row.host_font, ch);
        return glyph > 0 ? host_glyph_width(*row.host_font, static_cast<uint32_t>(glyph)) : 1000;
    }
    return 1000;
}

char* put_font_byte_char(pdf_document* doc, int font, uint16_t ch, char* out)
{
    if (!document_ok(doc) || font < 0 || font >= doc->fonts.count)
        return nullptr;
    const int code = byte_char_code(doc, doc->fonts.rows[static_cast<size_t>(font)], ch);
    return code < 0 ? nullptr : put_byte_string(out, static_cast<unsigned char>(code));
}

void write_font_text_char(pdf_document* doc, int font, uint16_t ch)
{
    if (!document_ok(doc) || font < 0 || font >= doc->fonts.count)
        return;
    const char_code c = code_of(doc, doc->fonts.rows[static_cast<size_t>(font)], ch);
    if (c.literal)
        write_byte_string(doc, c.bytes[0]);
    else
        write_hex_bytes(doc, c.bytes, c.length);
}

bool font_char_code(pdf_document* doc, int font, uint16_t ch, font_code& code)
{
    if (!document_ok(doc) || font < 0 || font >= doc->fonts.count)
        return false;
    font_entry& row = doc->fonts.rows[static_cast<size_t>(font)];
    if (ascii_char_code(row, ch, code))
        return true;
    const char_code c = code_of(doc, row, ch);
    std::memcpy(code.bytes, c.bytes, sizeof code.bytes);
    code.length = static_cast<uint8_t>(c.length);
    code.width = reader_width(row, ch, c);
    return true;
}

bool font_shows_hex(pdf_document* doc, int font)
{
    if (!document_ok(doc) || font < 0 || font >= doc->fonts.count)
        return false;
    const font_entry& row = doc->fonts.rows[static_cast<size_t>(font)];
    return row.is_cjk == 1 || row.encoding == FONT_ENCODING_CMAP;
}

namespace {

// The font row of a CJK font: embedded (shown as an Identity-H subset) or an installed font
// written over its character set's CMap; none for any other font.
font_entry* cjk_font_row(pdf_document* doc, int font)
{
    if (!document_ok(doc) || font < 0 || font >= doc->fonts.count)
        return nullptr;
    font_entry& row = doc->fonts.rows[static_cast<size_t>(font)];
    if (row.is_cjk != 1 || (row.embed != 1 && (row.encoding == FONT_ENCODING_CMAP || (row.flags & 4))))
        return nullptr;
    return &row;
}

// The characters of text shown in such a font: UTF-16BE after FE FF, else 8-bit text in the ANSI
// code page (each byte as its WinAnsi character where it is not valid there; reported when asked).
std::u16string identity_font_chars(pdf_document* doc, const char* text, size_t length, bool report)
{
    std::u16string chars;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        for (size_t i = 2; i + 1 < length; i += 2)
            chars.push_back(static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
    } else if (length > 0) {
        const UINT cp = GetACP();
        const int n = MultiByteToWideChar(cp, 0, text, static_cast<int>(length), nullptr, 0);
        if (n > 0) {
            chars.resize(static_cast<size_t>(n));
            MultiByteToWideChar(cp, 0, text, static_cast<int>(length), chars.data(), n);
        } else {
            if (report)
                report_error(doc, ERROR_VALUE, "text is not valid in code page %u", static_cast<unsigned>(cp));
            for (size_t i = 0; i < length; ++i)
                chars.push_back(static_cast<char16_t>(winansi_unicode[bytes[i]]));
        }
    }
    return chars;
}

} // namespace

int embedded_cjk_width(const font_entry& row, uint16_t ch)
{
    if (!row.host_font)
        return 1000;
    const host_font_data& h = *row.host_font;
    const int glyph = host_glyph_index(h, ch);
    if (row.kind == FONT_KIND_OPENTYPE_CFF && h.cff_ok) {
        const std::vector<uint16_t>& cids = h.cff_ids.cids;
        if (static_cast<size_t>(glyph) >= cids.size() || cids[static_cast<size_t>(glyph)] == 0)
            return 1000;
    }
    return host_glyph_width(h, static_cast<uint32_t>(glyph));
}

bool write_font_text(pdf_document* doc, int font, const char* text, size_t length)
{
    font_entry* row = cjk_font_row(doc, font);
    if (!row || !text)
        return false;
    const std::u16string chars = identity_font_chars(doc, text, length, true);
    write_char(doc, '<');
    for (char16_t ch : chars) {
        if (row->embed == 1) {
            write_code4(doc, embedded_cjk_code(doc, *row, static_cast<uint16_t>(ch)));
            continue;
        }
        char bytes[8] = {};
        int n = cjk_host_code(*row, ch, bytes);
        if (n == 0) {
            report_no_code(doc, *row, ch);
            bytes[0] = '?';
            n = 1;
        }
        for (int i = 0; i < n; ++i) {
            write_char(doc, hex_digits[static_cast<unsigned char>(bytes[i]) >> 4]);
            write_char(doc, hex_digits[bytes[i] & 15]);
        }
    }
    write_char(doc, '>');
    return true;
}

bool font_text_width(pdf_document* doc, int font, const char* text, size_t length, long& units, size_t& count)
{
    units = 0;
    count = 0;
    const font_entry* row = cjk_font_row(doc, font);
    if (!row || !text)
        return false;
    const std::u16string chars = identity_font_chars(doc, text, length, false);
    for (char16_t ch : chars)
        units += row->embed == 1 ? embedded_cjk_width(*row, static_cast<uint16_t>(ch))
                                 : cjk_host_width(*row, static_cast<uint16_t>(ch));
    count = chars.size();
    return true;
}
