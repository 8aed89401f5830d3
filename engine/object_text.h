// Reading and editing the text of PDF objects: value extents, top-level dictionary entries,
// object headers. Used for objects kept from files we did not write, so every scan is bounded
// by the text and gives up on unbalanced input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

bool is_pdf_white_space(char c);
bool is_pdf_delimiter(char c);

// End (one past) of the value that starts at `pos`: a dictionary or array through its balancing
// close, a literal or hex string, a name, an indirect reference "n g R", a number or keyword.
// npos when nothing sound starts there or it does not end within the text.
size_t pdf_value_end(std::string_view text, size_t pos);

// Position of `key` (e.g. "/Resources") in text[from, limit), compared without regard to case and
// ending at a token boundary; npos when absent.
size_t find_pdf_key(std::string_view text, std::string_view key, size_t from, size_t limit);

// Position of the first "endobj" (any case), or the text's size.
size_t find_endobj(std::string_view text);

struct dictionary_entry {
    size_t key_begin, key_end;      // "/Key"
    size_t value_begin, value_end;  // its value
};

// The entries of the first dictionary in an object's text (nested ones are not entered).
struct top_level_dictionary {
    std::string_view text;
    size_t open = 0;   // the "<<"
    size_t close = 0;  // the ">>" that ends it
    std::vector<dictionary_entry> entries;
    const dictionary_entry* find(std::string_view key) const;  // exact name; the last of a repeated key
};
bool scan_top_level_dictionary(std::string_view text, top_level_dictionary& dict);

// Replaces `key` and its value in the first dictionary by `entry`, or inserts `entry` before
// the dictionary's closing ">>". False (text unchanged) when the dictionary cannot be read.
bool set_dictionary_entry(std::string& text, std::string_view key, const std::string& entry);

// Reads "N G obj" at the start of an object's text (after white space).
bool parse_object_header(std::string_view text, int& number, int& generation);
