// Text strings and PDF names.
#include "text_strings.h"

#include <cstdlib>
#include <cstring>

#include "output_stream.h"
#include "pdf_document.h"
#include "security.h"

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

bool is_utf16(const char* text) {
    return static_cast<uint8_t>(text[0]) == 0xFE && static_cast<uint8_t>(text[1]) == 0xFF;
}

// Writes through a small local buffer so that long texts cost few write calls.
struct batch_writer {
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
    constexpr literal_escapes() {
        letter[static_cast<uint8_t>('(')] = '(';
        letter[static_cast<uint8_t>(')')] = ')';
        letter[static_cast<uint8_t>('\\')] = '\\';
        letter[static_cast<uint8_t>('\r')] = 'r';
        letter[static_cast<uint8_t>('\n')] = 'n';
    }
};
constexpr literal_escapes LITERAL_ESCAPES;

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
    if (!p) length = 0;
    batch_writer out(doc);
    out.put('(');
    // Runs of bytes written as they are, between the bytes that are escaped.
    for (size_t i = 0; i < length;) {
        size_t end = i;
        const char* const escaped = LITERAL_ESCAPES.letter;
        for (; end + 8 <= length; end += 8) {
            const uint8_t* q = p + end;
            if ((escaped[q[0]] | escaped[q[1]] | escaped[q[2]] | escaped[q[3]] | escaped[q[4]] | escaped[q[5]] |
                 escaped[q[6]] | escaped[q[7]]) != 0)
                break;
        }
        while (end < length && escaped[p[end]] == 0) ++end;
        out.append(p + i, end - i);
        if (end == length) break;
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
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < text.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            put(0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
            i += 2;
        } else {
            put(u >= 0xD800 && u < 0xE000 ? REPLACEMENT : u);
        }
    }
    return out;
}

std::string uri_from_text(const std::string& text) {
    std::string uri;
    for (char ch : text_string_utf8(text)) {
        const uint8_t b = static_cast<uint8_t>(ch);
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
    if (!name || !*name) return nullptr;
    return std::getenv(name);
}
