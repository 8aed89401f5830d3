// Text strings and PDF names.
#include "text_strings.h"

#include <cstdlib>
#include <cstring>

#include "output_stream.h"
#include "pdf_document.h"
#include "security.h"

namespace {

// Upper-case hexadecimal digits, indexed by a byte's high and low four bits to write the #XX of a
// name and the %XX of a URI.
const char HEX_DIGITS[] = "0123456789ABCDEF";

// Reads two bytes, so the caller must know a second byte exists; empty 8-bit text stops at text[0]
// being 0 before text[1] is read.
bool is_utf16(const char* text) {
    return static_cast<uint8_t>(text[0]) == 0xFE && static_cast<uint8_t>(text[1]) == 0xFF;
}

// Writes through a small local buffer so that long texts cost few write calls.
struct batch_writer {
    // The caller must call flush when done, since nothing writes the buffered bytes on
    // destruction.
    explicit batch_writer(pdf_document* d) : doc(d) {}
    pdf_document* doc;
    char buffer[512];
    size_t n = 0;
    void put(char c) {
        if (n == sizeof buffer) flush();
        buffer[n++] = c;
    }
    void flush() {
        write_bytes(doc, buffer, n);
        n = 0;
    }
    // Bytes that do not fit in the room left flush the buffer first, so the order of bytes is
    // kept. Bytes that could fill a whole buffer then go straight to write_bytes. Example: with n
    // = 500, 20 bytes flush the 500 and are copied; 600 bytes flush and are written at once.
    void append(const uint8_t* bytes, size_t length) {
        if (length > sizeof buffer - n) {
            flush();
            if (length >= sizeof buffer) {
                write_bytes(doc, bytes, length);
                return;
            }
        }
        std::memcpy(buffer + n, bytes, length);
        n += length;
    }
};

// The letter written after a backslash for a byte a literal string escapes; 0 for the others.
struct literal_escapes {
    char letter[256] = {};
    // A constexpr constructor, so the table is built at compile time.
    constexpr literal_escapes() {
        letter[static_cast<uint8_t>('(')] = '(';
        letter[static_cast<uint8_t>(')')] = ')';
        letter[static_cast<uint8_t>('\\')] = '\\';
        letter[static_cast<uint8_t>('\r')] = 'r';
        letter[static_cast<uint8_t>('\n')] = 'n';
    }
};
constexpr literal_escapes LITERAL_ESCAPES;

// The characters of PDFDocEncoding's bytes 0x18 to 0x1F and 0x80 to 0xA0, where it differs from
// Latin-1 (0: the byte stands for no character).
constexpr char16_t PDF_DOC_LOW[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Entry i is the character of byte 0x80 + i; the 0 at 0x9F matches nothing because pdf_doc_byte
// skips 0 entries.
constexpr char16_t PDF_DOC_HIGH[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 88
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 90
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,       // 98
    0x20AC,                                                          // A0
};

// The PDFDocEncoding byte of a character, -1 when it has none.
int pdf_doc_byte(char16_t c) {
    // Tab, line feed, carriage return and printable ASCII have the same byte as in Latin-1.
    if (c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c <= 0x7E)) return c;
    // U+00A0 and U+00AD fall through and find no byte, since byte A0 stands for U+20AC here;
    // U+0000 also ends as -1.
    if (c >= 0xA1 && c <= 0xFF && c != 0xAD) return c;
    for (int i = 0; i < 8; ++i)
        if (c == PDF_DOC_LOW[i]) return 0x18 + i;
    for (int i = 0; i < 33; ++i)
        if (c != 0 && c == PDF_DOC_HIGH[i]) return 0x80 + i;
    return -1;
}

// Whether 8-bit text beginning with these bytes would be read as UTF-16 or UTF-8 after a mark.
bool begins_with_mark(std::string_view bytes) {
    // A text shorter than a mark gives a shorter substring, which never compares equal.
    for (std::string_view mark : {"\xFE\xFF", "\xFF\xFE", "\xEF\xBB\xBF"})
        if (bytes.substr(0, mark.size()) == mark) return true;
    return false;
}

}  // namespace

size_t text_string_length(const char* text, size_t length) {
    if (!text) return 0;
    // Reading text[1] is safe without a length: text[0] is FE, so the text goes on.
    if (length < 2 || !is_utf16(text)) return length == TEXT_UNTIL_NUL ? std::strlen(text) : strnlen(text, length);
    // UTF-16BE: whole 16-bit units from the mark on, up to the unit 00 00 or the length.
    for (size_t i = 2; i + 1 < length; i += 2)
        if (text[i] == 0 && text[i + 1] == 0) return i;
    return length;
}

size_t text_string_size(const char* text) {
    if (!text) return 0;
    // Empty text gives 0 + 1, since its first byte is 0 and not FE.
    return text_string_length(text) + (is_utf16(text) ? 2 : 1);
}

std::string text_string_bytes(pdf_document*, const char* text, size_t length) {
    if (!text) return {};
    return std::string(text, text_string_length(text, length));
}

char* duplicate_text_string(pdf_document* doc, const char* text) {
    return duplicate_text_string_len(doc, text, TEXT_UNTIL_NUL);
}

