// PDF syntax of files we read: a small tokenizer and a bounded value parser over byte spans.
// Every scan stops at the end of its text; nesting is limited, so hostile input cannot recurse
// without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "object_text.h"  // is_pdf_white_space, is_pdf_delimiter

enum class pdf_kind : uint8_t { none, null, boolean, integer, real, name, string, array, dictionary, reference, keyword };

struct pdf_entry;  // one dictionary entry: key and value

// One parsed value. Dictionaries keep their entries in file order, each key once: a key given
// again holds the value given last (where readers take it), at the place it first stood.
struct pdf_value {
    pdf_kind kind = pdf_kind::none;
    bool boolean = false;
    long long integer = 0;       // integer; also a real's value truncated
    double real = 0;             // real; also an integer's value
    std::string text;            // name (without "/", #xx decoded), string bytes (decoded), keyword
    bool hex = false;            // a string written as <hex>
    int number = 0, generation = 0;  // reference
    std::vector<pdf_value> items;    // array
    std::vector<pdf_entry> entries;  // dictionary
    size_t begin = 0, end = 0;   // where the value stood in the parsed text

    bool is(pdf_kind k) const { return kind == k; }
    bool is_number() const { return kind == pdf_kind::integer || kind == pdf_kind::real; }
    // Dictionary entry by name (without "/"), or none.
    const pdf_value* get(std::string_view key) const;
};

struct pdf_entry {
    std::string first;   // the key (without "/")
    pdf_value second;
};

// A null value.
inline pdf_value pdf_null() {
    pdf_value v;
    v.kind = pdf_kind::null;
    return v;
}

// Deepest nesting of arrays and dictionaries accepted.
constexpr int PDF_MAX_NESTING = 64;

// Skips white space and comments from `pos`.
size_t pdf_skip_white(std::string_view text, size_t pos);
// End of the regular token starting at `pos` (a number, keyword or name body).
size_t pdf_token_end(std::string_view text, size_t pos);

// Parses one value at `pos` (after white space). On success `pos` is just past it. A value that
// does not end within the text, is nested too deeply or is malformed gives false.
bool parse_pdf_value(std::string_view text, size_t& pos, pdf_value& out);

// Reads a literal string starting at its "(": the bytes it means (escapes, octal, line
// continuations); `end` is set past its ")". False when it does not close within the text.
bool parse_literal_string(std::string_view text, size_t begin, std::string& bytes, size_t& end);
// Reads a hex string starting at its "<"; an odd last digit counts as followed by 0.
bool parse_hex_string(std::string_view text, size_t begin, std::string& bytes, size_t& end);

// `bytes` as upper-case hexadecimal digits, two a byte (the body of a hex string).
std::string pdf_hex_digits(std::string_view bytes);

// Reads "N G obj" at `pos` (after white space); `pos` is set past "obj".
bool parse_object_head(std::string_view text, size_t& pos, int& number, int& generation);

// Whether text[pos..] starts with the keyword `word` ending at a token boundary.
bool pdf_keyword_at(std::string_view text, size_t pos, std::string_view word);
