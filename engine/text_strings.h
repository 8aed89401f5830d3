// Text strings (8-bit, or UTF-16BE with FE FF and a NUL pair) and PDF names.
#pragma once

#include <cstddef>

struct pdf_document;

size_t text_string_size(const char* text);
// Copy made with the document's allocation procedure; free it with the document's free procedure.
char* duplicate_text_string(pdf_document* doc, const char* text);
void write_literal_string(pdf_document* doc, const void* bytes, size_t length);
void write_text_string(pdf_document* doc, const char* text);
// A text that may be encrypted already: in an encrypted document `length` is the exact number of
// bytes to write (measured on the plain text); otherwise the text is measured itself.
void write_text_string_len(pdf_document* doc, const char* text, size_t length);
void write_name_escaped(pdf_document* doc, const void* bytes, size_t length);
// Value of an environment variable, or none.
const char* read_environment_variable(const char* name);
