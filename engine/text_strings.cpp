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

size_t text_string_size(const char* text) {
    if (!text) return 0;
    if (!is_utf16(text)) return std::strlen(text) + 1;
    // UTF-16BE: whole 16-bit units from the mark on, up to the unit 00 00.
    size_t i = 2;
    while (text[i] != 0 || text[i + 1] != 0) i += 2;
    return i + 2;
}

char* duplicate_text_string(pdf_document* doc, const char* text) {
    if (!document_ok(doc) || !text) return nullptr;
    size_t size = text_string_size(text);
    char* copy = static_cast<char*>(doc->allocate(doc, size + 1, "text string"));
    if (!copy) {
        report_error(doc, ERROR_MEMORY, "cannot copy a text string of %zu bytes", size);
        return nullptr;
    }
    std::memcpy(copy, text, size);
    copy[size] = '\0';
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
    if (!document_ok(doc)) return;
    if (!text) {
        report_error(doc, ERROR_VALUE, "write_text_string: no text");
        write_literal_string(doc, nullptr, 0);
        return;
    }
    size_t size = text_string_size(text);
    write_literal_string(doc, text, is_utf16(text) ? size - 2 : size - 1);
}

void write_text_string_len(pdf_document* doc, const char* text, size_t length) {
    if (!document_ok(doc)) return;
    if (!text) {
        report_error(doc, ERROR_VALUE, "write_text_string_len: no text");
        write_literal_string(doc, nullptr, 0);
        return;
    }
    // Cipher text cannot be measured or tested for FE FF: in an encrypted document the caller
    // gives the exact byte count, taken from the plain text before it was encrypted.
    if (!encryption_on(doc)) {
        length = text_string_size(text) - 1;
        if (length >= 2 && is_utf16(text)) length -= 1;
    }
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

const char* read_environment_variable(const char* name) {
    if (!name || !*name) return nullptr;
    return std::getenv(name);
}
