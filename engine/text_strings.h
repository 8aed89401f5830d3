// Text strings (8-bit, or UTF-16BE with FE FF and a NUL pair) and PDF names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct pdf_document;

// The length of a text handed over without one: the text ends at its terminator.
constexpr size_t TEXT_UNTIL_NUL = SIZE_MAX;

// A text handed over without a length is a text string: when it begins with the bytes FE FF it
// is UTF-16BE and ends at its first 16-bit unit 00 00 (a NUL pair at an even offset, so "A" as
// 00 41 or U+4E00 as 4E 00 does not end it); otherwise it is 8-bit text and ends at its first NUL.
// 8-bit text that may begin with FE FF is handed over with its length (the _len entry points).
//
// Bytes of a text string before its terminator, reading no more than `length` bytes: an 8-bit
// text ends at its first NUL, a UTF-16BE text (FE FF first) at its first unit 00 00.
size_t text_string_length(const char* text, size_t length = TEXT_UNTIL_NUL);
// Size with the terminator of a text given without a length: its length plus 1 (8-bit) or 2 (UTF-16).
size_t text_string_size(const char* text);
// The bytes of a text an entry point was handed (`length` as for text_string_length).
std::string text_string_bytes(pdf_document* doc, const char* text, size_t length);
// Copy made with the document's allocation procedure; free it with the document's free procedure.
// The copy ends in three NUL bytes, so that it is terminated as 8-bit and as UTF-16 text.
char* duplicate_text_string(pdf_document* doc, const char* text);
char* duplicate_text_string_len(pdf_document* doc, const char* text, size_t length);
void write_literal_string(pdf_document* doc, const void* bytes, size_t length);
void write_text_string(pdf_document* doc, const char* text);
// A text that may be encrypted already: in an encrypted document `length` is the exact number of
// bytes to write (measured on the plain text); otherwise the text's own bytes within `length`.
void write_text_string_len(pdf_document* doc, const char* text, size_t length);
void write_name_escaped(pdf_document* doc, const void* bytes, size_t length);
// The UTF-8 of a text string's bytes (its terminator not included) when it is UTF-16BE (FE FF
// first; a surrogate without its partner becomes U+FFFD); the bytes of an 8-bit text as they are.
std::string text_string_utf8(const std::string& text);
// The text string readers show as `text`: PDFDocEncoding where it holds every character and its
// first bytes cannot be taken for a byte-order mark (FE FF, FF FE, EF BB BF), else UTF-16BE after
// the mark FE FF. No terminator: it is handed over with its length (the _len entry points).
std::string text_string_from_utf16(std::u16string_view text);
// A URI, which is 7-bit ASCII, from a text string's bytes: text_string_utf8 with every byte
// outside printable ASCII, and the blank, written as "%" and two upper-case hexadecimal digits.
std::string uri_from_text(const std::string& text);
// Value of an environment variable, or none.
const char* read_environment_variable(const char* name);