char* duplicate_text_string_len(pdf_document* doc, const char* text, size_t length) {
    // Three zero bytes keep a 00 00 unit at an even offset whatever the parity of n. Example: n =
    // 5 zeroes bytes 5 to 7, and the unit at 6 ends the copy as UTF-16. Allocation failure is
    // reported as ERROR_MEMORY and gives nullptr.
    if (!document_ok(doc) || !text) return nullptr;
    const size_t n = text_string_length(text, length);
    char* copy = static_cast<char*>(doc->allocate(doc, n + 3, "text string"));
    if (!copy) {
        report_error(doc, ERROR_MEMORY, "cannot copy a text string of %zu bytes", n);
        return nullptr;
    }
    std::memcpy(copy, text, n);
    std::memset(copy + n, 0, 3);
    return copy;
}

void write_literal_string(pdf_document* doc, const void* bytes, size_t length) {
    if (!document_ok(doc)) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Null bytes are written as the empty string ().
    if (!p) length = 0;
    batch_writer out(doc);
    out.put('(');
    // Runs of bytes written as they are, between the bytes that are escaped.
    for (size_t i = 0; i < length;) {
        size_t end = i;
        const char* const escaped = LITERAL_ESCAPES.letter;
        // Eight table entries are OR-ed at once to skip long runs with no escape; the byte loop
        // after it then finds the exact escaped byte.
        for (; end + 8 <= length; end += 8) {
            const uint8_t* q = p + end;
            if ((escaped[q[0]] | escaped[q[1]] | escaped[q[2]] | escaped[q[3]] | escaped[q[4]] | escaped[q[5]] |
                 escaped[q[6]] | escaped[q[7]]) != 0)
                break;
        }
        while (end < length && escaped[p[end]] == 0) ++end;
        out.append(p + i, end - i);
        if (end == length) break;
        // Example: a(b is written as (a\(b), and a carriage return as \r.
        out.put('\\');
        out.put(LITERAL_ESCAPES.letter[p[end]]);
        i = end + 1;
    }
    out.put(')');
    out.flush();
}

void write_text_string(pdf_document* doc, const char* text) {
    write_text_string_len(doc, text, TEXT_UNTIL_NUL);
}

void write_text_string_len(pdf_document* doc, const char* text, size_t length) {
    if (!document_ok(doc)) return;
    if (!text) {
        // A missing text is still written as (), so the output keeps a string where one is
        // expected.
        report_error(doc, ERROR_VALUE, "write_text_string: no text");
        write_literal_string(doc, nullptr, 0);
        return;
    }
    // Cipher text cannot be measured or tested for FE FF: in an encrypted document the caller
    // gives the exact byte count, taken from the plain text before it was encrypted.
    if (!encryption_on(doc) || length == TEXT_UNTIL_NUL) length = text_string_length(text, length);
    write_literal_string(doc, text, length);
}

void write_name_escaped(pdf_document* doc, const void* bytes, size_t length) {
    if (!document_ok(doc) || !bytes) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    batch_writer out(doc);
    for (size_t i = 0; i < length; i++) {
        uint8_t b = p[i];
        // The range test comes first, so strchr never gets a 0 byte, which would match its own
        // terminator. Example: a blank is written #20, a slash #2F. No leading slash is written.
        if (b < '!' || b > '~' || std::strchr("()<>[]{}/%#", b) != nullptr) {
            out.put('#');
            out.put(HEX_DIGITS[b >> 4]);
            out.put(HEX_DIGITS[b & 15]);
        } else {
            out.put(static_cast<char>(b));
        }
    }
    out.flush();
}

std::string text_string_utf8(const std::string& text) {
    // Text that is not UTF-16BE is returned unchanged. A trailing odd byte after the units is
    // dropped.
    if (text.size() < 2 || !is_utf16(text.data())) return text;
    std::string out;
    auto put = [&out](uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    auto unit = [&text](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(text[i]) << 8 | static_cast<uint8_t>(text[i + 1]));
    };
    constexpr uint32_t REPLACEMENT = 0xFFFD;
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
        const uint32_t u = unit(i);
        // A high surrogate followed by a low one is joined into one character only when the whole
        // second unit is present. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < text.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            put(0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
            i += 2;
        } else {
            put(u >= 0xD800 && u < 0xE000 ? REPLACEMENT : u);
        }
    }
    return out;
}

std::string text_string_from_utf16(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    // The first pass tries PDFDocEncoding and stops at the first character without a byte.
    bool eight_bit = true;
    for (char16_t c : text) {
        const int b = pdf_doc_byte(c);
        if (b < 0) {
            eight_bit = false;
            break;
        }
        bytes.push_back(static_cast<char>(b));
    }
    // 8-bit bytes that begin like a mark fall back as well. Example: U+00FE U+00FF would become FE
    // FF and be read as UTF-16.
    if (eight_bit && !begins_with_mark(bytes)) return bytes;
    bytes.assign("\xFE\xFF");
    // Each unit is written big-endian, surrogates included, after the mark; no terminator is
    // added.
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c >> 8));
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    return bytes;
}

std::string uri_from_text(const std::string& text) {
    std::string uri;
    for (char ch : text_string_utf8(text)) {
        const uint8_t b = static_cast<uint8_t>(ch);
        // Every byte of multi-byte UTF-8 is encoded as well. Example: é, as C3 A9, becomes %C3%A9.
        if (b > ' ' && b <= '~') {
            uri += ch;
        } else {
            uri += '%';
            uri += HEX_DIGITS[b >> 4];
            uri += HEX_DIGITS[b & 15];
        }
    }
    return uri;
}

const char* read_environment_variable(const char* name) {
    // A null or empty name gives nullptr without calling getenv.
    if (!name || !*name) return nullptr;
    return std::getenv(name);
}
